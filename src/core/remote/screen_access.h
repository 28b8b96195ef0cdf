// Who may do what from a screen on another computer: the two access codes (a display code that
// opens the wall screens and only reads, an operator code that opens every window), the window
// types and messages each allows, and the pause after wrong codes from one address.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace feldora::remote {

// The settings keys of the codes (an installation may preset them).
inline constexpr char kDisplayCodeKey[] = "screen_code_display";
inline constexpr char kOperatorCodeKey[] = "screen_code_operator";
// Letters and digits without look-alikes (no 0/O, 1/I/L): read off a screen, typed on another.
inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
inline constexpr size_t kCodeLength = 8;
// Each vehicle's crew code, which opens that vehicle's page in a browser, is the setting
// "crew_code_" + the unit's id.
inline constexpr std::string_view kCrewCodePrefix = "crew_code_";
std::string crewCodeKey(std::string_view unitId);
// Whether the setting `key` holds a code (display, operator or a crew's): screens on other
// computers are never sent these.
bool isCodeKey(std::string_view key);

// The browser pages the master serves beside the screens, and their address with the code in the
// fragment (never sent to the server, so no log holds it): "https://host:port/alarm#code=…". A
// host that is an IPv6 address is put in brackets.
inline constexpr char kAlarmPagePath[] = "/alarm";
inline constexpr char kSituationPagePath[] = "/lage";
inline constexpr char kCrewPagePath[] = "/fahrzeug";
std::string pageAddress(std::string_view host, int port, std::string_view path, std::string_view code);

enum class ScreenRole { display, operating };

// Why the master ends the links of a code that was renewed.
inline constexpr char kCodeRenewedReason[] = "Zugangscode erneuert";
// The refusals that end a screen for good: its code is wrong (or opens no such window), its code
// was renewed, or the trainer disconnected it. Every other refusal (all places taken, its address
// paused after wrong codes) is a wait: the screen tries again with its usual pauses.
inline constexpr char kWrongCodeReason[] = "falscher Zugangscode";
inline constexpr char kNoSuchWindowReason[] = "dieser Zugangscode öffnet kein Fenster";
inline constexpr char kUnknownWindowReason[] = "unbekannter Fenstertyp";
inline constexpr char kDisconnectedReason[] = "von der Leitstelle getrennt";
bool refusalIsFinal(std::string_view reason);

// A new code of kCodeLength characters of kCodeAlphabet from the system's random source.
std::string newAccessCode();

// Whether `given` is `stored`, in a time that does not tell where they differ. An empty stored
// code matches nothing.
bool codesMatch(std::string_view given, std::string_view stored);

// The role the code opens; none for a wrong code. Both codes are compared every time.
std::optional<ScreenRole> roleOfCode(std::string_view given, std::string_view displayCode,
                                     std::string_view operatorCode);

// A display screen opens only alarm monitors and tactical monitors; an operator every type.
bool mayOpen(ScreenRole role, std::string_view windowType);

// A display screen only reads ("getState", "ipc_catch_up"); an operator sends every message.
bool maySend(ScreenRole role, std::string_view method);

// After kAllowedFailures wrong codes from one address, that address is refused for kPause
// (counted from the last wrong code). A right code clears its count; an address whose last wrong
// code is kPause ago is forgotten.
class RefusalGate {
public:
    static constexpr int kAllowedFailures = 5;
    static constexpr std::chrono::seconds kPause{60};
    using Clock = std::chrono::steady_clock;

    bool refused(const std::string& address, Clock::time_point now = Clock::now());
    void failed(const std::string& address, Clock::time_point now = Clock::now());
    void succeeded(const std::string& address);
    // Addresses with wrong codes remembered now.
    size_t remembered() const { return failures_.size(); }

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    std::unordered_map<std::string, Failures> failures_;
};

} // namespace feldora::remote
