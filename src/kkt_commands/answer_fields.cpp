/*
 * Helpers shared by fiscal-drive commands. One runs a command of the fiscal drive class and
 * rejects an answer whose code check fails. Another turns the five date-time bytes of an answer
 * into Unix time or a wrong-date error, and the last reads answer bytes as UTF-8 text. Errors come
 * back as KktCommandError, carrying the answer bytes where the answer is at hand.
 */
#include "kkt_commands/answer_fields.hpp"

#include <utility>

#include "kkt_commands/fs_answer_codes.hpp"
#include "tlv/dates.hpp"
#include "util/utf.hpp"

namespace kkt_commands::detail {

std::expected<kkt_session::Response, KktCommandError> run_fs_command(kkt_session::OpenSession& session,
                                                                     std::uint8_t code, Bytes payload) {
    auto response = execute(session, command_id(kFiscalDriveClass, code), std::move(payload));
    // An error from execute itself is passed on unchanged; only a delivered answer goes through
    // check_fs_answer.
    if (!response) return response;
    if (auto checked = check_fs_answer(*response); !checked) return std::unexpected(std::move(checked.error()));
    return response;
}

KktCommandError invalid_date_error(std::span<const std::uint8_t> answer) {
    constexpr std::uint8_t kWrongDateTime = 0x07;
    // The message comes from fs_answer_code_message, or kUnknownFsAnswerCode when it has none, and
    // the whole answer is attached to the error.
    return make_fs_error(kWrongDateTime, fs_answer_code_message(kWrongDateTime).value_or(kUnknownFsAnswerCode),
                         answer);
}

std::expected<std::uint32_t, KktCommandError> drive_date_time(std::span<const std::uint8_t> five_bytes,
                                                              std::span<const std::uint8_t> answer) {
    // The converter takes six fields but only five are copied, so the sixth stays zero. Input
    // shorter than five bytes leaves the missing fields zero too.
    std::array<std::uint8_t, 6> fields{};
    for (std::size_t i = 0; i < 5 && i < five_bytes.size(); ++i) fields[i] = five_bytes[i];
    auto unix_time = tlv::fs_date_time_to_unix(fields);
    if (!unix_time) return std::unexpected(invalid_date_error(answer));
    return *unix_time;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    // The input size is only a starting capacity; the output may grow past it.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // Each step's code point is appended as UTF-8, and the position advances by the length
        // that step consumed.
        const auto step = util::decode_utf8_step(text, pos);
        util::append_utf8(step.code_point, out);
        pos += step.length;
    }
    return out;
}

}  // namespace kkt_commands::detail
