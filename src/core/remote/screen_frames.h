// The frames between the master and a screen on another computer: JSON objects as WebSocket text
// frames, carrying the same named messages as the windows of one computer send each other.
//
//   screen → master, first:  {"hello": {"code": "…", "window": "alarm_monitor", "resume": false}}
//   master → screen:         {"welcome": {"screen": 3, "argument": {window argument} | null}}
//                            {"refused": "why"} (then the link closes)
//   either way:              {"call": 7, "method": "update_unit_status", "argument": …}
//                            {"answer": 7, "value": …} or {"answer": 7, "error": "why"}
#pragma once

#include "platform/util/value.h"

#include <cstddef>
#include <string>
#include <variant>

namespace feldora::remote {

// The largest frame the master takes from a screen (a saved incident with a long chronicle is far
// below it); a larger one closes the link.
inline constexpr std::size_t kMaxFrameToMaster = 1u << 20;
// The largest frame a screen takes: a full state of many years.
inline constexpr std::size_t kMaxFrameToScreen = 512u << 20;
inline constexpr int kDefaultPort = 47112;
inline constexpr std::size_t kMaxScreens = 32;

struct Hello {
    std::string code;
    std::string window;
    bool resume = false; // a screen that comes back: it needs no state in the welcome
};
struct Welcome {
    int screen = 0;
    SharedValue argument; // null on a resume
};
struct Refused {
    std::string reason;
};
struct Call {
    unsigned long long id = 0;
    std::string method;
    SharedValue argument;
};
struct Answer {
    unsigned long long id = 0;
    SharedValue value; // null when `error` is set
    std::string error;
    bool failed = false;
};
using Frame = std::variant<Hello, Welcome, Refused, Call, Answer>;

// Reads a frame; throws std::invalid_argument (German text) for anything that is not one.
Frame readFrame(const std::string& text);

std::string helloFrame(const Hello& hello);
// `argumentText`: the window argument as JSON text (kept texts of the state spliced in); null for
// none (a screen that comes back).
std::string welcomeFrame(int screen, const std::string* argumentText);
std::string refusedFrame(const std::string& reason);
std::string callFrame(unsigned long long id, const std::string& method, const Value& argument);
std::string answerFrame(unsigned long long id, const Value& value);
std::string errorFrame(unsigned long long id, const std::string& error);

} // namespace feldora::remote
