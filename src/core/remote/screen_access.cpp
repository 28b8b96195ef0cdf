/*
 * Creates access codes, turns a presented code into a role, and decides from that role which
 * windows may open and which messages may be sent. roleOfCode relies on codesMatch, and its result
 * is what mayOpen and maySend take. RefusalGate holds the only changing state, a count of wrong
 * codes per address; it compares no codes itself, so its caller has to report each outcome through
 * failed or succeeded. It takes no lock of its own.
 */
#include "core/remote/screen_access.h"

#include "core/constants/window_config.h"
#include "core/protocol/messages.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace feldora::remote {

std::string newAccessCode() {
    // Bytes that fall into the last, incomplete round of the alphabet are drawn again, so that every
    // character is equally likely.
    const unsigned limit = 256 - 256 % unsigned(kCodeAlphabet.size());
    std::string code;
    while (code.size() < kCodeLength) {
        std::array<unsigned char, 32> bytes{};
        // An error (-1) and a short read both end in the exception, so no code is built from
        // unfilled bytes.
        if (getrandom(bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
            throw std::runtime_error("Zufallsquelle des Systems nicht lesbar");
        }
        for (unsigned char b : bytes) {
            // With 31 characters the limit is 248: byte 247 gives index 30, the last character,
            // while 248 to 255 are dropped because they would favour the first eight.
            if (b < limit && code.size() < kCodeLength) {
                code += kCodeAlphabet[b % kCodeAlphabet.size()];
            }
        }
    }
    return code;
}

std::string crewCodeKey(std::string_view unitId) {
    std::string key(kCrewCodePrefix);
    key += unitId;
    return key;
}

// The bare crew prefix without a unit id is not a code key.
bool isCodeKey(std::string_view key) {
    return key == kDisplayCodeKey || key == kOperatorCodeKey ||
           (key.size() > kCrewCodePrefix.size() && key.substr(0, kCrewCodePrefix.size()) == kCrewCodePrefix);
}

std::string pageAddress(std::string_view host, int port, std::string_view path, std::string_view code) {
    std::string address = "https://";
    // Only an IPv6 address contains a colon, so the host must come without brackets or a port.
    const bool ipv6 = host.find(':') != std::string_view::npos;
    if (ipv6) {
        address += '[';
    }
    address += host;
    if (ipv6) {
        address += ']';
    }
    address += ':' + std::to_string(port);
    address += path;
    address += "#code=";
    address += code;
    return address;
}

bool refusalIsFinal(std::string_view reason) {
    for (std::string_view final :
         {std::string_view(kWrongCodeReason), std::string_view(kNoSuchWindowReason),
          std::string_view(kUnknownWindowReason), std::string_view(kDisconnectedReason),
          std::string_view(kCodeRenewedReason)}) {
        // Only the beginning is compared, so a reason with further text after it still counts as
        // final.
        if (reason.substr(0, final.size()) == final) {
            return true;
        }
    }
    return false;
}

bool codesMatch(std::string_view given, std::string_view stored) {
    // Without this, an empty input would match a code that is not set.
    if (stored.empty()) {
        return false;
    }
    // Every character of the longer text is looked at, whatever differs first.
    unsigned char difference = given.size() == stored.size() ? 0 : 1;
    const size_t length = std::max(given.size(), stored.size());
    for (size_t i = 0; i < length; ++i) {
        // Positions past the end count as 0; the length difference noted above still makes a text
        // with trailing zero bytes fail.
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < stored.size() ? static_cast<unsigned char>(stored[i]) : 0;
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return difference == 0;
}

std::optional<ScreenRole> roleOfCode(std::string_view given, std::string_view displayCode,
                                     std::string_view operatorCode) {
    const bool display = codesMatch(given, displayCode);
    const bool operating = codesMatch(given, operatorCode);
    // If both codes are the same, the operator role wins.
    if (operating) {
        return ScreenRole::operating;
    }
    if (display) {
        return ScreenRole::display;
    }
    return std::nullopt;
}

bool mayOpen(ScreenRole role, std::string_view windowType) {
    if (role == ScreenRole::operating) {
        return true;
    }
    return windowType == WindowType::alarmMonitor || windowType == WindowType::tacticMonitor;
}

bool maySend(ScreenRole role, std::string_view method) {
    if (role == ScreenRole::operating) {
        return true;
    }
    return method == msg::getState || method == msg::catchUp;
}

bool RefusalGate::refused(const std::string& address, Clock::time_point now) {
    auto it = failures_.find(address);
    // Four failures still pass; the fifth starts the pause.
    if (it == failures_.end() || it->second.count < kAllowedFailures) {
        return false;
    }
    // Erasing the entry makes the next wrong code count as 1, not 6.
    if (now - it->second.last >= kPause) {
        failures_.erase(it); // the pause is over: a new start
        return false;
    }
    return true;
}

void RefusalGate::failed(const std::string& address, Clock::time_point now) {
    // Expired entries of all addresses go first, which bounds the map to recent failures and
    // restarts an old count: four wrong codes and a fifth 60 seconds later leave a count of 1.
    std::erase_if(failures_, [now](const auto& entry) { return now - entry.second.last >= kPause; });
    Failures& f = failures_[address];
    ++f.count;
    f.last = now;
}

void RefusalGate::succeeded(const std::string& address) {
    failures_.erase(address);
}

} // namespace feldora::remote
