/*
 * Keeps the moment a window shows during a debriefing and signals each change of it. take reads a
 * message into local values, then overwrites the members and emits; end clears the lists and
 * emits. Both run through active_, on which the band text and the refusal of writes depend.
 */
#include "core/protocol/played_state.h"

#include "platform/util/log.h"

namespace feldora {

namespace {

// Throws for a missing or non-text entry; take turns that into a log line and false.
DateTime timeOf(const Value& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string()) {
        throw std::invalid_argument(std::string("\"") + key + "\" fehlt");
    }
    return DateTime::parse(it->get<std::string>());
}

} // namespace

bool PlayedState::take(const Value& argument) {
    try {
        if (!argument.is_object() || !argument.contains("active") || !argument["active"].is_boolean()) {
            throw std::invalid_argument("\"active\" fehlt");
        }
        if (!argument["active"].get<bool>()) {
            end();
            return true;
        }
        const DateTime at = timeOf(argument, "at");
        auto state = argument.find("state");
        if (state == argument.end() || !state->is_object()) {
            throw std::invalid_argument("\"state\" fehlt");
        }
        StateLists lists = decodeSnapshot(*state);
        // The controls' values are optional: a sender that knows only the moment plays at 1×.
        DateTime begin = at, finish = at;
        if (argument.contains("begin")) {
            begin = timeOf(argument, "begin");
        }
        if (argument.contains("end")) {
            finish = timeOf(argument, "end");
        }
        const Value speed = argument.value("speed", Value(1));
        const Value playing = argument.value("playing", Value(true));
        const Value day = argument.value("day", Value(""));
        // From here on the members change; all that can be malformed has been read above, so a bad
        // message leaves the previous moment standing.
        active_ = true;
        at_ = at;
        lists_ = std::move(lists);
        begin_ = begin;
        finish_ = finish;
        // An unusable control value falls back instead of failing the message: a speed of 1.5 or
        // "10" as text becomes 1.
        speed_ = speed.is_number_integer() ? speed.get<int>() : 1;
        playing_ = playing.is_boolean() ? playing.get<bool>() : true;
        day_ = day.is_string() ? day.get<std::string>() : std::string();
    } catch (...) {
        logLine("[Nachbesprechung] Wiedergabezustand nicht lesbar: " + currentErrorText());
        return false;
    }
    // Emitted outside the try block, so a listener's exception is not logged as an unreadable
    // state.
    changed_.emit();
    return true;
}

void PlayedState::end() {
    // A repeated end stays silent, so listeners hear of the return to the live state once.
    if (!active_) {
        return;
    }
    active_ = false;
    lists_ = StateLists{};
    changed_.emit();
}

std::string PlayedState::bandText() const {
    return active_ ? "Nachbesprechung – Wiedergabe " + at_.format("HH:mm:ss") : std::string();
}

std::optional<std::string> PlayedState::writeRefusal() const {
    if (!active_) {
        return std::nullopt;
    }
    return std::string(kRefusal);
}

} // namespace feldora
