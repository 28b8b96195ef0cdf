/*
 * Offers the program's windows to other screens on the network and shows how to reach them. Two
 * sources feed the card: the stored settings, and the offer's last known state in shown_, which
 * refresh() fetches from the master on a timer while the card is mapped and expanded. An answer
 * goes through redraw(), which fills the switch, port and codes, then the status and the connected
 * screens, then the browser links and QR codes. Two flags keep these changes from being taken for
 * user input. The request coroutines carry a lifetime watch, as the card may be gone when an
 * answer comes.
 */
#include "features/settings/views/screens_card.h"

#include "core/constants/window_config.h"
#include "core/protocol/messages.h"
#include "core/remote/screen_access.h"
#include "core/remote/screen_frames.h"
#include "features/reports/crew_sheet.h"
#include "features/reports/report_printing.h"
#include "instances/screen_offer.h"
#include "platform/util/text.h"
#include "ui/widgets/widgets.h"

#include <glib.h>
#include <glibmm/main.h>

namespace feldora {

namespace {

// Time between two status requests; a tick is passed over while an earlier request is still open.
constexpr unsigned kPollSeconds = 2;

// Turns Unix seconds into the local time of day, such as 14:05, and gives "?" when GLib can't
// represent the time.
std::string sinceText(long long since) {
    GDateTime* when = g_date_time_new_from_unix_local(since);
    if (!when) {
        return "?";
    }
    gchar* text = g_date_time_format(when, "%H:%M");
    std::string out = text ? text : "?";
    g_free(text);
    g_date_time_unref(when);
    return out;
}

// A missing key and a value that isn't a string both give an empty string, so callers have one
// case for "not known".
std::string textOf(const Value& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// Builds the fixed widgets once, fills them from the settings through redraw() and then leaves
// updates to the timer started when the card is mapped.
ScreensCard::ScreensCard(ScreenContext context)
    : SettingsCard("screens", "video-display-symbolic", "Wandbildschirme im Netzwerk"), context_(context) {
    setSubtitle("Alarm- und Lagemonitor auf anderen Rechnern zeigen");

    auto* offerRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    offerRow->pack_start(*cardText("Fenster im Netzwerk anbieten"), Gtk::PACK_EXPAND_WIDGET);
    offer_.set_name("screen-server");
    setAccessibleName(offer_, "Fenster im Netzwerk anbieten");
    // The signal also fires when redraw() sets the switch. Without the flag, a run offered by
    // --serve would be written to the settings as "on".
    offer_.property_active().signal_changed().connect([this] {
        if (!showingSetting_) {
            context_.store().saveSetting(kScreenServerKey, offer_.get_active() ? "on" : "off").detach();
            refresh();
        }
    });
    offerRow->pack_start(offer_, Gtk::PACK_SHRINK);
    content().pack_start(*offerRow, Gtk::PACK_SHRINK);

    state_.set_name("screen-server-state");
    state_.set_xalign(0);
    state_.set_line_wrap(true);
    content().pack_start(state_, Gtk::PACK_SHRINK);

    content().pack_start(*cardText("Port", "color: #9E9E9E;"), Gtk::PACK_SHRINK);
    port_.set_name("screen-server-port");
    setAccessibleName(port_, "Port");
    port_.set_width_chars(7);
    port_.set_halign(Gtk::ALIGN_START);
    port_.signal_activate().connect([this] { savePort(); });
    content().pack_start(port_, Gtk::PACK_SHRINK);

    for (Gtk::Label* label : {&addresses_, &fingerprint_}) {
        label->set_xalign(0);
        label->set_line_wrap(true);
        label->set_selectable(true);
    }
    addresses_.set_name("screen-addresses");
    content().pack_start(addresses_, Gtk::PACK_SHRINK);

    struct CodeRow {
        Gtk::Label& label;
        const char* name;
        const char* key;
        const char* renewTip;
    };
    for (const CodeRow& row :
         {CodeRow{displayCode_, "screen-code-display", remote::kDisplayCodeKey, "Anzeige-Code erneuern"},
          CodeRow{operatorCode_, "screen-code-operator", remote::kOperatorCodeKey, "Bedien-Code erneuern"}}) {
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        row.label.set_name(row.name);
        row.label.set_xalign(0);
        row.label.set_selectable(true);
        box->pack_start(row.label, Gtk::PACK_EXPAND_WIDGET);
        auto* renewButton = Gtk::manage(new Gtk::Button("Erneuern"));
        renewButton->set_name(std::string("renew-") + row.name);
        renewButton->set_tooltip_text(row.renewTip);
        setAccessibleName(*renewButton, row.renewTip);
        // Copied out of the row, which ends with the loop, while the click handler lives on.
        const char* key = row.key;
        renewButton->signal_clicked().connect([this, key] { renew(key); });
        box->pack_start(*renewButton, Gtk::PACK_SHRINK);
        content().pack_start(*box, Gtk::PACK_SHRINK);
    }
    content().pack_start(fingerprint_, Gtk::PACK_SHRINK);
    fingerprint_.set_name("screen-fingerprint");

    content().pack_start(*cardText("<b>Verbundene Bildschirme</b>"), Gtk::PACK_SHRINK);
    screens_.set_name("connected-screens");
    content().pack_start(screens_, Gtk::PACK_SHRINK);

    // The browser pages: any browser on the network (a TV, a phone) opens them by their address.
    content().pack_start(*cardText("<b>Seiten im Browser</b>"), Gtk::PACK_SHRINK);
    content().pack_start(*cardText("Adresse der Leitstelle in den Links", "color: #9E9E9E;"),
                         Gtk::PACK_SHRINK);
    host_.set_name("page-host");
    setAccessibleName(host_, "Adresse der Leitstelle in den Links");
    host_.set_halign(Gtk::ALIGN_START);
    // showPages() refills this list itself, and the flag keeps those changes from calling it again
    // from within.
    host_.signal_changed().connect([this] {
        if (!fillingChoices_) {
            showPages();
        }
    });
    content().pack_start(host_, Gtk::PACK_SHRINK);
    hostNote_.set_name("page-host-note");
    hostNote_.set_xalign(0);
    hostNote_.set_line_wrap(true);
    content().pack_start(hostNote_, Gtk::PACK_SHRINK);
    struct PageDef {
        PageRow& row;
        const char* name;
        const char* title;
    };
    for (const PageDef& page : {PageDef{alarmPage_, "alarm", "Alarm-Monitor (Anzeige-Code)"},
                                PageDef{situationPage_, "lage", "Lagemonitor (Anzeige-Code)"},
                                PageDef{crewPage_, "fahrzeug", "Statusseite eines Fahrzeugs (Crew-Code)"}}) {
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14));
        box->set_name(std::string("page-") + page.name);
        page.row.code.set_name(std::string("page-qr-") + page.name);
        box->pack_start(page.row.code, Gtk::PACK_SHRINK);
        auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
        texts->pack_start(*cardText(std::string("<b>") + page.title + "</b>"), Gtk::PACK_SHRINK);
        // Comparing addresses picks out the crew row, the one page that depends on a vehicle.
        if (&page.row == &crewPage_) {
            vehicle_.set_name("page-vehicle");
            setAccessibleName(vehicle_, "Fahrzeug der Statusseite");
            vehicle_.set_halign(Gtk::ALIGN_START);
            vehicle_.signal_changed().connect([this] {
                if (!fillingChoices_) {
                    showPages();
                }
            });
            texts->pack_start(vehicle_, Gtk::PACK_SHRINK);
        }
        page.row.address.set_name(std::string("page-address-") + page.name);
        page.row.address.set_xalign(0);
        page.row.address.set_selectable(true);
        page.row.address.set_line_wrap(true);
        // An address has no spaces to break at, so it may wrap between any two characters.
        page.row.address.set_line_wrap_mode(Pango::WRAP_CHAR);
        texts->pack_start(page.row.address, Gtk::PACK_SHRINK);
        box->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
        content().pack_start(*box, Gtk::PACK_SHRINK);
    }
    for (Gtk::Label* label : {&publicKeyPin_, &kioskCommand_, &printState_}) {
        label->set_xalign(0);
        label->set_line_wrap(true);
        label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
        label->set_selectable(true);
    }
    content().pack_start(publicKeyPin_, Gtk::PACK_SHRINK);
    content().pack_start(kioskCommand_, Gtk::PACK_SHRINK);
    publicKeyPin_.set_name("screen-public-key-pin");
    kioskCommand_.set_name("kiosk-command");
    printState_.set_name("crew-sheet-state");
    printSheet_.set_name("print-crew-sheet");
    printSheet_.set_halign(Gtk::ALIGN_START);
    setAccessibleName(printSheet_, "QR-Codes für Fahrzeuge drucken");
    printSheet_.signal_clicked().connect([this] { printCrewSheet().detach(); });
    content().pack_start(printSheet_, Gtk::PACK_SHRINK);
    content().pack_start(printState_, Gtk::PACK_SHRINK);

