/*
 * Turns the command line into a ScreenArguments that either offers the master's windows or
 * connects to one elsewhere. A first pass only collects the raw option values, so options may come
 * in any order; the rules between them are checked afterwards, first for serving, then for
 * connecting. The first problem found puts a German text into error and ends the parsing, so a
 * caller has to look at error before using the other fields. Arguments that match no option are
 * passed over. The window names understood here also serve the master, which checks a screen's
 * hello against them.
 */
#include "core/remote/screen_arguments.h"

#include "core/constants/window_config.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace feldora::remote {

namespace {

// The length and digit checks come before std::stoi, so it can neither throw nor overflow: at most
// "99999" reaches it. "0" and "70000" are numbers but outside 1 to 65535 and give nothing, as do
// "" and "+80".
std::optional<int> portOf(const std::string& text) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit)) {
        return std::nullopt;
    }
    const int port = std::stoi(text);
    return port >= 1 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

} // namespace

// Case, '_' and '-' are dropped before the lookup, so "Alarm-Monitor" becomes "alarmmonitor" and
// finds its type. The result is the type's own spelling, never the alias.
std::string windowTypeOf(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c != '_' && c != '-') {
            // std::tolower is undefined for negative values, which a plain char can have for bytes
            // above 127; hence the cast.
            key += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    static const std::pair<const char*, std::string_view> names[] = {
        {"alarmmonitor", WindowType::alarmMonitor},
        {"alarm", WindowType::alarmMonitor},
        {"tacticmonitor", WindowType::tacticMonitor},
        {"tactic", WindowType::tacticMonitor},
        {"lagemonitor", WindowType::tacticMonitor},
        {"incidentoverview", WindowType::incidentOverview},
        {"overview", WindowType::incidentOverview},
        {"dashboard", WindowType::dashboard},
        {"incidentworkspace", WindowType::incidentWorkspace},
        {"workspace", WindowType::incidentWorkspace},
        {"settings", WindowType::settings},
    };
    for (const auto& [alias, type] : names) {
        if (key == alias) {
            return std::string(type);
        }
    }
    return {};
}

ScreenArguments parseScreenArguments(const std::vector<std::string>& arguments) {
    ScreenArguments parsed;
    std::optional<std::string> port;
    std::optional<std::string> window;
    std::optional<std::string> listen;
    bool serve = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Takes the argument after the option and moves i onto it, so the loop does not read the
        // value as an option of its own. As the last argument an option has no value, and error is
        // set.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                parsed.error = std::string(name) + " braucht einen Wert.";
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (a == "--serve") {
            serve = true;
        } else if (a == "--port") {
            port = value("--port");
        } else if (a == "--listen") {
            listen = value("--listen");
        } else if (a == "--connect") {
            // A missing value leaves an empty host here, but error is set then and the check below
            // returns before the host is used.
            parsed.connectHost = value("--connect").value_or("");
        } else if (a == "--window") {
            window = value("--window");
        } else if (a == "--fullscreen") {
            parsed.fullscreen = true;
        }
        if (!parsed.error.empty()) {
            return parsed;
        }
    }
    if (serve && parsed.connectHost) {
        parsed.error = "--serve und --connect schließen sich aus.";
        return parsed;
    }
    if (listen && !serve) {
        parsed.error = "--listen gehört zu --serve.";
        return parsed;
    }
    if (serve) {
        // The default stands unless --port replaces it below.
        parsed.servePort = kDefaultPort;
        if (listen) {
            // Parsed only to find out whether the text is a numeric IP address; a host name gives
            // null. The object is released at once and the text itself is kept.
            GInetAddress* address = g_inet_address_new_from_string(listen->c_str());
            if (!address) {
                parsed.error = "Ungültige Adresse: " + *listen;
                return parsed;
            }
            g_object_unref(address);
            parsed.listenAddress = *listen;
        }
        if (port) {
            // For an unusable port servePort becomes empty, but any() still holds because error is
            // set.
            parsed.servePort = portOf(*port);
            if (!parsed.servePort) {
                parsed.error = "Ungültiger Port: " + *port;
            }
        }
        return parsed;
    }
    // Neither serving nor connecting: options that need one of the two are reported. Without them
    // the result stays empty and any() is false.
    if (!parsed.connectHost) {
        if (port || window || parsed.fullscreen) {
            parsed.error = "--port, --window und --fullscreen gehören zu --serve bzw. --connect.";
        }
        return parsed;
    }
    // HOST, HOST:PORT, [IPv6] or [IPv6]:PORT.
    std::string host = *parsed.connectHost;
    std::string portText;
    // With "[::1]:5000" end is 4, so portText becomes "5000" and host "::1". Anything but ':'
    // after the bracket is refused.
    if (!host.empty() && host.front() == '[') {
        const size_t end = host.find(']');
        if (end == std::string::npos) {
            parsed.error = "Ungültige Adresse: " + host;
            return parsed;
        }
        if (end + 1 < host.size()) {
            if (host[end + 1] != ':') {
                parsed.error = "Ungültige Adresse: " + host;
                return parsed;
            }
            portText = host.substr(end + 2);
        }
        host = host.substr(1, end - 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        portText = host.substr(host.find(':') + 1);
        host = host.substr(0, host.find(':'));
    }
    if (host.empty() || host.find_first_of(" /?#@") != std::string::npos) {
        parsed.error = "Ungültige Adresse: " + *parsed.connectHost;
        return parsed;
    }
    parsed.connectHost = host;
    // "host:" leaves portText empty and so keeps the default port.
    if (!portText.empty()) {
        const auto p = portOf(portText);
        if (!p) {
            parsed.error = "Ungültiger Port: " + portText;
            return parsed;
        }
        parsed.connectPort = *p;
    }
    if (!window) {
        parsed.error = "--connect braucht --window TYP (alarm_monitor, tactic_monitor, incident_overview, "
                       "dashboard, incident_workspace, settings).";
        return parsed;
    }
    parsed.window = windowTypeOf(*window);
    if (parsed.window.empty()) {
        parsed.error = "Unbekannter Fenstertyp: " + *window;
    }
    return parsed;
}

} // namespace feldora::remote
