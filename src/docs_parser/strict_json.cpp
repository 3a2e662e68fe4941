#include "docs_parser/strict_json.hpp"

#include "docs_parser/nul_byte.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <optional>
#include <utility>

namespace docs_parser {

// Named, not unnamed: the library may be compiled as one translation unit.
namespace strict_json_detail {

// Builds the value the way nlohmann's own DOM reader does (so the value equals
// parse_json_text's), and notes a key whenever the open object already holds it.
class Builder {
 public:
  explicit Builder(std::optional<std::size_t> max_depth) : max_depth_(max_depth) {}

  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(number_integer_t value) { return put(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
  bool number_float(number_float_t value, const string_t& /*token*/) { return put(value) != nullptr; }
  bool string(string_t& value) { return put(std::move(value)) != nullptr; }
  bool binary(binary_t& value) { return put(std::move(value)) != nullptr; }

  bool start_object(std::size_t /*size*/) { return open(JsonValue::value_t::object); }
  bool start_array(std::size_t /*size*/) { return open(JsonValue::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    Frame& frame = open_.back();
    auto& members = frame.value->get_ref<JsonValue::object_t&>();
    auto [member, added] = members.try_emplace(std::move(key));
    // A repeated key's member is overwritten by the value that follows, as the DOM reader does.
    if (!added) repeats_.push_back({pointer_of_open_object(), member->first});
    frame.member = &*member;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/, const Exception& error) {
    if constexpr (std::derived_from<Exception, JsonValue::parse_error>) {
      error_ = JsonTextError{error.byte, error.what(), error.what()};
      // The parser quotes the token it stopped at ("; last read: '...'"): the token may be the
      // client's data, so the loggable text ends before it (as parse_json_text's does).
      if (auto cut = error_->safe_text.find("; last read:"); cut != std::string::npos) error_->safe_text.resize(cut);
    } else {
      error_ = JsonTextError{0, error.what(), "invalid JSON text"};
    }
    return false;
  }

  std::optional<JsonTextError> take_error() { return std::move(error_); }
  bool too_deep() const { return too_deep_; }
  StrictJsonText take_result() { return {std::move(root_), std::move(repeats_)}; }

 private:
  // An open object or array, with what leads to it from its parent.
  struct Frame {
    JsonValue* value = nullptr;
    // Objects: the member the next value goes to.
    std::pair<const std::string, JsonValue>* member = nullptr;
    // How the parent reaches this value: its key (the parent is an object) or its index.
    const std::string* key_in_parent = nullptr;
    std::size_t index_in_parent = 0;
  };

  // Places a value where the open container expects it; a pointer to the placed value. Members
  // of open containers never move while they are open: map nodes are stable, and an array only
  // grows after the element that was opened in it is closed.
  template <class V>
  JsonValue* put(V&& value) {
    if (open_.empty()) {
      root_ = JsonValue(std::forward<V>(value));
      return &root_;
    }
    Frame& frame = open_.back();
    if (frame.value->is_array()) {
      auto& elements = frame.value->get_ref<JsonValue::array_t&>();
      elements.emplace_back(std::forward<V>(value));
      return &elements.back();
    }
    frame.member->second = JsonValue(std::forward<V>(value));
    return &frame.member->second;
  }

  bool open(JsonValue::value_t type) {
    if (max_depth_ && open_.size() >= *max_depth_) {
      too_deep_ = true;
      return false;
    }
    Frame frame;
    if (!open_.empty()) {
      const Frame& parent = open_.back();
      if (parent.value->is_array()) {
        frame.index_in_parent = parent.value->size();
      } else {
        frame.key_in_parent = &parent.member->first;
      }
    }
    frame.value = put(type);
    open_.push_back(frame);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  static void append_token(std::string& pointer, std::string_view token) {
    pointer += '/';
    for (char c : token) {
      if (c == '~') {
        pointer += "~0";
      } else if (c == '/') {
        pointer += "~1";
      } else {
        pointer += c;
      }
    }
  }

  // Worked out only for a repeat: the path of keys and indexes from the top to the open object.
  std::string pointer_of_open_object() const {
    std::string pointer;
    for (std::size_t i = 1; i < open_.size(); ++i) {
      const Frame& frame = open_[i];
      if (frame.key_in_parent != nullptr) {
        append_token(pointer, *frame.key_in_parent);
      } else {
        append_token(pointer, std::to_string(frame.index_in_parent));
      }
    }
    return pointer;
  }

  JsonValue root_;
  std::vector<Frame> open_;
  std::vector<RepeatedKey> repeats_;
  std::optional<JsonTextError> error_;
  std::optional<std::size_t> max_depth_;
  bool too_deep_ = false;
};

// The 1-based byte of the bracket that opens level `level` first, in a text the parser accepted
// up to there (so strings are well formed before it); 0 when there is none.
std::size_t opening_byte(std::string_view text, std::size_t level) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth == level) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

JsonTextError too_deep_error(std::string_view text, std::size_t max_depth) {
  const std::size_t byte = opening_byte(text, max_depth + 1);
  std::string message = "arrays and objects nest deeper than " + std::to_string(max_depth) + " levels at byte " +
                        std::to_string(byte);
  return JsonTextError{byte, message, message};
}

}  // namespace strict_json_detail

bool StrictJsonText::repeats_in(std::string_view object_pointer) const {
  return std::ranges::any_of(repeated_keys,
                             [&](const RepeatedKey& repeat) { return repeat.object_pointer == object_pointer; });
}

std::expected<StrictJsonText, JsonTextError> parse_strict_json_text(std::string_view text, StrictJsonOptions options) {
  if (auto error = detail_nul_byte::nul_byte_error(text)) return std::unexpected(std::move(*error));
  strict_json_detail::Builder builder(options.max_depth);
  try {
    // strict: only white space may follow the value; comments are not JSON.
    if (!JsonValue::sax_parse(text.begin(), text.end(), &builder, JsonValue::input_format_t::json, true, false)) {
      if (builder.too_deep()) return std::unexpected(strict_json_detail::too_deep_error(text, *options.max_depth));
      auto error = builder.take_error();
      return std::unexpected(error ? std::move(*error) : JsonTextError{0, "invalid JSON text", "invalid JSON text"});
    }
  } catch (const std::exception& e) {
    // Only allocation can throw here; reported like any other unreadable text.
    return std::unexpected(JsonTextError{0, e.what(), "invalid JSON text"});
  }
  return builder.take_result();
}

std::string describe(const RepeatedKey& repeat) {
  std::string out = "key \"" + repeat.key + "\" repeated ";
  if (repeat.object_pointer.empty()) return out + "at the top level";
  return out + "in " + repeat.object_pointer;
}

}  // namespace docs_parser