    redraw();
    // While the card is on the screen, the offer's state is asked for every few seconds.
    signal_map().connect([this] {
        // Asks at once instead of waiting out the first interval, then drops any earlier timer so
        // that mapping again doesn't leave two running.
        refresh();
        poll_.disconnect();
        poll_ = Glib::signal_timeout().connect_seconds(
            [this] {
                // A folded card keeps its timer but sends nothing; returning true keeps the timer
                // going.
                if (isExpanded()) {
                    refresh();
                }
                return true;
            },
            kPollSeconds);
    });
    signal_unmap().connect([this] { poll_.disconnect(); });
}

ScreensCard::~ScreensCard() {
    // The timer's callback holds a plain pointer to the card and must not run after it is gone.
    poll_.disconnect();
}

// Brings the whole card in line with the settings and the last status. It runs after each answer
// to refresh(), so it must not disturb what the user is doing.
void ScreensCard::redraw() {
    const auto settings = context_.store().getSettings();
    auto setting = [&](const char* key) {
        auto it = settings.find(key);
        return it == settings.end() ? std::string() : it->second;
    };
    showingSetting_ = true;
    // Switched on by the setting or, for this run, by --serve (the offer's state says so).
    offer_.set_active(setting(kScreenServerKey) == "on" ||
                      (shown_.is_object() && shown_.value("enabled", false)));
    showingSetting_ = false;
    // Text being typed would otherwise be overwritten by the next poll.
    if (!port_.has_focus()) {
        // While the offer is on, the port it listens on (--serve may name another than the setting).
        const int inUse = shown_.is_object() && shown_.value("enabled", false) ? shown_.value("port", 0) : 0;
        const std::string port = setting(kScreenPortKey);
        // Port in use first, then the stored one, then the default: with 8080 stored and 9000 in
        // use the field shows 9000.
        port_.set_text(inUse > 0      ? std::to_string(inUse)
                       : port.empty() ? std::to_string(remote::kDefaultPort)
                                      : port);
    }
    // A screen on another computer is not shown the codes.
    const std::string display = setting(remote::kDisplayCodeKey);
    const std::string operating = setting(remote::kOperatorCodeKey);
    displayCode_.set_markup("Anzeige-Code (Alarm- und Lagemonitor): <b><tt>" +
                            markupEscaped(display.empty() ? "—" : display) + "</tt></b>");
    operatorCode_.set_markup("Bedien-Code (alle Fenster): <b><tt>" +
                             markupEscaped(operating.empty() ? "—" : operating) + "</tt></b>");
    // shown_ stays null until the first answer, and showStatus() needs an object.
    if (!shown_.is_null()) {
        showStatus(shown_);
    }
    showPages();
}

// Picks the port for the links in the same order as the port field. atoi() gives 0 for an empty or
// non-numeric setting, which then leads to the default.
int ScreensCard::pagesPort() const {
    if (shown_.is_object() && shown_.value("enabled", false) && shown_.value("port", 0) > 0) {
        return shown_.value("port", 0);
    }
    const auto settings = context_.store().getSettings();
    auto it = settings.find(kScreenPortKey);
    const int stored = it == settings.end() ? 0 : std::atoi(it->second.c_str());
    return stored > 0 ? stored : remote::kDefaultPort;
}

// Updates the choices of host and vehicle, then derives the links, QR codes, pin, kiosk command
// and print button from what is selected. Runs on each redraw() and when the user picks another
// entry.
void ScreensCard::showPages() {
    const auto settings = context_.store().getSettings();
    auto setting = [&](const std::string& key) {
        auto it = settings.find(key);
        return it == settings.end() ? std::string() : it->second;
    };
    // Emptying, filling and selecting below emit the changed signal, whose handlers would call
    // this method again in mid-update.
    fillingChoices_ = true;
    // The hosts: this computer's addresses on its networks, then its name (which only a network
    // with its own name service resolves).
    std::vector<std::pair<std::string, std::string>> hosts;
    if (shown_.is_object()) {
        if (auto it = shown_.find("addresses"); it != shown_.end() && it->is_array()) {
            for (const Value& a : *it) {
                if (a.is_string()) {
                    hosts.emplace_back(a.get<std::string>(),
                                       a.get<std::string>() + " (IP-Adresse im Netzwerk)");
                }
            }
        }
        if (const std::string name = textOf(shown_, "hostname"); !name.empty()) {
            hosts.emplace_back(name, name + " (Rechnername)");
        }
    }
    std::vector<std::string> hostIds;
    for (const auto& h : hosts) {
        hostIds.push_back(h.first);
    }
    // The list is refilled when its ids differ from the last time, not on each poll, which would
    // disturb an open drop-down.
    if (hostIds != shownHosts_) {
        // Read before remove_all(), which clears the selection, so that the user's choice can be
        // restored if it is still offered; otherwise the first entry is taken.
        const std::string chosen = host_.get_active_id();
        shownHosts_ = hostIds;
        host_.remove_all();
        for (const auto& [id, text] : hosts) {
            host_.append(id, text);
        }
        if (chosen.empty() || !host_.set_active_id(chosen)) {
            host_.set_active(0);
        }
    }
    // The vehicles, by call sign.
    std::vector<Unit> units = context_.store().units();
    // Compared in lower case, so "b 1" comes between "A 1" and "C 1"; vehicles with equal call
    // signs keep the store's order.
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
        return lowerCase(a.callsign()) < lowerCase(b.callsign());
    });
    std::vector<std::string> unitIds;
    for (const Unit& u : units) {
        // The call sign is part of the key so that renaming a vehicle refills the list too: if the
        // vehicle with id 7 goes from "A" to "B", its id is the same but its key is not.
        unitIds.push_back(u.id() + '\n' + u.callsign());
    }
    if (unitIds != shownUnits_) {
        const std::string chosen = vehicle_.get_active_id();
        shownUnits_ = unitIds;
        vehicle_.remove_all();
        for (const Unit& u : units) {
            vehicle_.append(u.id(), u.callsign());
        }
        if (chosen.empty() || !vehicle_.set_active_id(chosen)) {
            vehicle_.set_active(0);
        }
    }
    fillingChoices_ = false;

    const std::string host = host_.get_active_id();
    const int port = pagesPort();
    const bool byName = !host.empty() && shown_.is_object() && host == textOf(shown_, "hostname");
    if (host.empty()) {
        hostNote_.set_text("Die Adressen dieses Rechners kommen, sobald die Leitstelle antwortet.");
    } else if (byName) {
        hostNote_.set_text(
            "Die Links nennen den Rechnernamen: nur Geräte in einem Netz, das ihn kennt, finden "
            "die Leitstelle darunter.");
    } else {
        hostNote_.set_text("Die Links nennen die IP-Adresse dieses Rechners im Netzwerk.");
    }
    const std::string display = setting(remote::kDisplayCodeKey);
    const std::string vehicle = vehicle_.get_active_id();
    const std::string crew = vehicle.empty() ? std::string() : setting(remote::crewCodeKey(vehicle));
    struct Shown {
        PageRow& row;
        const char* path;
        const std::string& code;
        const char* missing;
    };
    for (const Shown& page :
         {Shown{alarmPage_, remote::kAlarmPagePath, display, "Noch kein Anzeige-Code."},
          Shown{situationPage_, remote::kSituationPagePath, display, "Noch kein Anzeige-Code."},
          Shown{crewPage_, remote::kCrewPagePath, crew,
                units.empty() ? "Keine Fahrzeuge angelegt."
                              : "Dieses Fahrzeug hat noch keinen Crew-Code."}}) {
        // A link needs both a host and a code. If either is missing, the address stays empty and
        // the QR code is emptied and hidden.
        const std::string address = host.empty() || page.code.empty()
                                        ? std::string()
                                        : remote::pageAddress(host, port, page.path, page.code);
        page.row.address.set_text(address.empty() ? page.missing : address);
        page.row.code.setText(address);
        page.row.code.set_visible(!address.empty());
    }
    const std::string pin = shown_.is_object() ? textOf(shown_, "publicKeyPin") : std::string();
    publicKeyPin_.set_text("Schlüssel-Pin für Kiosk-Browser (SHA-256 des öffentlichen Schlüssels, base64): " +
                           (pin.empty() ? std::string("—") : pin));
    // Reads back the link the loop has just put into the alarm page's QR widget, so this must come
    // after the loop.
    const std::string alarm = alarmPage_.code.text();
    // The command needs the key pin and the alarm link; while either is missing a hint stands in
    // its place.
    kioskCommand_.set_text(pin.empty() || alarm.empty()
                               ? std::string("Startbefehl für einen Kiosk-Browser: sobald die Fenster im "
                                             "Netzwerk angeboten werden.")
                               : "Startbefehl für einen Kiosk-Browser (Alarm-Monitor): chromium --kiosk "
                                 "--autoplay-policy=no-user-gesture-required "
                                 "--ignore-certificate-errors-spki-list=" +
                                     pin + " '" + alarm + "'");
    // The crews' sheet needs the codes, which only the master's own computer knows.
    const bool here = context_.database().isOpen();
    printSheet_.set_sensitive(here && !units.empty() && !host.empty());
    // The reasons are checked in order: on a computer without the open database that one is named
    // even when there are no vehicles either.
    printSheet_.set_tooltip_text(!here ? "Nur am Rechner der Leitstelle"
                                 : units.empty()
                                     ? "Keine Fahrzeuge angelegt."
                                     : "Je Fahrzeug eine Seite mit QR-Code, Adresse und Crew-Code");
}

