#pragma once
// The register group of the REST API: GET /Kkt/<command> (register, clock, firmware, fiscal drive
// and configuration reads, document reads, report progress) and POST /Kkt/<command> (set-up,
// configuration writes, firmware and fiscal-drive service commands, printing, report builds).
//
// Both handlers take the command as the raw rest of the path behind "/Kkt/" (no decoding, no
// trimming, query string already cut off), match it byte for byte, answer every known command
// with HTTP 200 and a JSON envelope (failures included), an unknown command with an empty 404,
// and a document command whose number does not parse with an empty 400. Both log the command and
// its reply at debug level under "rest_api::kkt_routes"; for commands whose bodies or replies
// carry secrets or customer data the line carries the command and byte counts only.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "http_server/message.hpp"

namespace rest_api::kkt_routes {

// GET /Kkt/<command>. Never fails: every outcome is an HTTP reply.
boost::asio::awaitable<http_server::Reply> get_kkt(std::string command, backend::Backend backend);

// The number of a document command: an optional "+", then one or more ASCII digits and nothing
// else, at most 4294967295. Nothing for an empty text, a bare "+", any other character or an
// overflow.
std::optional<std::uint32_t> parse_document_number(std::string_view text);

// POST /Kkt/<command> with the request body. Never fails: every outcome is an HTTP reply.
boost::asio::awaitable<http_server::Reply> post_kkt(std::string command, std::string body, backend::Backend backend);

}  // namespace rest_api::kkt_routes
