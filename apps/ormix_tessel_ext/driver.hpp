#pragma once
// The component's state and what the 29 driver methods share: the method table, the process-wide
// last error, the hand-over of texts to the host and the reading of parameters.
//
// Every method takes the state, the return value, the parameter array and the count 1C passed,
// and answers whether the call itself could be made; the operation's own success is the return
// value it writes (usually a Boolean).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ormix_tessel_ext/client_error.hpp"
#include "platform/native_api.hpp"

namespace ormix_tessel_ext::v_3_4 {

struct Driver {
  IMemoryManager* memory_manager = nullptr;  // set by setMemManager; the host owns it
};

using MethodFn = bool (*)(Driver& driver, tVariant* result, tVariant* params, long count);

struct MethodRow {
  std::string_view name;
  std::string_view name_ru;
  long parameters;
  MethodFn body;
};

inline constexpr std::size_t kMethodCount = 29;
// The methods by index, in the host's numbering.
const std::array<MethodRow, kMethodCount>& method_table();

// The names as UTF-16 texts with their zero unit, in index order, built once.
const std::array<std::u16string, kMethodCount>& method_names();
const std::array<std::u16string, kMethodCount>& method_names_ru();

// ---- Last error ----------------------------------------------------------------------------
struct LastError {
  std::string text;
  std::int32_t code = 0;
};
// Code of a parameter that failed its check, and of a failed request.
inline constexpr std::int32_t kParameterCode = 2;
inline constexpr std::int32_t kRequestCode = -1;

void set_last_error(std::string text, std::int32_t code);
// Takes the stored error, leaving the cell empty.
std::optional<LastError> take_last_error();

// ---- Hand-over ----------------------------------------------------------------------------
// Copies `text` as UTF-16 with its zero unit into a block of the host's memory manager and makes
// `target` a wide string of it. Without a memory manager, or when the host refuses the block,
// false and `target` is left exactly as it was.
bool hand_over(const Driver& driver, tVariant& target, std::string_view text);
// The same for a text already in UTF-16, its zero unit included.
bool hand_over_units(const Driver& driver, tVariant& target, std::u16string_view units);

// "Нет связи с ККТ. Проверьте, что ККТ включена и настроена." with its zero unit, built once.
const std::u16string& NO_CONNECTION_TEXT();

void set_bool(tVariant& target, bool value);
void set_i4(tVariant& target, std::int32_t value);
void set_empty_pstr(tVariant& target);
void set_empty_pwstr(tVariant& target);

// Stores the request's failure as the last error (code -1) after the "error: " debug line, and
// sets the return value false.
void request_failed(tVariant& result, const client_3_4::ClientError& error);
// Stores a parameter's fixed text (code 2) and sets the return value false.
void parameter_missing(tVariant& result, std::string_view text);

}  // namespace ormix_tessel_ext::v_3_4