// Gives vehicles without a crew code a new one, then prints the crew sheet. Units, host, port and
// fingerprint are read before the first co_await, so a status arriving meanwhile can't mix two
// states on the paper.
Task<void> ScreensCard::printCrewSheet() {
    auto watch = alive_.watch();
    const std::vector<Unit> units = context_.store().units();
    const std::string host = host_.get_active_id();
    const int port = pagesPort();
    const std::string fingerprint = shown_.is_object() ? textOf(shown_, "fingerprint") : std::string();
    auto settings = context_.store().getSettings();
    // Vehicles without a code get theirs now.
    const auto made = missingCrewCodes(units, settings);
    try {
        for (const auto& [key, code] : made) {
            co_await context_.store().saveSetting(key, code);
            // The local copy is updated as well, because crewPages() below reads the codes from it
            // rather than from the store.
            settings[key] = code;
        }
    } catch (const std::exception& e) {
        if (watch) {
            printState_.set_text("Die Crew-Codes können nicht gespeichert werden: " + std::string(e.what()));
        }
        co_return;
    }
    if (!watch) {
        co_return;
    }
    // Shared by the drawing callbacks and the closing message, as printing can go on after this
    // card is gone.
    auto sheet = std::make_shared<CrewSheet>(crewPages(units, settings, host, port), fingerprint);
    PrintedPages pages;
    pages.title = CrewSheet::kTitle;
    // There is nothing to lay out in steps here, so the first call already reports the layout as
    // done.
    pages.layoutStep = [](const Cairo::RefPtr<Cairo::Context>&) {
        return true;
    };
    pages.pageCount = [sheet] {
        return sheet->pageCount();
    };
    pages.drawPage = [sheet](const Cairo::RefPtr<Cairo::Context>& cr, int page) {
        sheet->drawPage(cr, page);
    };
    printState_.set_text("");
    const bool printed = co_await printPages(context_.window, std::move(pages));
    if (watch) {
        // A cancelled and a failed run both give false and leave the line empty.
        printState_.set_text(printed ? std::to_string(sheet->pageCount()) + " Seite(n) gedruckt." : "");
    }
}

