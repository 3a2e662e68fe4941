/*
 * Turns line bytes into answer bytes for one emulated register. receive() feeds a LineReader and
 * parses each complete body. A damaged body gets a damage reply under the last good frame id. An
 * intact one is logged, takes at most one injected fault (aimed faults before the general queue)
 * and goes to answer_with(). That method either stops short, replays the last answer, uses the
 * fault's reply, or runs the CommandTable handler on state_, and then shapes the framing. Every
 * public method takes mutex_; the private ones run with it already held.
 */
#include "kkt_emulator/emulator.hpp"

#include <algorithm>

namespace kkt_emulator {

namespace {

// `request` with `document` in place of the document number its payload starts with (none: as it is).
RequestFrame naming_document(const RequestFrame& request, std::uint32_t document) {
    RequestFrame named = request;
    if (named.payload.size() < 4) return named;
    for (std::size_t i = 0; i < 4; ++i) named.payload[i] = static_cast<std::uint8_t>(document >> (8 * i));
    return named;
}

}  // namespace

Emulator::Emulator(State state, CommandTable commands) : state_(std::move(state)), commands_(std::move(commands)) {}

std::vector<Output> Emulator::receive(std::span<const std::uint8_t> bytes) {
    // The lock is held for the whole batch, so faults injected and edits made by another thread
    // land between receive() calls, never inside one.
    std::lock_guard lock(mutex_);
    std::vector<Bytes> bodies;
    // Partial frame bytes stay in reader_ for the next call, so bodies may hold zero, one or
    // several bodies.
    reader_.feed(bytes, bodies);
    std::vector<Output> outputs;
    for (const auto& body : bodies) {
        auto request = parse_request(body);
        if (!request) {
            // Damaged bodies take no fault and are not logged. Before any intact request,
            // last_frame_id_ is still 0.
            ++damaged_;
            outputs.push_back(framed(AnswerFrame{last_frame_id_, kReplyDamagedRequest, 0, {}}));
            continue;
        }
        // This is logged before a fault is chosen, so even silenced requests appear in received().
        received_.push_back(*request);
        last_frame_id_ = request->frame_id;
        if (keep_events_) events_.push_back({Event::Kind::request, request->command, request->frame_id});
        auto answers = answer(*request);
        outputs.insert(outputs.end(), std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end()));
    }
    return outputs;
}

std::vector<Output> Emulator::answer(const RequestFrame& request) {
    Fault fault{FaultKind::none};
    // Only the first aimed fault for this command is taken, and then the queue is left untouched;
    // a request takes one fault at most.
    const auto aimed = std::ranges::find(aimed_faults_, request.command, &std::pair<std::uint16_t, Fault>::first);
    if (aimed != aimed_faults_.end()) {
        fault = std::move(aimed->second);
        aimed_faults_.erase(aimed);
    } else if (!faults_.empty()) {
        fault = std::move(faults_.front());
        faults_.pop_front();
    }
    auto outputs = answer_with(request, fault);
    // Every output is tagged, fault replies such as busy included.
    for (auto& output : outputs) output.answers = std::pair{request.command, request.frame_id};
    // After the events of the request itself: the server vanishes once it has sent the answer.
    if (keep_events_ && fault.vanish) {
        events_.push_back({Event::Kind::vanish, request.command, request.frame_id, 0, *fault.vanish});
    }
    return outputs;
}

