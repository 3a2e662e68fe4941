/*
 * Out-of-line byte helpers for the emulator's replies, built on the util code-page and time
 * functions: IBM866 texts, blank-padded fixed-width fields, the drive's five date bytes and the
 * register clock shifted by its offset.
 */
#include "kkt_emulator/wire.hpp"

#include "util/cp866.hpp"
#include "util/time.hpp"

namespace kkt_emulator::wire {

Bytes cp866(std::string_view utf8) {
    Bytes out;
    util::cp866::encode_append(utf8, out);
    return out;
}

Bytes fixed_text(std::string_view utf8, std::size_t width) {
    Bytes out = cp866(utf8);
    // A longer encoding is cut and a shorter one is padded, so "ab" at width 4 gives "ab  ".
    out.resize(width, ' ');
    return out;
}

std::array<std::uint8_t, 5> local_date_time(std::uint32_t unix_time) {
    const auto t = util::time::to_local(unix_time);
    return {static_cast<std::uint8_t>(t.year - 2000), static_cast<std::uint8_t>(t.month),
            static_cast<std::uint8_t>(t.day), static_cast<std::uint8_t>(t.hour), static_cast<std::uint8_t>(t.minute)};
}

std::uint32_t register_now(const State& state) {
    return static_cast<std::uint32_t>(util::time::now_unix() + state.kkt.clock_offset);
}

}  // namespace kkt_emulator::wire