// Asks the master for the offer's state. asking_ allows one request at a time, so calls made
// meanwhile do nothing and a slow answer can't pile up requests.
void ScreensCard::refresh() {
    if (asking_) {
        return;
    }
    asking_ = true;
    // Everything is passed as parameters, which are kept in the coroutine's frame. Captures would
    // live in the temporary lambda object, which is gone after this statement while the coroutine
    // may still be waiting.
    [](ScreensCard* self, WindowChannel channel, LifetimeWatch watch) -> Task<void> {
        Value status;
        try {
            Task<Value> asked = channel.invokeMethod(0, msg::screenStatus, Value::object());
            status = co_await asked;
        } catch (const std::exception& e) {
            // A failed call is turned into a status of its own, so the error reaches the state
            // line by the usual path.
            status =
                Value{{"enabled", false}, {"error", std::string("Leitstelle antwortet nicht: ") + e.what()}};
        }
        // Checked before self is used: the card may have been destroyed during the call.
        if (!watch) {
            co_return;
        }
        self->asking_ = false;
        // value() throws on JSON that isn't an object, so any other answer is replaced by "not
        // enabled".
        if (!status.is_object()) {
            status = Value{{"enabled", false}};
        }
        self->shown_ = status;
        self->redraw();
    }(this, context_.channel(), alive_.watch())
                                                                             .detach();
}

