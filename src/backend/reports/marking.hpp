#pragma once
// The build task of the marked-goods sales report ("Отчет о реализации маркированного товара")
// of a register registered in autonomous mode: the notifications the drive keeps for export are
// read one by one, written into one file of the shared report scheme (a 66-byte title, the FFD
// version byte, the first and last notification numbers and their count), the file is read back
// and each notification is confirmed to the drive with the checksum of its bytes as read back.
//
// The command that starts a build has taken the report lock with try_lock and set the progress
// to starting; it spawns the task detached:
//
//   boost::asio::co_spawn(executor, reports::marking::build_report(backend, std::move(guard), path),
//                         boost::asio::detached);

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/reports/report_file.hpp"
#include "util/async.hpp"

namespace backend::reports::marking {

inline constexpr std::string_view kReportTitle = "Отчет о реализации маркированного товара";
inline constexpr std::size_t kReportTitleWidth = 66;
inline constexpr std::string_view kProgramText =
    "Утилита формирования \"Отчета о реализации маркированного товара\" ОРМИКС-01-Ф М, версия 1.0";
// The record tag of one notification in the data part.
inline constexpr std::uint16_t kNotificationTag = 201;

inline constexpr std::string_view kNotFiscalized = "ФН не фискализирован.";
inline constexpr std::string_view kNotAutonomous =
    "ФН работает в режиме передачи данных; формирование отчёта о реализации маркированного товара невозможно.";
inline constexpr std::string_view kAllExported = "Все уведомления выгружены.";
inline constexpr std::string_view kNoneExported = "Ни одного уведомления не выгружено.";
inline constexpr std::string_view kIncompleteRegistration =
    "В данных регистрации ККТ нет регистрационного номера, номера ФН или версии ФФД.";
inline constexpr std::string_view kShortNotification = "Уведомление из ФН короче 4 байт.";
inline constexpr std::string_view kShortFile = "Файл отчёта прочитан короче, чем был записан.";

struct ReportOptions {
  // The drive's counts are 16-bit: a drive that still gives notifications after this many is not
  // followed further. Tests lower it.
  std::uint32_t max_notifications = 65535;
};

// The checksum a notification is confirmed with: CRC-16/CCITT-FALSE over its bytes 0 and 1 and
// its bytes from 4 on (bytes 2 and 3 are left out). The bytes must be at least 4.
std::uint16_t notification_checksum(std::span<const std::uint8_t> bytes);

// The text of a drive that expects another notification than the one being confirmed.
std::string wrong_number_text(std::uint32_t expected, std::uint32_t requested);

// The body of the build task. Progress: exporting after each notification read, writingToFile
// once all are read, checking before each confirmation, then done. Any failure is logged at error
// level ("cannot build marking report: " and the error's text) and becomes the error state with
// that text; confirmations already given stay. The report lock's guard is released after the
// final state is set, whatever the outcome.
boost::asio::awaitable<void> build_report(Backend backend, util::AsyncMutex::Guard guard, std::string path,
                                          ReportOptions options = {});

}  // namespace backend::reports::marking
