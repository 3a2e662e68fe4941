/*
 * Reads the fiscal drive's archive into one TLV buffer of containers for the reading report.
 * read_archive asks the drive how many registration reports were made, reads and parses each, then
 * reads the drive status for the readout's numbers. For each registration report it writes a
 * container holding the report and, when online, its operator receipt. It then exports every
 * document from just after that report up to the next report, or to the last document, each in its
 * own container. Conversion failures become report errors in conversion_error, and progress is
 * posted to the archive report state before each read.
 */
#include "backend/reports/archive/readout.hpp"

#include <algorithm>
#include <utility>

#include "kkt_commands/command.hpp"
#include "kkt_commands/fs_answer_codes.hpp"
#include "kkt_device/device_error.hpp"
#include "util/log.hpp"

namespace backend::reports::archive {

namespace detail_readout {

constexpr std::string_view kLogTarget = "backend::reports";
// The drive's own answer code for a wrong date and time.
constexpr std::uint8_t kWrongDateTime = 0x07;

spdlog::logger& log() { return util::log::get(kLogTarget); }

// A document's container takes the offline tag when the registration it falls under was offline.
std::uint16_t container_tag(bool offline) { return offline ? kOfflineContainer : kOnlineContainer; }

// Room for the registration records and their containers with receipts.
std::size_t registration_room(const std::vector<RegistrationRecord>& records) {
  // 42 bytes per record: 4 for the container header, 4 for the registration STLV header, and 4 + 8
  // + 4 + 18 for the receipt's header, 1012 date record and sign record. A 5-byte registration
  // record therefore reserves 47 bytes; document containers are not counted and grow the buffer as
  // they are written.
  constexpr std::size_t kContainerAndReceipt = 4 + 4 + 4 + 8 + 4 + 18;
  std::size_t room = 0;
  for (const auto& r : records) room += r.tlv.size() + kContainerAndReceipt;
  return room;
}

}  // namespace detail_readout

namespace dr = detail_readout;

// The registration flag picks the message for empty and short answers. BadDate leaves the switch
// and becomes a drive error with code 0x07 carrying the answer bytes, with an empty message when
// the code has none.
Error conversion_error(const ConvertError& error, std::span<const std::uint8_t> answer, bool registration) {
  switch (error.failure) {
    case ConvertFailure::EmptyAnswer:
      return Error::business(registration ? kEmptyRegistrationReport : kEmptyArchiveRecord);
    case ConvertFailure::ShortAnswer:
      return Error::business(registration ? kShortRegistrationReport : kShortArchiveRecord);
    case ConvertFailure::TooLong:
      return Error::business(kRecordTooLong);
    case ConvertFailure::BadDate:
      break;
  }
  // Date bytes that name no date fail as every other read of the drive's dates does.
  const auto message = kkt_commands::fs_answer_code_message(dr::kWrongDateTime).value_or(std::string_view());
  return kkt_device::DeviceError(kkt_commands::make_fs_error(dr::kWrongDateTime, message, answer));
}

// A failed request passes its error up, an absent ticket succeeds having written nothing, and a
// ticket that will not convert is logged and returned as a conversion error.
boost::asio::awaitable<Result<void>> append_ofd_receipt(const Backend& backend, tlv::TlvBuffer& writer,
                                                        std::uint32_t number) {
  auto ticket = co_await backend.kkt.get_ofd_ticket(number);
  if (!ticket) co_return std::unexpected(std::move(ticket.error()));
  if (!*ticket) co_return Result<void>{};
  if (auto written = write_ofd_receipt(writer, **ticket); !written) {
    dr::log().debug("operator receipt of document {}: {}", number, written.error().detail);
    co_return std::unexpected(conversion_error(written.error(), **ticket, false));
  }
  co_return Result<void>{};
}

// The receipt goes in before close_stlv, so it counts inside the same container; an offline
// registration gets no receipt.
boost::asio::awaitable<Result<void>> write_registration_report(const Backend& backend, tlv::TlvBuffer& writer,
                                                               const RegistrationRecord& record) {
  const auto container = open_stlv(writer, dr::container_tag(record.offline));
  if (auto written = write_registration_tlv(writer, record); !written) {
    co_return std::unexpected(conversion_error(written.error(), record.tlv, true));
  }
  if (!record.offline) {
    auto receipt = co_await append_ofd_receipt(backend, writer, record.document_number);
    if (!receipt) co_return receipt;
  }
  if (auto closed = close_stlv(writer, container); !closed) {
    co_return std::unexpected(conversion_error(closed.error(), record.tlv, true));
  }
  co_return Result<void>{};
}

// An entry the register does not return writes no container at all. An empty answer or a first
// byte of 0 goes to the short form, where empty fails as EmptyAnswer; any other first byte goes to
// the extended form. Only short-form shift openings raise shift_count.
boost::asio::awaitable<Result<void>> export_document(const Backend& backend, tlv::TlvBuffer& writer,
                                                     std::uint32_t number, std::uint32_t& shift_count, bool offline) {
  auto read = co_await backend.kkt.read_archive_entry(number);
  if (!read) co_return std::unexpected(std::move(read.error()));
  if (!*read) co_return Result<void>{};
  const std::vector<std::uint8_t> answer = std::move(**read);

  const auto container = open_stlv(writer, dr::container_tag(offline));
  // Online documents ask for their receipt: short-form ones only when the answer says it came,
  // extended ones always.
  bool ask_receipt = !offline;
  if (answer.empty() || answer[0] == 0) {
    auto converted = write_short_record(writer, answer);
    if (!converted) {
      dr::log().debug("archive record of document {}: {}", number, converted.error().detail);
      co_return std::unexpected(conversion_error(converted.error(), answer, false));
    }
    if (converted->type == kShiftOpening) ++shift_count;
    ask_receipt = ask_receipt && converted->receipt_received;
  } else {
    auto converted = write_extended_record(writer, answer);
    if (!converted) {
      dr::log().debug("archive record of document {}: {}", number, converted.error().detail);
      co_return std::unexpected(conversion_error(converted.error(), answer, false));
    }
  }
  // The receipt is asked for with the number read, not with the number inside the answer.
  if (ask_receipt) {
    auto receipt = co_await append_ofd_receipt(backend, writer, number);
    if (!receipt) co_return receipt;
  }
  if (auto closed = close_stlv(writer, container); !closed) {
    co_return std::unexpected(conversion_error(closed.error(), answer, false));
  }
  co_return Result<void>{};
}

boost::asio::awaitable<Result<ArchiveReadout>> read_archive(const Backend& backend) {
  auto validity = co_await backend.kkt.fs_get_validity();
  if (!validity) co_return std::unexpected(std::move(validity.error()));
  const std::uint8_t made = validity->fiscal_reports_done;
  if (made == 0) co_return std::unexpected(Error::business(kNotFiscalized));

  std::vector<RegistrationRecord> records;
  records.reserve(made);
  // fiscal_reports_done is one byte, so at most 255 reports are read, numbered from 1. Reports the
  // register does not return are skipped; if none come back, the read fails.
  for (std::uint32_t i = 1; i <= made; ++i) {
    backend.archive_report->set(ArchiveReportState::exporting_fiscal_reports(i, made));
    auto report = co_await backend.kkt.read_registration_report(static_cast<std::uint8_t>(i));
    if (!report) co_return std::unexpected(std::move(report.error()));
    if (!*report) continue;
    auto record = read_registration_record(std::move(**report));
    if (!record) {
      dr::log().debug("registration report {}: {}", i, record.error().detail);
      co_return std::unexpected(conversion_error(record.error(), {}, true));
    }
    records.push_back(std::move(*record));
  }
  if (records.empty()) co_return std::unexpected(Error::business(kNoRegistrationReport));

  auto status = co_await backend.kkt.fs_get_status();
  if (!status) co_return std::unexpected(std::move(status.error()));

  ArchiveReadout readout;
  // The registration number comes from the first report, while the FFD version is the highest that
  // any report gives.
  readout.registration_number = records.front().registration_number;
  readout.fiscal_drive_number = status->number;
  std::uint32_t highest = 0;
  for (const auto& r : records) highest = std::max(highest, r.ffd_version);
  readout.ffd_version = static_cast<std::uint8_t>(highest);
  readout.last_document_number = status->last_document_number;

  tlv::TlvBuffer writer;
  writer.storage().reserve(dr::registration_room(records));
  for (std::size_t k = 0; k < records.size(); ++k) {
    const auto& record = records[k];
    // The period of a registration report ends where the next one begins; the last one's after
    // the drive's last document.
    const std::uint64_t boundary = k + 1 < records.size() ? std::uint64_t{records[k + 1].document_number}
                                                          : std::uint64_t{readout.last_document_number} + 1;
    auto written = co_await write_registration_report(backend, writer, record);
    if (!written) co_return std::unexpected(std::move(written.error()));
    // Documents run from just past the report's number up to the boundary, exclusive. With reports
    // at 1 and 1001 and a last document of 2000, the first exports 2 to 1000 and the second 1002
    // to 2000. The 64-bit counter lets last_document_number + 1 pass the 32-bit range.
    for (std::uint64_t d = std::uint64_t{record.document_number} + 1; d < boundary; ++d) {
      const auto number = static_cast<std::uint32_t>(d);
      backend.archive_report->set(ArchiveReportState::exporting_documents(number, readout.last_document_number));
      auto exported = co_await export_document(backend, writer, number, readout.shift_count, record.offline);
      if (!exported) co_return std::unexpected(std::move(exported.error()));
    }
  }
  readout.data = writer.take();
  co_return readout;
}

}  // namespace backend::reports::archive
