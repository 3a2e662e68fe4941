/*
 * Builds the marked-goods report file and confirms its notifications to the drive. build checks
 * that the register is registered in autonomous mode and starts the drive's export. It reads every
 * notification into one data buffer, with an index noting each one's number, offset and length,
 * then writes the file and reads it back. confirm_all walks the index in reading order against the
 * read-back data part; the index offsets count from the data part's start, so they match the
 * read-back bytes only once the header's data offset is cut off. The shared progress cell follows
 * each stage, and build_report turns any failure into the error state before it releases the
 * report lock.
 */
#include "backend/reports/marking.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tlv/buf_writer.hpp"
#include "util/crc.hpp"
#include "util/log.hpp"

namespace backend::reports::marking {

namespace detail_marking_report {

constexpr std::string_view kLogTarget = "backend::reports";
// The least length confirm_all accepts for a notification; notification_checksum reads from byte 4
// on, so it needs at least these four bytes.
constexpr std::size_t kRecordHead = 4;

using Bytes = std::vector<std::uint8_t>;

// Where each notification went in the data part.
struct IndexEntry {
  std::uint32_t number = 0;
  // Counted from the start of the data part: the first notification's bytes start at 4, after its
  // tag and length.
  std::uint32_t offset = 0;  // of its bytes, after the record head
  std::uint32_t length = 0;
};

struct Registration {
  std::string registration_number;
  std::string fiscal_drive_number;
  std::uint8_t ffd_version = 0;
};

// Reads errno, so it must be called before anything that may change it, such as close.
Error system_error() { return Error::io(std::error_code(errno, std::system_category())); }

// The whole file at `path`. Blocking.
Result<Bytes> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error());
  Bytes out;
  std::uint8_t buffer[65536];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried instead of ending the file early.
      if (errno == EINTR) continue;
      // The error is taken before close, which may overwrite errno.
      auto error = system_error();
      ::close(fd);
      return std::unexpected(std::move(error));
    }
    // End of file; for a named pipe this comes when the writer closes its end.
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(fd);
  return out;
}

boost::asio::awaitable<Result<Registration>> read_registration(const Backend& backend) {
  // The answer has three outcomes: a register error, which is passed on; no registration data,
  // which gives kNotFiscalized; or the parsed records.
  auto data = co_await backend.kkt.read_registration_parameters();
  if (!data) co_return std::unexpected(std::move(data.error()));
  if (!*data) co_return std::unexpected(Error::business(kNotFiscalized));
  const auto& r = **data;
  // A missing autonomous-mode record counts as not autonomous, the same as a value of false.
  if (!r.offlineMode.value_or(false)) co_return std::unexpected(Error::business(kNotAutonomous));
  if (!r.kktRegId || !r.fiscalDriveNumber || !r.documentFormatVersion) {
    co_return std::unexpected(Error::business(kIncompleteRegistration));
  }
  // Only the low byte of the format version is kept; it becomes the version byte of the file
  // header.
  co_return Registration{*r.kktRegId, *r.fiscalDriveNumber, static_cast<std::uint8_t>(*r.documentFormatVersion)};
}

std::string too_many_text(std::uint32_t bound) {
  return fmt::format("ФН выдаёт больше {} уведомлений; выгрузка прервана.", bound);
}

// Reads every notification the drive gives into the data part, noting the index.
boost::asio::awaitable<Result<std::vector<IndexEntry>>> export_notifications(const Backend& backend,
                                                                            const ReportOptions& options,
                                                                            std::uint16_t total, tlv::BufWriter& data) {
  std::vector<IndexEntry> index;
  for (;;) {
    // Selector 0 on the first read starts at the drive's first stored notification, and 1 moves on
    // to the next one.
    auto read = co_await backend.kkt.marking_notification_read(index.empty() ? 0 : 1);
    if (!read) co_return std::unexpected(std::move(read.error()));
    // An empty answer is the drive's "no data", which means every notification has been read.
    if (!*read) break;
    // Checked only after one more notification has arrived. With a bound of 5 the drive is asked
    // six times, and the sixth answer ends the run before it is written.
    if (index.size() >= options.max_notifications) {
      co_return std::unexpected(Error::business2(too_many_text(options.max_notifications)));
    }
    const auto& notification = **read;
    data.put_u16_le(kNotificationTag);
    // The tag and the length are both little-endian, so ten bytes get the head C9 00 0A 00.
    data.put_u16_le(static_cast<std::uint16_t>(notification.data.size()));
    // data.len() is taken after the head is written, so the offset points at the notification's
    // own bytes.
    index.push_back({notification.number, static_cast<std::uint32_t>(data.len()),
                     static_cast<std::uint32_t>(notification.data.size())});
    data.put_slice(notification.data);
    // The total is the batch count from the begin answer, not the number read so far.
    backend.marking_report->set(ReportProgress::exporting(static_cast<std::uint32_t>(index.size()), total));
  }
  co_return index;
}

