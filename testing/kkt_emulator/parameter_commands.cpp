// The register's configuration parameters: read (0x21, long values in two answers), write in one
// piece (0x22) or two (0x23, then 0x25). A parameter is kept as its value bytes; it travels as
// id (u16 LE), value length (u16 LE), value.

#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/wire.hpp"

namespace kkt_emulator {

namespace {

using wire::ok;

constexpr std::uint8_t kMoreFollows = 0x01;
constexpr std::uint8_t kNotSet = 0x02;
constexpr std::uint8_t kWriteRefused = 0x04;  // reply class of a refused write
constexpr std::size_t kAnswerLimit = 1024;
constexpr std::uint16_t kMediaParam = 0x1300;

Reply not_set() { return Reply{kReplyOk, kNotSet, {}}; }
Reply write_refused(std::uint8_t code) { return Reply{kWriteRefused, code, {}}; }

// The message of parameter `id`, or nothing when it is not set. The media parameter always
// reflects the media set with 0x80.
std::optional<Bytes> message_of(const State& state, std::uint16_t id) {
    Bytes value;
    if (id == kMediaParam) {
        value = {state.kkt.media};
    } else {
        const auto found = state.parameters.find(id);
        if (found == state.parameters.end()) return std::nullopt;
        value = found->second;
    }
    Bytes message;
    wire::u16(message, id);
    wire::u16(message, static_cast<std::uint16_t>(value.size()));
    message.insert(message.end(), value.begin(), value.end());
    return message;
}

Reply read(CommandContext& ctx) {
    auto& k = ctx.state.kkt;
    const auto& p = ctx.request.payload;
    if (p.empty()) {  // the continuation of a long value
        if (k.parameter_read_rest.empty()) return not_set();
        return ok(std::exchange(k.parameter_read_rest, {}));
    }
    if (p.size() != 2) return write_refused(wire::kBadFormat);
    k.parameter_read_rest.clear();
    auto message = message_of(ctx.state, wire::get_u16(p, 0));
    if (!message) return not_set();
    if (message->size() <= kAnswerLimit) return ok(std::move(*message));
    k.parameter_read_rest.assign(message->begin() + kAnswerLimit, message->end());
    message->resize(kAnswerLimit);
    return Reply{kReplyOk, kMoreFollows, std::move(*message)};
}

Reply store(CommandContext& ctx, const Bytes& message) {
    if (message.size() < 4 || wire::get_u16(message, 2) != message.size() - 4) return write_refused(wire::kBadFormat);
    const auto id = wire::get_u16(message, 0);
    Bytes value(message.begin() + 4, message.end());
    if (id == kMediaParam) {
        if (value.size() != 1) return write_refused(wire::kBadParameter);
        ctx.state.kkt.media = value[0];
    } else {
        ctx.state.parameters[id] = std::move(value);
    }
    ctx.state_changed = true;
    return ok();
}

Reply write_whole(CommandContext& ctx) {
    if (ctx.request.payload.size() > kAnswerLimit) return write_refused(wire::kBadFormat);
    return store(ctx, ctx.request.payload);
}

Reply write_first(CommandContext& ctx) {
    if (ctx.request.payload.size() != kAnswerLimit) return write_refused(wire::kBadFormat);
    ctx.state.kkt.parameter_write = ctx.request.payload;
    return ok();
}

Reply write_last(CommandContext& ctx) {
    auto& pending = ctx.state.kkt.parameter_write;
    if (!pending) return write_refused(wire::kWrongState);
    Bytes message = std::move(*pending);
    pending.reset();
    message.insert(message.end(), ctx.request.payload.begin(), ctx.request.payload.end());
    return store(ctx, message);
}

}  // namespace

void set_address_parameter(State& state, std::uint16_t id, std::string_view host, std::uint32_t port) {
    Bytes value;
    wire::record(value, kAddressHostRecord, wire::cp866(host));
    wire::record_u32(value, kAddressPortRecord, port);
    state.parameters[id] = std::move(value);
}

void add_parameter_commands(CommandTable& table) {
    table.add(0x2101, read);
    table.add(0x2201, write_whole);
    table.add(0x2301, write_first);
    table.add(0x2501, write_last);
}

}  // namespace kkt_emulator
