#pragma once
// The readout of the fiscal drive's whole archive for the reading report: the registration
// reports copied as the drive keeps them, every other document converted from its archive record
// (convert.hpp), each followed by the operator's receipt when the drive holds one, and the header
// values the report file needs.
//
// Data section, period after period (a registration report and the documents up to the next
// one): the registration report's container, then one container per document the drive knows,
// ascending. A container is 65022, or 65021 when the period's registration works without the
// operator (then no receipt is asked for at all). It holds the registration record (101 / 111)
// or the document's STLV 100 + type, then the receipt STLV 107 of that number; a short-form
// document asks for its receipt only when its receipt flag is 1.
//
// Every register operation takes the device's own lock for its run and none takes the service's
// register lock, so other clients' commands may come between two reads. The progress goes to
// the service object's archive report state before each registration report and each document
// number.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/reports/archive/convert.hpp"
#include "tlv/tlv_buffer.hpp"

namespace backend::reports::archive {

// The failure of a drive without a registration.
inline constexpr std::string_view kNotFiscalized = "ФН не фискализирован.";
// The failures of answers the readout cannot use.
inline constexpr std::string_view kNoRegistrationReport = "Не удалось прочитать из ФН ни одного отчёта о регистрации.";
inline constexpr std::string_view kEmptyRegistrationReport = "ФН вернул пустой отчёт о регистрации.";
inline constexpr std::string_view kShortRegistrationReport = "Отчёт о регистрации из ФН короче заголовка записи TLV.";
inline constexpr std::string_view kEmptyArchiveRecord = "ФН вернул пустую запись архива.";
inline constexpr std::string_view kShortArchiveRecord = "Запись архива из ФН короче своего формата.";
inline constexpr std::string_view kRecordTooLong = "Запись отчёта о считывании ФД длиннее 65535 байт.";

struct ArchiveReadout {
  std::string registration_number;  // of the first registration report
  std::string fiscal_drive_number;  // from the drive's status
  std::uint8_t ffd_version = 0;     // the highest of the registration reports (low byte); 0: none
  std::uint32_t shift_count = 0;    // shift openings converted from the short form
  std::uint32_t last_document_number = 0;
  std::vector<std::uint8_t> data;   // the TLV data section

  friend bool operator==(const ArchiveReadout&, const ArchiveReadout&) = default;
};

// The whole readout: the validity (no registration made: kNotFiscalized, before anything else is
// read), registration reports 1 to n, the status, then the documents period by period. Any
// register failure, an unusable answer or a record too long for TLV ends it with that error; the
// data gathered so far is dropped.
boost::asio::awaitable<Result<ArchiveReadout>> read_archive(const Backend& backend);

// Appends the container of one registration report, with the receipt of its document when online.
boost::asio::awaitable<Result<void>> write_registration_report(const Backend& backend, tlv::TlvBuffer& writer,
                                                               const RegistrationRecord& record);

// Reads document `number` from the archive and appends its container; nothing when the drive
// does not know the number. A short-form shift opening adds one to `shift_count`.
boost::asio::awaitable<Result<void>> export_document(const Backend& backend, tlv::TlvBuffer& writer,
                                                     std::uint32_t number, std::uint32_t& shift_count, bool offline);

// Appends STLV 107 of the operator's receipt for document `number`; nothing when the drive has
// none (or answers with another length than a receipt's).
boost::asio::awaitable<Result<void>> append_ofd_receipt(const Backend& backend, tlv::TlvBuffer& writer,
                                                        std::uint32_t number);

// The error a conversion failure ends the readout with. `answer` is what the drive gave, for the
// drive's wrong-date error; `registration` tells a registration report from an archive record.
Error conversion_error(const ConvertError& error, std::span<const std::uint8_t> answer, bool registration);

}  // namespace backend::reports::archive
