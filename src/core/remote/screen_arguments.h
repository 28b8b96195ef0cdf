// The command line of the screens on other computers:
//   feldora --serve [--port N] [--listen ADDR]              the master offers its windows
//   feldora --connect HOST[:PORT] --window TYPE [--fullscreen]   one window of a master elsewhere
#pragma once

#include "core/remote/screen_frames.h"

#include <optional>
#include <string>
#include <vector>

namespace feldora::remote {

struct ScreenArguments {
    std::optional<int> servePort;
    std::string listenAddress; // with --serve: the one address listened on; empty: every one
    std::optional<std::string> connectHost;
    int connectPort = kDefaultPort;
    std::string window; // a window type (core/constants/window_config.h)
    bool fullscreen = false;
    std::string error; // German; set when the arguments cannot be used
    bool any() const { return servePort || connectHost || !error.empty(); }
};

ScreenArguments parseScreenArguments(const std::vector<std::string>& arguments);

// "alarm_monitor" for "alarm_monitor", "alarmmonitor", "alarm"…; empty for no window type.
std::string windowTypeOf(const std::string& name);

} // namespace feldora::remote