std::vector<Output> Emulator::answer_with(const RequestFrame& request, const Fault& fault) {
    const auto kind = fault.kind;
    const auto id = request.frame_id;

    // These kinds answer without running the command and leave last_answer_ as it was, so a later
    // repeat request still gets the earlier answer.
    switch (kind) {
        case FaultKind::busy:
            return {framed(AnswerFrame{id, kReplyBusy, 0, {}})};
        case FaultKind::damaged_request:
            return {framed(AnswerFrame{fault.frame_id, kReplyDamagedRequest, 0, {}})};
        case FaultKind::id_out_of_step: {
            Bytes payload;
            if (!fault.empty_payload) {
                payload = {static_cast<std::uint8_t>(fault.frame_id), static_cast<std::uint8_t>(fault.frame_id >> 8)};
            }
            return {framed(AnswerFrame{id, kReplyFrameIdOutOfStep, 0, std::move(payload)})};
        }
        case FaultKind::silence:
            return {};
        default:
            break;
    }

    AnswerFrame answer;
    bool silent = false;
    if (request.command == kRepeatCommand) {
        // A repeat request replays the stored answer under its old frame id and never reruns a
        // command; with nothing stored it gets nothing.
        if (!last_answer_) return {};
        answer = *last_answer_;
    } else if (kind == FaultKind::reply) {
        answer = fault.reply;
        answer.frame_id = id;
    } else {
        std::optional<RequestFrame> other;
        // The handler sees the renamed request; the request's own frame id is still used for the
        // answer.
        if (kind == FaultKind::other_document) other = naming_document(request, fault.document);
        CommandContext context{state_, other ? *other : request};
        const auto* handler = commands_.find(request.command);
        const auto documents_before = state_.fs.last_document_number;
        Reply reply = handler ? (*handler)(context) : unknown_command(request);
        state_changed_ = state_changed_ || context.state_changed;
        // A grown last document number means the handler registered a document during this
        // request.
        if (keep_events_ && state_.fs.last_document_number > documents_before) {
            events_.push_back({Event::Kind::registered, request.command, id, state_.fs.last_document_number});
        }
        answer = AnswerFrame{id, reply.klass, reply.code, std::move(reply.payload)};
        silent = reply.silent;
    }
    // A silent reply, such as the reboot, stores nothing. Only answer_reboot forces it out.
    if (silent && kind != FaultKind::answer_reboot) return {};
    // The answer is stored before any damage is applied, so a repeat request gets it intact, and a
    // lost answer can still be fetched.
    last_answer_ = answer;

    switch (kind) {
        case FaultKind::lost_answer:
            return {};
        case FaultKind::foreign_id:
            // Only the sent copy takes the foreign id; the stored answer keeps the real one.
            answer.frame_id = fault.frame_id;
            return {framed(answer)};
        case FaultKind::bad_crc:
            return {framed(answer, Damage::bad_crc)};
        case FaultKind::short_frame:
            return {framed(answer, Damage::short_body)};
        case FaultKind::bad_length:
            return {framed(answer, Damage::bad_length)};
        case FaultKind::trickle: {
            auto out = framed(answer);
            out.byte_gap = fault.time;
            return {std::move(out)};
        }
        case FaultKind::two_frames: {
            auto out = framed(answer);
            // The busy frame goes under the same id and into the same Output, so both leave in one
            // write.
            const auto second = frame_answer(AnswerFrame{id, kReplyBusy, 0, {}});
            out.bytes.insert(out.bytes.end(), second.begin(), second.end());
            return {std::move(out)};
        }
        case FaultKind::delay:
        case FaultKind::answer_reboot: {
            auto out = framed(answer);
            out.delay = fault.time;
            return {std::move(out)};
        }
        default:
            return {framed(answer)};
    }
}

Output Emulator::framed(const AnswerFrame& answer, Damage damage) { return Output{frame_answer(answer, damage)}; }

void Emulator::inject(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void Emulator::inject_for(std::uint16_t command, Fault fault) {
    std::lock_guard lock(mutex_);
    aimed_faults_.emplace_back(command, std::move(fault));
}

void Emulator::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    aimed_faults_.clear();
}

// Counts as a change even when `change` alters nothing.
void Emulator::edit(const std::function<void(State&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
    state_changed_ = true;
}

std::vector<RequestFrame> Emulator::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t Emulator::damaged_requests() const {
    std::lock_guard lock(mutex_);
    return damaged_;
}

State Emulator::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Emulator::keep_events() {
    std::lock_guard lock(mutex_);
    keep_events_ = true;
}

std::vector<Event> Emulator::take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

void Emulator::reset_line() {
    std::lock_guard lock(mutex_);
    // Faults, the received log and last_frame_id_ survive a new line.
    reader_ = LineReader{};
    last_answer_.reset();
}

bool Emulator::take_state_changed() {
    std::lock_guard lock(mutex_);
    return std::exchange(state_changed_, false);
}

}  // namespace kkt_emulator
