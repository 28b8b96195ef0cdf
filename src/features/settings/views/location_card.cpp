/*
 * Edits the home address and turns it into stored coordinates. Enter in the field and the button
 * both start _triggerGeocoding, which stores the address, looks it up, stores latitude and
 * longitude, reloads the database and calls redraw. The coroutine may outlive the card, so it
 * checks a watch on alive_ after its waits before it touches members again. lookups_ counts the
 * runs in progress and decides when the card stops being busy.
 */
#include "features/settings/views/location_card.h"

#include "core/services/geocoder.h"
#include "platform/util/log.h"
#include "platform/util/text.h"
#include "ui/theme/colours.h"
#include "ui/widgets/message_page.h"
#include "ui/widgets/widgets.h"

namespace feldora {

namespace {
// A setting of the lookup that was not stored (the window's red bar has said why).
struct WriteNotStored {};
} // namespace

LocationCard::LocationCard(ScreenContext context)
    : SettingsCard("location", "feldora-map-symbolic", "Standort & Wetter-Zentrale"), context_(context) {
    setSubtitle("Heimatadresse und Koordinaten für Wetterdaten");
    Gtk::Box& box = content();
    box.pack_start(
        *cardText("Hinterlege hier die Adresse deiner Hauptwache oder des Bereitstellungsraums für den "
                  "BF-Tag.",
                  "color: #9E9E9E;"),
        Gtk::PACK_SHRINK);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    address_.set_name("home-address");
    address_.set_placeholder_text("Heimatadresse (z.B. Markt 1, Quedlinburg)");
    setAccessibleName(address_, "Heimatadresse (z.B. Markt 1, Quedlinburg)");
    // The address is filled in here and not in redraw, so a redraw does not overwrite what the
    // user is typing. The coordinate labels get their text from redraw.
    auto settings = context_.store().getSettings();
    if (auto it = settings.find("home_address"); it != settings.end()) {
        address_.set_text(it->second);
    }
    address_.signal_activate().connect([this] { _triggerGeocoding().detach(); });
    row->pack_start(address_, Gtk::PACK_EXPAND_WIDGET);
    saveAddress_ = Gtk::manage(new Gtk::Button("Speichern"));
    saveAddress_->set_name("save-address");
    saveAddress_->set_image_from_icon_name("feldora-save-symbolic", Gtk::ICON_SIZE_BUTTON);
    saveAddress_->set_always_show_image(true);
    saveAddress_->signal_clicked().connect([this] { _triggerGeocoding().detach(); });
    row->pack_start(*saveAddress_, Gtk::PACK_SHRINK);
    box.pack_start(*row, Gtk::PACK_SHRINK);
    auto* coordinates = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 24));
    coordinates->set_name("coordinates");
    addWidgetCss(*coordinates,
                 "box { background-color: rgba(128,128,128,0.12); border-radius: 6px; padding: 10px; }");
    latitude_.set_name("home-lat");
    longitude_.set_name("home-lon");
    coordinates->pack_start(latitude_, Gtk::PACK_SHRINK);
    coordinates->pack_start(longitude_, Gtk::PACK_SHRINK);
    box.pack_start(*coordinates, Gtk::PACK_SHRINK);
}

void LocationCard::redraw() {
    auto settings = context_.store().getSettings();
    // A coordinate that was never stored is shown as "-", giving "Breitengrad (Lat): -".
    auto value = [&](const char* key) {
        auto it = settings.find(key);
        return it == settings.end() ? std::string("-") : it->second;
    };
    latitude_.set_text("Breitengrad (Lat): " + value("home_lat"));
    longitude_.set_text("Längengrad (Lon): " + value("home_lon"));
}

// Runs one lookup from start to end. Blank input ends it before anything changes. Failures are
// turned into a message or a log line, so that the steps at the end still run: reload, message,
// release of the button, redraw.
Task<void> LocationCard::_triggerGeocoding() {
    // Taken before the first wait, while the card surely exists.
    auto watch = alive_.watch();
    const std::string address = trimmed(address_.get_text());
    if (address.empty()) {
        co_return;
    }
    // Enter can start a further run while the button is disabled. With two runs the count is 2;
    // the first to finish leaves 1 and the card stays busy, the second reaches 0 and releases it.
    ++lookups_;
    saveAddress_->set_sensitive(false);
    setBusy(true);
    IncidentProvider& store = context_.store();
    const InstanceServices& services = context_.instance.services();
    std::optional<std::string> message;
    // Carries the failed save out of its handler to the try block below, where it takes the same
    // way out as a failed save of the coordinates.
    bool stored = true;
    try {
        co_await store.saveSetting("home_address", address);
    } catch (...) {
        stored = false; // the window's red bar says why; no lookup for an address not stored
    }
    if (!watch) {
        co_return;
    }
    try {
        // Throwing skips the lookup but not the common steps after the handlers, which a plain
        // co_return would leave out, with the button still disabled.
        if (!stored) {
            throw WriteNotStored();
        }
        if (!services.web) {
            // Ends in the last handler below, which logs the error and shows the general message.
            throw std::runtime_error("Kein Web-Zugang in diesem Fenster");
        }
        HomeLookup found = co_await lookUpHomeAddress(*services.web, services.urls, address, &requests_);
        if (!watch) {
            co_return;
        }
        if (found.kind == HomeLookup::Kind::found) {
            // The inner try turns a failed save into WriteNotStored; otherwise the outer handlers
            // would report it as a connection error.
            try {
                co_await store.saveSetting("home_lat", found.latitude);
                co_await store.saveSetting("home_lon", found.longitude);
            } catch (...) {
                throw WriteNotStored();
            }
            message = "Standort erfolgreich gespeichert und geocodiert.";
        } else if (found.kind == HomeLookup::Kind::notFound) {
            // The address is already stored at this point; no coordinates are written for it.
            message = "Adresse konnte nicht geocodiert werden.";
        }
    } catch (const WriteNotStored&) {
        // told by the window's red bar, which no other message covers
    } catch (const WebError& e) {
        // The screen says what happened in German; the detail (libsoup's words) goes to the log.
        if (e.kind() != WebError::Kind::cancelled) {
            logLine(std::string("[Einstellungen] Fehler bei der Verbindung zum Geocoding-Dienst: ") +
                    e.what());
            message = std::string("Fehler bei der Verbindung zum Geocoding-Dienst: ") +
                      (e.kind() == WebError::Kind::timeout ? "keine Antwort in der erwarteten Zeit."
                                                           : "keine Verbindung.");
        }
    } catch (...) {
        logLine("[Einstellungen] Fehler bei der Verbindung zum Geocoding-Dienst: " + currentErrorText());
        message = "Fehler bei der Verbindung zum Geocoding-Dienst: unerwartete Antwort.";
    }
    if (!watch) {
        co_return;
    }
    // This window's copy of the settings follows its own saves at once.
    co_await context_.database().reload();
    if (!watch) {
        co_return;
    }
    // Empty after a cancelled request and after a failed save, which is reported elsewhere.
    if (message) {
        context_.pages.showMessage(*message, 4000);
    }
    if (--lookups_ == 0) {
        saveAddress_->set_sensitive(true);
        setBusy(false);
    }
    // Comes after the reload, so that the labels show the coordinates just stored.
    redraw();
}

} // namespace feldora
