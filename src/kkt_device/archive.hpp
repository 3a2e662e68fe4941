#pragma once
// Reads of what the fiscal drive keeps in its archive (documents by number, the operator's
// acknowledgements, registration reports and their totals) and of the register's own document
// store; and the refresh of the register's stored registration data from the drive's last
// registration report.
//
// The drive's "no such data" answer (reply class 0, answer code 8) is never an error here: the
// result is absent, or a read loop ends. Every operation runs in one operation frame, so its
// several commands reach the register without anyone else's between them.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "kkt_commands/fiscal_document.hpp"
#include "kkt_device/device.hpp"
#include "transform/fs_archive.hpp"

namespace kkt_device {

// A document found in the drive's archive (0x40): its fixed-layout summary with the operator's
// acknowledgement, when the drive has it.
using ArchiveDocument = transform::FsArchiveDocument;
// The operator's acknowledgement of a document (0x41), parsed.
using OfdTicket = transform::OfdConfirmation;

// Document `number` from the register's store (0x50, 0x51), or from the drive's archive when
// the register cannot give it. Nothing when neither holds it.
boost::asio::awaitable<Result<kkt_commands::ReadDocumentResult>> read_document(const Device& device,
                                                                               std::uint32_t number);

// The archive summary of document `number` (0x40, then 0x41 when the drive flags an
// acknowledgement). Nothing for "no data", a payload shorter than two bytes, or a document type
// and length that fit no layout.
boost::asio::awaitable<Result<std::optional<ArchiveDocument>>> find_fiscal_document(const Device& device,
                                                                                    std::uint32_t number);

// The drive's raw answer to 0x50 for `number`, unchanged; nothing for "no data". A reply class
// other than 0 is an error.
boost::asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> read_archive_entry(const Device& device,
                                                                                            std::uint32_t number);

// The raw 27-byte acknowledgement of document `number` (0x41): date and time (5 bytes), the
// operator's fiscal sign (18), the document number (u32). Nothing for "no data" or another
// length.
boost::asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> get_ofd_ticket(const Device& device,
                                                                                        std::uint32_t number);

// Registration report `registration` (0: the latest) rebuilt from its records: a report on
// changed registration parameters when they carry a change reason, a registration report
// otherwise; FFD 1.2 when the records say version 4. Nothing when the drive has no such
// registration or the records are no report.
boost::asio::awaitable<Result<kkt_commands::ReadDocumentResult>> read_fiscal_report(const Device& device,
                                                                                    std::uint8_t registration);

// The TLV records of registration `registration` (0x44, then 0x47 until "no data"), without a
// document record around them. Nothing when the drive has no such registration; present and
// empty when it has no records.
boost::asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> read_registration_report(
    const Device& device, std::uint8_t registration);

// Replaces the register's stored registration data (parameter 0xF100) with the data of the
// drive's latest registration report, in one write. Writes nothing, successfully, when the drive
// holds no registration or the report cannot be read back as one; a failed read or write is the
// error, and the stored data is then left as it was.
boost::asio::awaitable<Result<void>> update_last_fiscal_report_from_fiscal_storage(const Device& device);

// Whether the latest registration works without the fiscal data operator (0x32, then 0x43).
// False, after 0x32 alone, when the drive holds no registration.
boost::asio::awaitable<Result<bool>> is_autonomous_mode(const Device& device);

}  // namespace kkt_device
