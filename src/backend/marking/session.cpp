#include "backend/marking/session.hpp"

#include <string_view>

namespace backend::marking {

std::size_t CodeBytesHash::operator()(const std::vector<std::uint8_t>& bytes) const noexcept {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

MarkingSession::MarkingSession(MarkingOptions options) : options_(std::move(options)) {}

MarkingSession::~MarkingSession() = default;

}  // namespace backend::marking
