// A browser page for the benchmarks, without a browser: a page link to the master over loopback
// (the alarm page's hello with the display code) that follows its frames as the page's script
// does, and knows which alarm cards the page shows.
#pragma once

#include "core/remote/page_feed.h"
#include "core/remote/screen_frames.h"
#include "platform/net/websocket_driver.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace feldora::bench {

struct PageClient {
    std::unique_ptr<WebSocketLink> link;
    Value alarms = Value::array();
    std::uint64_t bytes = 0;
    std::uint64_t frames = 0;

    PageClient(WebSocketDriver& driver, int port, const std::string& code) {
        driver.connect("127.0.0.1", port, "", remote::kMaxFrameToScreen,
                       [this, code](WebSocketConnectResult r) {
                           link = std::move(r.link);
                           if (!link) {
                               return;
                           }
                           link->setEvents({[this](std::string text) { take(text); },
                                            [](std::string) {
                                            }});
                           link->send(remote::helloFrame({code, remote::kAlarmPageWindow, false}));
                       });
    }
    void take(const std::string& text) {
        bytes += text.size();
        ++frames;
        const Value frame = Value::parse(text, nullptr, false);
        if (!frame.is_object()) {
            return;
        }
        const std::string page = frame.value("page", "");
        if (page == "state") {
            alarms = frame["view"].value("alarms", Value::array());
        } else if (page == "change" && frame["diff"].contains("alarms")) {
            alarms = frame["diff"]["alarms"]["all"];
        }
    }
    bool shows(const std::string& id) const {
        return std::find(alarms.begin(), alarms.end(), Value(id)) != alarms.end();
    }
};

} // namespace feldora::bench
