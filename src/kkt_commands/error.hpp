#pragma once
// KktCommandError: the error of every register, fiscal-drive and printer command.

#include <concepts>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kkt_session/session_error.hpp"

namespace kkt_commands {

// The answer is shorter or longer than the command accepts.
struct WrongResponseLength {
    friend bool operator==(const WrongResponseLength&, const WrongResponseLength&) = default;
};

// A register answer with a reply class that is not a success.
struct KktError {
    std::uint8_t reply_class = 0;
    friend bool operator==(const KktError&, const KktError&) = default;
};

// A configuration write answered with reply class 4.
struct WriteConfigError {
    std::uint8_t code = 0;
    friend bool operator==(const WriteConfigError&, const WriteConfigError&) = default;
};

// The fiscal drive refused: its answer code (bit 7 cleared), the code's meaning and the whole
// answer payload, which goes into the log text.
struct FiscalStorageError {
    std::uint8_t code = 0;
    std::string message;
    std::vector<std::uint8_t> data;
    friend bool operator==(const FiscalStorageError&, const FiscalStorageError&) = default;
};

// Kept for its text; no command produces it.
struct UnexpectedFiscalStorageResponse {
    std::uint8_t code = 0;
    friend bool operator==(const UnexpectedFiscalStorageResponse&, const UnexpectedFiscalStorageResponse&) = default;
};

// The register's own exchange with its fiscal drive failed (reply class 4); the code as sent.
struct FiscalStorageResponseError {
    std::uint8_t code = 0;
    std::string message;
    friend bool operator==(const FiscalStorageResponseError&, const FiscalStorageResponseError&) = default;
};

// A printer command answered with reply class 4.
struct PrinterError {
    std::uint8_t code = 0;
    friend bool operator==(const PrinterError&, const PrinterError&) = default;
};

// A marking command on a register whose firmware has no marking support (reply class 3).
struct MarkingIsNotSupported {
    friend bool operator==(const MarkingIsNotSupported&, const MarkingIsNotSupported&) = default;
};

class KktCommandError {
public:
    // The variants in their order; SessionError wraps every failure of the exchange itself.
    using Value = std::variant<WrongResponseLength, kkt_session::SessionError, KktError, WriteConfigError,
                               FiscalStorageError, UnexpectedFiscalStorageResponse, FiscalStorageResponseError,
                               PrinterError, MarkingIsNotSupported>;

    template <class T>
        requires std::constructible_from<Value, T&&> && (!std::same_as<std::remove_cvref_t<T>, KktCommandError>)
    KktCommandError(T&& value) : value_(std::forward<T>(value)) {}

    const Value& value() const { return value_; }
    // The variant `T`, or null when the error is another one.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }

    // The text shown in logs and replies, e.g. "Неверное состояние ФН (0x02, [01 02])".
    std::string text() const;
    // The variant's name with its fields, for logs.
    std::string debug_string() const;

    friend bool operator==(const KktCommandError&, const KktCommandError&) = default;

private:
    Value value_;
};

}  // namespace kkt_commands