boost::asio::awaitable<Result<void>> confirm_all(const Backend& backend, const std::vector<IndexEntry>& index,
                                                 std::span<const std::uint8_t> data) {
  const auto count = static_cast<std::uint32_t>(index.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto& entry = index[i];
    // Set before the drive is asked, so both the query and the confirmation run under checking(i,
    // count), with i counted from 0.
    backend.marking_report->set(ReportProgress::checking(i, count));
    // The drive names the notification it wants confirmed next, so confirmations must follow the
    // index's order.
    auto expected = co_await backend.kkt.marking_notification_to_confirm();
    if (!expected) co_return std::unexpected(std::move(expected.error()));
    // The entry's number goes first and the drive's second: a drive asking for 9 while 8 is due
    // gives "ожидался номер 8, запрошен номер 9".
    if (*expected != entry.number) {
      co_return std::unexpected(Error::business2(wrong_number_text(entry.number, *expected)));
    }
    // Checked after the query, so a notification under four bytes still costs one query; earlier
    // confirmations stay given.
    if (entry.length < kRecordHead) co_return std::unexpected(Error::business(kShortNotification));
    // Widened to size_t before adding. A file read back shorter than written fails here, after
    // every notification that fitted has been confirmed.
    if (std::size_t{entry.offset} + entry.length > data.size()) {
      co_return std::unexpected(Error::business(kShortFile));
    }
    // The checksum comes from the bytes read back from the file, not from what the drive gave, so
    // each confirmation covers what actually reached the file.
    const auto checksum = notification_checksum(data.subspan(entry.offset, entry.length));
    auto confirmed = co_await backend.kkt.marking_notification_confirm(entry.number, checksum);
    if (!confirmed) co_return confirmed;
  }
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> build(const Backend& backend, const std::string& path,
                                           const ReportOptions& options) {
  auto registration = co_await read_registration(backend);
  if (!registration) co_return std::unexpected(std::move(registration.error()));

  auto begun = co_await backend.kkt.marking_notification_begin(1);
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  // Nothing left to export ends the run before any notification is read.
  if (begun->unexported_count == 0) co_return std::unexpected(Error::business(kAllExported));

  tlv::BufWriter data;
  auto index = co_await export_notifications(backend, options, begun->batch_count, data);
  if (!index) co_return std::unexpected(std::move(index.error()));
  // The begin answer reported notifications to export, but the first read found none.
  if (index->empty()) co_return std::unexpected(Error::business(kNoneExported));

  backend.marking_report->set(ReportProgress::writing_to_file());
  const auto count = static_cast<std::uint32_t>(index->size());
  // The fixed part holds the version byte, the first and last notification numbers in reading
  // order, and the count.
  const ReportFileHeader header{
      .title = kReportTitle,
      .title_width = kReportTitleWidth,
      .program = kProgramText,
      .registration_number = registration->registration_number,
      .fiscal_drive_number = registration->fiscal_drive_number,
      .fixed = {registration->ffd_version, index->front().number, index->back().number, count},
  };
  auto file = build_report_file(header, data.take());
  auto written = co_await util::run_blocking([&path, &file] { return write_report_file(path, file); });
  // A failed write ends the run before any confirmation, so the drive keeps every notification.
  if (!written) co_return written;
  // Frees the built file before the read-back copy is made, so the two are not held together.
  file = {};

  auto read_back = co_await util::run_blocking([&path] { return read_whole_file(path); });
  if (!read_back) co_return std::unexpected(std::move(read_back.error()));
  const std::size_t data_offset = header.data_offset();
  const std::span<const std::uint8_t> whole(*read_back);
  // A file no longer than its header gives an empty data part, which fails the first entry's
  // bounds check with kShortFile.
  const auto read_data = whole.size() > data_offset ? whole.subspan(data_offset) : std::span<const std::uint8_t>();
  co_return co_await confirm_all(backend, *index, read_data);
}

void record_failure(const Backend& backend, const std::string& text) {
  util::log::get(kLogTarget).error("cannot build marking report: {}", text);
  backend.marking_report->set(ReportProgress::error(text));
}

}  // namespace detail_marking_report

std::uint16_t notification_checksum(std::span<const std::uint8_t> bytes) {
  // Takes the CRC of bytes 0 and 1, then continues it from that value over bytes 4 on, so bytes 2
  // and 3 drop out. With exactly four bytes the second span is empty, and the result is the CRC of
  // the first two bytes.
  const std::uint16_t head = util::crc16_ccitt_false(bytes.first(2));
  return util::crc16_ccitt_false(bytes.subspan(4), head);
}

std::string wrong_number_text(std::uint32_t expected, std::uint32_t requested) {
  return fmt::format("Ошибка при подтверждении выгрузки уведомления: ожидался номер {}, запрошен номер {}.", expected,
                     requested);
}

boost::asio::awaitable<void> build_report(Backend backend, util::AsyncMutex::Guard guard, std::string path,
                                          ReportOptions options) {
  std::optional<std::string> failure;
  try {
    auto built = co_await detail_marking_report::build(backend, path, options);
    // Both failure paths end up as one text, which record_failure logs and stores.
    if (!built) failure = built.error().text();
  } catch (const std::exception& e) {
    // Nothing the task awaits reports its failures this way; should it happen, the client still
    // sees the build end instead of a progress that never moves again.
    failure = e.what();
  }
  if (failure) {
    detail_marking_report::record_failure(backend, *failure);
  } else {
    backend.marking_report->set(ReportProgress::done());
  }
  // Unlocking only after the final state is set means a client that finds the lock free also finds
  // done or error.
  guard.unlock();
}

}  // namespace backend::reports::marking
