/*
 * Implements the lookups on Request and Reply. Header names are compared after folding only ASCII
 * letters to lower case, lookups return the first match in arrival order, and Request::host
 * prefers the HTTP/2 authority over a single Host header.
 */
#include "http_server/message.hpp"

#include <algorithm>

namespace http_server {

namespace detail_message {
// Folds only A to Z; every other byte, including non-ASCII ones, is compared as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string_view> first_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (same_name(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}
}  // namespace detail_message

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return detail_message::lower(x) == detail_message::lower(y); });
}

std::optional<std::string_view> Reply::header(std::string_view name) const { return detail_message::first_header(headers, name); }

std::string_view Request::path() const {
  std::string_view path(target);
  path = path.substr(0, path.find('?'));
  // For example, "/A/3?x=1" gives "/A/3", and "?x=1" leaves nothing, so it gives "/".
  return path.empty() ? std::string_view("/") : path;
}

std::optional<std::string_view> Request::header(std::string_view name) const { return detail_message::first_header(headers, name); }

std::size_t Request::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const Header& h) { return same_name(h.name, name); }));
}

std::optional<std::string_view> Request::host() const {
  if (authority) return std::string_view(*authority);
  // Two Host headers are ambiguous, so no host is given rather than picking one of them.
  if (header_count("host") != 1) return std::nullopt;
  return header("host");
}

}  // namespace http_server