// Shows one status object. The first match decides the state line: enabled, starting, an error,
// else off; an error sent along with enabled true is not shown.
void ScreensCard::showStatus(const Value& status) {
    const bool enabled = status.value("enabled", false);
    const std::string error = textOf(status, "error");
    std::string state;
    if (enabled) {
        state = "Angeboten an Port " + std::to_string(status.value("port", 0));
    } else if (status.value("starting", false)) {
        state = "Wird gestartet …";
    } else if (!error.empty()) {
        state = "Nicht möglich: " + error;
    } else {
        state = "Aus";
    }
    state_.set_text(state);
    std::string addresses;
    if (auto it = status.find("addresses"); it != status.end() && it->is_array()) {
        for (const Value& a : *it) {
            if (a.is_string()) {
                addresses += (addresses.empty() ? "" : ", ") + a.get<std::string>();
            }
        }
    }
    addresses_.set_text("Adressen dieses Rechners: " + (addresses.empty() ? std::string("—") : addresses));
    const std::string fingerprint = textOf(status, "fingerprint");
    fingerprint_.set_text("Fingerabdruck des Zertifikats: " +
                          (fingerprint.empty() ? std::string("—") : fingerprint));

    const Value none = Value::array();
    auto list = status.find("screens");
    const Value& screens = list != status.end() && list->is_array() ? *list : none;
    // The rows are made again only when the screens changed (not under the pointer every poll).
    if (screens == shownScreens_) {
        return;
    }
    shownScreens_ = screens;
    deleteAllChildren(screens_);
    if (screens.empty()) {
        auto* empty = Gtk::manage(new Gtk::Label("Keine"));
        empty->set_name("no-screens");
        empty->set_xalign(0);
        screens_.pack_start(*empty, Gtk::PACK_SHRINK);
    }
    for (const Value& screen : screens) {
        if (!screen.is_object()) {
            continue;
        }
        const int window = screen.value("window", 0);
        const std::string address = textOf(screen, "address");
        const std::string text = address + " – " + WindowConfig::getTitleForType(textOf(screen, "type")) +
                                 " – seit " + sinceText(screen.value("since", 0LL)) + " (" +
                                 textOf(screen, "role") + ")";
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        row->set_name("connected-screen");
        setAccessibleName(*row, text);
        auto* label = Gtk::manage(new Gtk::Label(text));
        label->set_xalign(0);
        row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
        auto* drop = Gtk::manage(new Gtk::Button("Trennen"));
        drop->set_tooltip_text("Bildschirm " + address + " trennen");
        setAccessibleName(*drop, "Bildschirm " + address + " trennen");
        // The window number is copied into the handler, since the screen entry belongs to a status
        // that will be replaced.
        drop->signal_clicked().connect([this, window] {
            // As in refresh(), parameters instead of captures keep the values alive across the
            // wait. The state is asked for again whether or not the call succeeded.
            [](ScreensCard* self, WindowChannel channel, int window, LifetimeWatch watch) -> Task<void> {
                try {
                    Task<Value> sent =
                        channel.invokeMethod(0, msg::disconnectScreen, Value{{"window", window}});
                    co_await sent;
                } catch (...) {
                    // the list below says what is connected now
                }
                if (watch) {
                    self->refresh();
                }
            }(this, context_.channel(), window, alive_.watch())
                                                                                                 .detach();
        });
        row->pack_start(*drop, Gtk::PACK_SHRINK);
        screens_.pack_start(*row, Gtk::PACK_SHRINK);
    }
    screens_.show_all();
}

// Stores a new code under the key; the label follows when redraw() next reads the settings.
void ScreensCard::renew(const char* key) {
    // The master disconnects the screens that used the old code.
    context_.store().saveSetting(key, remote::newAccessCode()).detach();
}

// Accepts 1 to 65535 and stores the number without leading zeros: "00080" is stored as "80". Text
// that isn't a number becomes 0 and is refused by the same range check.
void ScreensCard::savePort() {
    const std::string text = port_.get_text();
    // At most five digits keep stoi() well within int: "99999" converts and then fails the range
    // check, "123456" is not converted at all.
    const bool digits =
        !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    const int port = digits ? std::stoi(text) : 0;
    if (port < 1 || port > 65535) {
        state_.set_text("Ungültiger Port: " + text + " (1–65535)");
        return;
    }
    context_.store().saveSetting(kScreenPortKey, std::to_string(port)).detach();
    refresh();
}

} // namespace feldora
