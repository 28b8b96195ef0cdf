// Seeded malformed frames for the master's screen server, as a careless or hostile client on the
// network might send them: bytes that are no JSON, JSON that is no frame, frames with fields of the
// wrong kind, deep nesting, answers to nothing, calls of unknown and of every known message with
// arguments of every kind, and now and then a frame over the size limit.
#pragma once

#include "core/protocol/master_handlers.h"
#include "core/remote/screen_frames.h"
#include "platform/util/value.h"

#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace feldora::test {

class FrameFuzzer {
public:
    explicit FrameFuzzer(std::uint64_t seed) : random_(seed) {}

    int below(int n) { return int(random_() % std::uint64_t(n)); }

    std::string frame() {
        switch (below(12)) {
        case 0:
            return bytes(below(200));
        case 1: {
            // A real frame cut short or with a byte changed.
            std::string s = remote::callFrame(id(), method(), value(0));
            if (s.empty()) {
                return s;
            }
            if (below(2) == 0) {
                s.resize(size_t(below(int(s.size()))));
            } else {
                s[size_t(below(int(s.size())))] = char(below(256));
            }
            return s;
        }
        case 2:
            return value(0).dump();
        case 3: {
            // Nested deeper than any message.
            const int depth = 50 + below(200);
            return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
        }
        case 4:
            return Value{{"hello", value(1)}}.dump();
        case 5:
            return Value{{"answer", id()}, {"value", value(1)}}.dump();
        case 6:
            return Value{{"answer", value(1)}, {"error", value(1)}}.dump();
        case 7:
            return Value{{"call", value(1)}, {"method", value(1)}, {"argument", value(1)}}.dump();
        case 8:
            return Value{{"welcome", value(1)}}.dump();
        case 9:
            if (below(50) == 0) {
                // Over the limit.
                return std::string(remote::kMaxFrameToMaster + 16, ' ');
            }
            return Value{{"refused", value(1)}, {"call", id()}}.dump();
        default:
            return remote::callFrame(id(), method(), value(0));
        }
    }

private:
    std::string bytes(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s.push_back(char(below(256)));
        }
        return s;
    }

    // Text JSON can carry: ASCII of every kind and some umlauts.
    std::string text(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (below(8) == 0) {
                s += "Ä";
            } else {
                s.push_back(char(1 + below(127)));
            }
        }
        return s;
    }

    unsigned long long id() { return below(3) == 0 ? 0 : std::uint64_t(below(1000)); }

    std::string method() {
        const auto& handlers = masterHandlers();
        if (below(5) == 0) {
            return text(below(20));
        }
        return handlers[size_t(below(int(handlers.size())))].method;
    }

    Value value(int depth) {
        static const char* const keys[] = {"incidentId", "unitId", "statusIndex", "key",  "value", "type",
                                           "message",    "id",     "window",      "text", "seq",   "code"};
        switch (below(depth > 2 ? 6 : 9)) {
        case 0:
            return nullptr;
        case 1:
            return below(2) == 0;
        case 2:
            return std::numeric_limits<long long>::min() + below(3);
        case 3:
            return below(10) - 2;
        case 4:
            return 1e308 * (below(2) == 0 ? 1 : -1);
        case 5:
            return text(below(16));
        case 6: {
            Value a = Value::array();
            for (int i = below(4); i > 0; --i) {
                a.push_back(value(depth + 1));
            }
            return a;
        }
        default: {
            Value o = Value::object();
            for (int i = below(5); i > 0; --i) {
                o[keys[below(int(std::size(keys)))]] = value(depth + 1);
            }
            return o;
        }
        }
    }

    std::mt19937_64 random_;
};

} // namespace feldora::test
