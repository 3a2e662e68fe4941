#pragma once
// The one shape of a GET read's body: the error form of a failure, else the success envelope
// around the value the caller writes.

#include <optional>
#include <string>
#include <utility>

#include "backend/error.hpp"
#include "backend/response.hpp"

namespace rest_api::kkt_routes::reads::support {

// {"status":"ok","response":<what write appended>}, or backend::response::reply of the error.
template <class T, class Write>
std::string body_of(backend::Result<T> result, Write&& write) {
  if (!result) return backend::response::reply(std::move(result.error()));
  std::string response;
  write(response, *result);
  std::string out;
  out.reserve(response.size() + 32);
  backend::response::write_ok_object(out, std::nullopt, response);
  return out;
}

// A text read as the value writers take it: an empty text is no text.
inline backend::Result<std::optional<std::string>> nonempty_text(backend::Result<std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if (result->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*result));
}

// A read whose value is always there, as the writers with an absent state take it.
template <class T>
backend::Result<std::optional<T>> present(backend::Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::optional<T>(std::move(*result));
}

}  // namespace rest_api::kkt_routes::reads::support
