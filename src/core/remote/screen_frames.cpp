/*
 * Translates between the JSON text on the wire and the Frame variant that both ends of a link work
 * with. Reading parses the text under a depth limit and then picks the frame kind by the first
 * known key it finds; whatever goes wrong comes out as std::invalid_argument, so callers have one
 * kind of failure to handle. Writing puts most frames together as text around values already
 * dumped, which saves building a second tree around a large argument. Nothing here keeps state
 * between calls.
 */
#include "core/remote/screen_frames.h"

#include <stdexcept>

namespace feldora::remote {

namespace {

// Messages nest a few levels (an incident with its chronicle is four); a frame nested deeper is
// refused before it is built.
constexpr int kMaxDepth = 64;

// Compact output on one line. Bytes that are not valid UTF-8 are replaced instead of making dump
// throw, so one bad text in a message does not stop the frame from being written.
std::string dumpText(const Value& v) {
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Negative numbers, fractions and numbers in quotes are refused. A missing key makes at() throw a
// Value exception, which readFrame turns into std::invalid_argument.
unsigned long long requireNumber(const Value& frame, const char* key) {
    const Value& n = frame.at(key);
    if (!n.is_number_unsigned()) {
        throw std::invalid_argument(std::string("\"") + key + "\" ist keine Nummer");
    }
    return n.get<unsigned long long>();
}

// The reference points into the map, so it must be copied before the map changes or goes away;
// readFrame copies it at once.
const std::string& requireText(const Value& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string()) {
        throw std::invalid_argument(std::string("\"") + key + "\" fehlt oder ist kein Text");
    }
    return it->get_ref<const std::string&>();
}

} // namespace

Frame readFrame(const std::string& text) {
    Value frame;
    int depth = 0;
    try {
        // The parser calls this at each opening and closing bracket while it reads, so the throw
        // at the 65th open level stops it before the rest is built. Returning true keeps every
        // element.
        frame = Value::parse(text, [&](int, Value::parse_event_t event, Value&) {
            if (event == Value::parse_event_t::object_start || event == Value::parse_event_t::array_start) {
                if (++depth > kMaxDepth) {
                    throw std::invalid_argument("zu tief verschachtelt");
                }
            } else if (event == Value::parse_event_t::object_end ||
                       event == Value::parse_event_t::array_end) {
                --depth;
            }
            return true;
        });
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("Rahmen ist zu tief verschachtelt");
    } catch (const Value::exception& e) {
        throw std::invalid_argument(std::string("Rahmen ist kein JSON: ") + e.what());
    }
    // size() is also 0 for an empty object, which names no frame kind.
    if (!frame.is_object() || frame.size() == 0) {
        throw std::invalid_argument("Rahmen ist kein JSON-Objekt");
    }
    try {
        // The order of these checks decides when several keys are present: a frame with both
        // "call" and "answer" is read as a call.
        if (auto it = frame.find("call"); it != frame.end()) {
            Call call;
            call.id = requireNumber(frame, "call");
            call.method = requireText(frame, "method");
            auto arg = frame.find("argument");
            // A missing argument becomes a JSON null, not a null pointer. The move spares a copy
            // of a possibly large tree; frame is not read again afterwards.
            call.argument = share(arg == frame.end() ? Value() : std::move(*arg));
            return call;
        }
        if (auto it = frame.find("answer"); it != frame.end()) {
            Answer answer;
            answer.id = requireNumber(frame, "answer");
            // The key alone marks the answer as failed, even with the value null, whose text is
            // then "null".
            if (auto error = frame.find("error"); error != frame.end()) {
                answer.failed = true;
                answer.error = error->is_string() ? error->get<std::string>() : dumpText(*error);
            } else {
                auto value = frame.find("value");
                answer.value = share(value == frame.end() ? Value() : std::move(*value));
            }
            return answer;
        }
        if (auto it = frame.find("hello"); it != frame.end()) {
            if (!it->is_object()) {
                throw std::invalid_argument("\"hello\" ist keine Map");
            }
            Hello hello;
            hello.code = requireText(*it, "code");
            hello.window = requireText(*it, "window");
            auto resume = it->find("resume");
            // Only a literal true counts; 1 or "true" leave resume false, and the screen gets its
            // full argument.
            hello.resume = resume != it->end() && *resume == Value(true);
            return hello;
        }
        if (auto it = frame.find("welcome"); it != frame.end()) {
            if (!it->is_object()) {
                throw std::invalid_argument("\"welcome\" ist keine Map");
            }
            Welcome welcome;
            auto screen = it->find("screen");
            welcome.screen = screen != it->end() && screen->is_number_integer() ? screen->get<int>() : 0;
            auto arg = it->find("argument");
            // With null or no object the pointer stays empty, which is how ScreenLink tells a
            // welcome without a state.
            if (arg != it->end() && arg->is_object()) {
                welcome.argument = share(std::move(*arg));
            }
            return welcome;
        }
        if (auto it = frame.find("refused"); it != frame.end()) {
            return Refused{it->is_string() ? it->get<std::string>() : dumpText(*it)};
        }
    } catch (const Value::exception& e) {
        throw std::invalid_argument(std::string("Rahmen unvollständig: ") + e.what());
    }
    throw std::invalid_argument("unbekannter Rahmen");
}

std::string helloFrame(const Hello& hello) {
    Value frame = Value::object();
    frame["hello"] = Value{{"code", hello.code}, {"window", hello.window}, {"resume", hello.resume}};
    return dumpText(frame);
}

std::string welcomeFrame(int screen, const std::string* argumentText) {
    // The argument may be a state of megabytes: its text goes into the frame as it is.
    std::string text = "{\"welcome\":{\"screen\":" + std::to_string(screen) + ",\"argument\":";
    // The text is inserted without escaping or checking, so it must be one complete JSON value.
    text += argumentText ? *argumentText : "null";
    text += "}}";
    return text;
}

std::string refusedFrame(const std::string& reason) {
    return dumpText(Value{{"refused", reason}});
}

// The method passes through dumpText as well, which adds the quotes and escapes whatever it
// contains.
std::string callFrame(unsigned long long id, const std::string& method, const Value& argument) {
    std::string text =
        "{\"call\":" + std::to_string(id) + ",\"method\":" + dumpText(Value(method)) + ",\"argument\":";
    text += dumpText(argument);
    text += "}";
    return text;
}

std::string answerFrame(unsigned long long id, const Value& value) {
    return "{\"answer\":" + std::to_string(id) + ",\"value\":" + dumpText(value) + "}";
}

// Shares the "answer" key with answerFrame; the "error" key is what makes readFrame set failed.
std::string errorFrame(unsigned long long id, const std::string& error) {
    return "{\"answer\":" + std::to_string(id) + ",\"error\":" + dumpText(Value(error)) + "}";
}

} // namespace feldora::remote
