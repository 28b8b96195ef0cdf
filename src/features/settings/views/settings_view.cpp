#include "features/settings/views/settings_view.h"

#include "core/constants/window_config.h"
#include "core/protocol/messages.h"
#include "core/rules/master_data_rules.h"
#include "features/units/views/unit_management_view.h"
#include "platform/util/log.h"
#include "platform/util/text.h"
#include "platform/util/uuid.h"
#include "ui/asset_paths.h"
#include "ui/theme/colours.h"
#include "ui/widgets/message_page.h"

#include <gdkmm/pixbuf.h>
#include <giomm/appinfo.h>
#include <glibmm/fileutils.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/expander.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/linkbutton.h>
#include <gtkmm/separator.h>
#include <gtkmm/textview.h>

#ifndef FELDORA_VERSION
#define FELDORA_VERSION ""
#endif
#ifndef FELDORA_BUILD_NUMBER
#define FELDORA_BUILD_NUMBER "0"
#endif

namespace feldora {

namespace {

constexpr const char* kCardTarget = "application/x-feldora-settings-card";

Gtk::Label* text(const std::string& markup, const std::string& css = "") {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_markup(markup);
    label->set_line_wrap(true);
    label->set_xalign(0);
    if (!css.empty()) {
        addWidgetCss(*label, "label { " + css + " }");
    }
    return label;
}

std::string esc(const std::string& s) {
    return Glib::Markup::escape_text(s);
}

// The program's libraries with their licences, read from what Debian installs, else from ours.
struct Library {
    const char* name;
    const char* licence;
    const char* package; // /usr/share/doc/<package>/copyright
    const char* commonLicence;
    const char* ourText; // assets/licences/<file>
};
const Library kLibraries[] = {
    {"GTK 3 / gtkmm 3", "LGPL-2.1-or-later", "libgtkmm-3.0-1v5", "LGPL-2.1", nullptr},
    {"GLib / glibmm", "LGPL-2.1-or-later", "libglib2.0-0", "LGPL-2.1", nullptr},
    {"SQLite 3", "Public Domain", "libsqlite3-0", nullptr, nullptr},
    {"libsoup 3", "LGPL-2.0-or-later", "libsoup-3.0-0", "LGPL-2", nullptr},
    {"GStreamer", "LGPL-2.1-or-later", "libgstreamer1.0-0", "LGPL-2.1", nullptr},
    {"nlohmann-json", "MIT", "nlohmann-json3-dev", nullptr, nullptr},
    {"eSpeak NG (Sprachausgabe-Ersatz)", "GPL-3.0-or-later", "espeak-ng", "GPL-3", nullptr},
    {"Kartendaten OpenStreetMap", "ODbL 1.0", nullptr, nullptr, "openstreetmap.txt"},
    {"Kartenkacheln CARTO Voyager", "Namensnennung", nullptr, nullptr, "carto.txt"},
    {"Regenradar RainViewer", "Namensnennung", nullptr, nullptr, "rainviewer.txt"},
};

std::string licenceText(const Library& library) {
    for (std::string path :
         {library.package ? std::string("/usr/share/doc/") + library.package + "/copyright" : std::string(),
          library.commonLicence ? std::string("/usr/share/common-licenses/") + library.commonLicence
                                : std::string(),
          library.ourText ? assetDirectory() + "/licences/" + library.ourText : std::string()}) {
        if (!path.empty() && Glib::file_test(path, Glib::FILE_TEST_IS_REGULAR)) {
            try {
                return Glib::file_get_contents(path);
            } catch (const Glib::Error&) {
            }
        }
    }
    return std::string("Lizenz: ") + library.licence;
}

} // namespace

// ---- the card widget ---------------------------------------------------------------------------

SettingsCard::SettingsCard(std::string id, const std::string& iconName, const std::string& title)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), id_(std::move(id)) {
    set_name("settings-card-" + id_);
    get_style_context()->add_class("card");
    setAccessibleName(*this, title);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    row->set_border_width(12);
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    title_.set_markup("<b>" + esc(title) + "</b>");
    title_.set_xalign(0);
    subtitle_.set_xalign(0);
    subtitle_.get_style_context()->add_class("muted");
    subtitle_.set_name("card-subtitle");
    texts->pack_start(title_, Gtk::PACK_SHRINK);
    texts->pack_start(subtitle_, Gtk::PACK_SHRINK);
    row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    row->pack_start(spinner_, Gtk::PACK_SHRINK);
    arrow_.set_text("▾");
    row->pack_start(arrow_, Gtk::PACK_SHRINK);
    header_.add(*row);
    header_.set_tooltip_text(title + " (Klick: auf- und zuklappen, ziehen: verschieben)");
    header_.signal_button_release_event().connect([this](GdkEventButton* e) {
        if (e->button == 1) {
            setExpanded(!isExpanded());
        }
        return false;
    });
    pack_start(header_, Gtk::PACK_SHRINK);
    content_.set_border_width(14);
    revealer_.add(content_);
    revealer_.set_reveal_child(false);
    pack_start(revealer_, Gtk::PACK_SHRINK);
    show_all();
    spinner_.hide();
    spinner_.set_no_show_all(true);
}

void SettingsCard::setBusy(bool busy) {
    spinner_.set_visible(busy);
    arrow_.set_visible(!busy);
    if (busy) {
        spinner_.start();
    } else {
        spinner_.stop();
    }
}

void SettingsCard::setExpanded(bool expanded) {
    revealer_.set_reveal_child(expanded);
    arrow_.set_text(expanded ? "▴" : "▾");
}

// ---- the screen ----------------------------------------------------------------------------------

SettingsView::SettingsView(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context) {
    set_name("settings-view");
    get_style_context()->add_class("page");
    header_.setTitle(WindowConfig::getTitleForType(std::string(WindowType::settings)));
    pack_start(header_, Gtk::PACK_SHRINK);
    loading_.set_name("settings-loading");
    loading_.set_size_request(48, 48);
    loading_.set_halign(Gtk::ALIGN_CENTER);
    loading_.set_valign(Gtk::ALIGN_CENTER);
    loading_.start();
    stack_.add(loading_, "loading");
    column_.set_border_width(16);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
    stack_.add(scroller_, "cards");
    pack_start(stack_, Gtk::PACK_EXPAND_WIDGET);

    const std::vector<std::pair<const char*, const char*>> icons = {
        {"about", "dialog-information-symbolic"}, {"location", "feldora-map-symbolic"},
        {"master_data", "feldora-list-symbolic"}, {"radio", "feldora-antenna-symbolic"},
        {"loops", "feldora-alarm-symbolic"},      {"alarm", "feldora-settings-symbolic"}};
    const std::map<std::string, std::string> titles = {
        {"about", "Über die App & Info"}, {"location", "Standort & Wetter-Zentrale"},
        {"master_data", "Stammdaten"},    {"radio", "Funkkanäle"},
        {"loops", "Alarmschleifen"},      {"alarm", "Hardware-Alarmierung"}};
    std::vector<Gtk::TargetEntry> targets = {Gtk::TargetEntry(kCardTarget, Gtk::TARGET_SAME_APP)};
    for (auto [id, icon] : icons) {
        auto card = std::make_unique<SettingsCard>(id, icon, titles.at(id));
        // Dragging a card's header onto another card puts it in that card's place.
        card->header().drag_source_set(targets, Gdk::BUTTON1_MASK, Gdk::ACTION_MOVE);
        card->header().signal_drag_data_get().connect(
            [cardId = std::string(id)](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint,
                                       guint) { data.set(kCardTarget, cardId); });
        card->drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_MOVE);
        card->signal_drag_data_received().connect(
            [this, target = std::string(id)](const Glib::RefPtr<Gdk::DragContext>& drag, int, int,
                                             const Gtk::SelectionData& data, guint, guint time) {
                const std::string moved = data.get_data_as_string();
                auto at = std::find(order_.begin(), order_.end(), target);
                if (at != order_.end()) {
                    moveCard(moved, size_t(at - order_.begin()));
                }
                drag->drag_finish(true, false, time);
            });
        cards_.emplace(id, std::move(card));
    }
    buildAbout(*cards_.at("about"));
    buildLocation(*cards_.at("location"));
    buildMasterData(*cards_.at("master_data"));
    buildRadio(*cards_.at("radio"));
    buildLoops(*cards_.at("loops"));
    buildAlarm(*cards_.at("alarm"));
    show_all();
    stack_.set_visible_child("loading");
    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    redraw();
    // The order is read once the page has drawn its first frame.
    afterFirstFrame(*this, alive_.watch(), [this] { _loadCardOrder(); });
}

SettingsView::~SettingsView() {
    storeConnection_.disconnect();
}

SettingsCard* SettingsView::card(const std::string& id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second.get();
}

void SettingsView::_loadCardOrder() {
    auto settings = context_.store().getSettings();
    auto it = settings.find("settings_card_order");
    order_ =
        feldora::_loadCardOrder(it == settings.end() ? std::nullopt : std::optional<std::string>(it->second));
    placeCards();
    stack_.set_visible_child("cards");
}

void SettingsView::placeCards() {
    for (Gtk::Widget* child : column_.get_children()) {
        column_.remove(*child);
    }
    for (const std::string& id : order_) {
        column_.pack_start(*cards_.at(id), Gtk::PACK_SHRINK);
        cards_.at(id)->show_all(); // their content was built after the card was shown
    }
}

void SettingsView::moveCard(const std::string& id, size_t to) {
    order_ = movedCard(order_, id, to);
    placeCards();
    // Not awaited, no message.
    saveSetting("settings_card_order", cardOrderText(order_));
}

void SettingsView::saveSetting(const std::string& key, const std::string& value) {
    context_.store().saveSetting(key, value).detach();
}

void SettingsView::redraw() {
    redrawRadio();
    redrawLoops();
    redrawCoordinates();
}

// ---- about -------------------------------------------------------------------------------------

Gtk::Widget* SettingsView::link(const std::string& label, const std::string& url) {
    auto* button = Gtk::manage(new Gtk::Button(label));
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_name("link");
    button->set_tooltip_text(url);
    addWidgetCss(*button,
                 "button { color: #42A5F5; padding: 0; } button label { text-decoration: underline; }");
    button->signal_clicked().connect([this, url] { _launchExternalUrl(url).detach(); });
    return button;
}

Task<void> SettingsView::_launchExternalUrl(std::string url) {
    Value argument = Value::object();
    argument["url"] = url;
    try {
        co_await context_.channel().invokeMethod(0, msg::openBrowserUrl, std::move(argument));
        co_return;
    } catch (...) {
        // The master could not be asked: open it here when the desktop can.
    }
    try {
        Gio::AppInfo::launch_default_for_uri(url);
    } catch (const Glib::Error&) {
    }
}

void SettingsView::buildAbout(SettingsCard& card) {
    card.setSubtitle("Version, Lizenzen, Datenschutz und Rechtliches");
    Gtk::Box& box = card.content();
    const ServiceUrls& urls = context_.instance.services().urls;
    auto* logo = Gtk::manage(new Gtk::Image());
    try {
        auto pixbuf =
            Gdk::Pixbuf::create_from_file(assetDirectory() + "/images/logo_sirondel.png", -1, 80, true);
        logo->set(pixbuf);
    } catch (const Glib::Error&) {
        logo->set_from_icon_name("feldora-shield-symbolic", Gtk::ICON_SIZE_DIALOG);
        logo->set_pixel_size(80);
        logo->override_color(toRgba(0xFFB0B0B0));
    }
    box.pack_start(*logo, Gtk::PACK_SHRINK);
    auto* product = text("<span size='large' weight='bold'>Feldora - Die Leitstellensoftware \nfür den "
                         "Berufsfeuerwehrtag Deiner Jugendfeuerwehr</span>");
    product->set_justify(Gtk::JUSTIFY_CENTER);
    product->set_xalign(0.5);
    box.pack_start(*product, Gtk::PACK_SHRINK);
    auto* version =
        text("Version: " + esc(versionText(FELDORA_VERSION, FELDORA_BUILD_NUMBER)), "color: #B0B0B0;");
    version->set_name("version");
    version->set_xalign(0.5);
    box.pack_start(*version, Gtk::PACK_SHRINK);
    auto* credits = text("<span weight='500'>Entwickelt für Jugendfeuerwehren, die einen Tag lang Leitstelle "
                         "spielen.\nMit Dank an alle Ausbilderinnen und Ausbilder.</span>");
    credits->set_xalign(0.5);
    credits->set_justify(Gtk::JUSTIFY_CENTER);
    box.pack_start(*credits, Gtk::PACK_SHRINK);
    auto* maker = text("Ein Projekt der Sirondel", "color: #B0B0B0;");
    maker->set_xalign(0.5);
    box.pack_start(*maker, Gtk::PACK_SHRINK);
    box.pack_start(*link(urls.makerText, urls.makerUrl), Gtk::PACK_SHRINK);
    box.pack_start(*text("<b>Integrierte Audio-Komponenten:</b>"), Gtk::PACK_SHRINK);
    auto* engine = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    engine->pack_start(*text("Sprech-Engine: Piper TTS (MIT) - "), Gtk::PACK_SHRINK);
    engine->pack_start(*link("GitHub", urls.speechEngineUrl), Gtk::PACK_SHRINK);
    box.pack_start(*engine, Gtk::PACK_SHRINK);
    auto* voice = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    voice->pack_start(*text("Stimme: Nordwind-Voice (CC0) - "), Gtk::PACK_SHRINK);
    voice->pack_start(*link("Webseite", urls.voiceUrl), Gtk::PACK_SHRINK);
    box.pack_start(*voice, Gtk::PACK_SHRINK);
    auto* disclaimer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    disclaimer->set_name("disclaimer");
    addWidgetCss(*disclaimer, "box { background-color: " + cssColour(0xFFE74C3C, 0.1) +
                                  "; border: 1px solid " + cssColour(0xFFE74C3C, 0.5) +
                                  "; border-radius: 8px; padding: 10px; }");
    auto* warning = Gtk::manage(new Gtk::Image());
    warning->set_from_icon_name("feldora-warning-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    warning->override_color(toRgba(0xFFE74C3C));
    disclaimer->pack_start(*warning, Gtk::PACK_SHRINK);
    disclaimer->pack_start(*text("Haftungsausschluss: Diese Software dient reinen Ausbildungs- oder "
                                 "Informationszwecken und ersetzt keine zertifizierten und redundanten "
                                 "Leitstellensysteme.",
                                 "color: #B0B0B0;"),
                           Gtk::PACK_EXPAND_WIDGET);
    box.pack_start(*disclaimer, Gtk::PACK_SHRINK);
    auto* buttons = Gtk::manage(new Gtk::FlowBox());
    buttons->set_selection_mode(Gtk::SELECTION_NONE);
    auto* licences = Gtk::manage(new Gtk::Button("Lizenzen anzeigen"));
    licences->signal_clicked().connect([this] { showLicences(); });
    auto* terms = Gtk::manage(new Gtk::Button("Nutzungsbedingungen"));
    terms->signal_clicked().connect([this, url = urls.termsUrl] { _launchExternalUrl(url).detach(); });
    auto* privacy = Gtk::manage(new Gtk::Button("Datenschutz"));
    privacy->signal_clicked().connect([this, url = urls.privacyUrl] { _launchExternalUrl(url).detach(); });
    for (Gtk::Button* b : {licences, terms, privacy}) {
        buttons->add(*b);
    }
    box.pack_start(*buttons, Gtk::PACK_SHRINK);
}

void SettingsView::showLicences() {
    auto page = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    page->set_name("licence-page");
    page->get_style_context()->add_class("page");
    auto* header = Gtk::manage(new PageHeader());
    Gtk::Box* raw = page.get();
    header->setBack([this, raw] { context_.pages.popPage(*raw); });
    header->setTitle("Lizenzen");
    page->pack_start(*header, Gtk::PACK_SHRINK);
    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    body->set_border_width(16);
    try {
        auto pixbuf =
            Gdk::Pixbuf::create_from_file(assetDirectory() + "/images/logo_sirondel.png", -1, 64, true);
        body->pack_start(*Gtk::manage(new Gtk::Image(pixbuf)), Gtk::PACK_SHRINK);
    } catch (const Glib::Error&) {
        // no logo: nothing in its place
    }
    auto* version = text("Feldora " + esc(versionText(FELDORA_VERSION, FELDORA_BUILD_NUMBER)));
    version->set_xalign(0.5);
    body->pack_start(*version, Gtk::PACK_SHRINK);
    for (const Library& library : kLibraries) {
        auto* entry = Gtk::manage(new Gtk::Expander());
        entry->set_name("licence");
        entry->set_label(std::string(library.name) + " — " + library.licence);
        auto* view = Gtk::manage(new Gtk::TextView());
        view->set_editable(false);
        view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        view->get_buffer()->set_text(licenceText(library));
        entry->add(*view);
        body->pack_start(*entry, Gtk::PACK_SHRINK);
    }
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->add(*body);
    page->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    page->show_all();
    context_.pages.push(std::move(page));
}

// ---- location ------------------------------------------------------------------------------------

void SettingsView::buildLocation(SettingsCard& card) {
    card.setSubtitle("Heimatadresse und Koordinaten für Wetterdaten");
    Gtk::Box& box = card.content();
    box.pack_start(
        *text("Hinterlege hier die Adresse deiner Hauptwache oder des Bereitstellungsraums für den "
              "BF-Tag.",
              "color: #9E9E9E;"),
        Gtk::PACK_SHRINK);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    address_.set_name("home-address");
    address_.set_placeholder_text("Heimatadresse (z.B. Markt 1, Quedlinburg)");
    setAccessibleName(address_, "Heimatadresse (z.B. Markt 1, Quedlinburg)");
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

void SettingsView::redrawCoordinates() {
    auto settings = context_.store().getSettings();
    auto value = [&](const char* key) {
        auto it = settings.find(key);
        return it == settings.end() ? std::string("-") : it->second;
    };
    latitude_.set_text("Breitengrad (Lat): " + value("home_lat"));
    longitude_.set_text("Längengrad (Lon): " + value("home_lon"));
}

Task<void> SettingsView::_triggerGeocoding() {
    auto watch = alive_.watch();
    const std::string address = trimmed(address_.get_text());
    if (address.empty()) {
        co_return;
    }
    ++lookups_;
    saveAddress_->set_sensitive(false);
    cards_.at("location")->setBusy(true);
    IncidentProvider& store = context_.store();
    const InstanceServices& services = context_.instance.services();
    std::optional<std::string> message;
    co_await store.saveSetting("home_address", address);
    if (!watch) {
        co_return;
    }
    try {
        if (!services.web) {
            throw std::runtime_error("Kein Web-Zugang in diesem Fenster");
        }
        HomeLookup found = co_await lookUpHomeAddress(*services.web, services.urls, address, &requests_);
        if (!watch) {
            co_return;
        }
        if (found.kind == HomeLookup::Kind::found) {
            co_await store.saveSetting("home_lat", found.latitude);
            co_await store.saveSetting("home_lon", found.longitude);
            message = "Standort erfolgreich gespeichert und geocodiert.";
        } else if (found.kind == HomeLookup::Kind::notFound) {
            message = "Adresse konnte nicht geocodiert werden.";
        }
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
    if (message) {
        context_.pages.showMessage(*message, 4000);
    }
    if (--lookups_ == 0) {
        saveAddress_->set_sensitive(true);
        cards_.at("location")->setBusy(false);
    }
    redrawCoordinates();
}

// ---- master data, radio, loops, alarm -----------------------------------------------------------

void SettingsView::buildMasterData(SettingsCard& card) {
    card.setSubtitle("Fahrzeuge und Grundeinstellungen editieren");
    auto* row = Gtk::manage(new Gtk::Button());
    row->set_name("manage-units");
    row->set_relief(Gtk::RELIEF_NONE);
    setAccessibleName(*row, "Fahrzeugpark verwalten");
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name("feldora-car-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    box->pack_start(*icon, Gtk::PACK_SHRINK);
    box->pack_start(*text("Fahrzeugpark verwalten"), Gtk::PACK_EXPAND_WIDGET);
    box->pack_start(*Gtk::manage(new Gtk::Label("›")), Gtk::PACK_SHRINK);
    row->add(*box);
    row->signal_clicked().connect(
        [this] { context_.pages.push(std::make_unique<UnitManagementView>(context_)); });
    card.content().pack_start(*row, Gtk::PACK_SHRINK);
}

Task<void> SettingsView::_deleteRecord(std::string question, std::function<Task<void>()> remove) {
    auto watch = alive_.watch();
    ConfirmOptions options;
    options.title = "Löschen?";
    options.text = question;
    options.cancelLabel = "Nein";
    options.confirmLabel = "Ja";
    co_await confirmThenDelete(context_.window, options, watch, remove);
}

void SettingsView::buildRadio(SettingsCard& card) {
    auto* add = Gtk::manage(new Gtk::Button("Kanal hinzufügen"));
    add->set_image_from_icon_name("feldora-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    add->set_always_show_image(true);
    add->set_halign(Gtk::ALIGN_END);
    add->signal_clicked().connect([this] { openChannelDialog(std::nullopt); });
    card.content().pack_start(*add, Gtk::PACK_SHRINK);
    card.content().pack_start(radioRows_, Gtk::PACK_SHRINK);
}

// The cards' dialogs: no name check; "Speichern" (or Enter) stores at once.
void SettingsView::openChannelDialog(const std::optional<RadioChannel>& channel) {
    MasterDataDialog::Options options;
    options.title = channel ? "Funkkanal bearbeiten" : "Neuer Funkkanal";
    options.nameLabel = "Kanalname / Rufgruppe";
    options.name = channel ? channel->name() : "";
    options.checkName = false;
    dialog_ = std::make_unique<MasterDataDialog>(context_.window, std::move(options));
    dialog_->signalSave().connect([this, channel](MasterDataDialog::Result r) {
        dialog_->hide();
        context_.store().saveRadioChannel(savedChannel(channel, r.name, newUuidV4())).detach();
    });
}

void SettingsView::openLoopDialog(const std::optional<AlarmLoop>& loop) {
    MasterDataDialog::Options options;
    options.title = loop ? "Schleife bearbeiten" : "Neue Alarmschleife";
    options.nameLabel = "Name";
    options.name = loop ? loop->name() : "";
    options.remarksLabel = "Bemerkung";
    options.remarks = loop ? loop->remarks() : "";
    options.units = context_.store().units();
    options.ticked = loop ? loop->targetUnitIds() : std::vector<std::string>();
    options.subtitles = false;
    options.checkName = false;
    dialog_ = std::make_unique<MasterDataDialog>(context_.window, std::move(options));
    dialog_->signalSave().connect([this, loop](MasterDataDialog::Result r) {
        dialog_->hide();
        context_.store()
            .saveAlarmLoop(savedLoop(loop, r.name, r.remarks, std::move(r.ticked), newUuidV4()))
            .detach();
    });
}

void SettingsView::redrawRadio() {
    const std::vector<RadioChannel> channels = byName(context_.store().radioChannels());
    cards_.at("radio")->setSubtitle(std::to_string(channels.size()) + " konfigurierte(r) Kanal/Kanäle");
    deleteAllChildren(radioRows_);
    if (channels.empty()) {
        radioRows_.pack_start(*text("Keine Funkkanäle angelegt.", "color: #9E9E9E;"), Gtk::PACK_SHRINK);
    }
    for (const RadioChannel& channel : channels) {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        row->set_name("radio-row");
        setAccessibleName(*row, channel.name());
        row->pack_start(*text(esc(channel.name())), Gtk::PACK_EXPAND_WIDGET);
        Gtk::Button* edit = makeIconButton("feldora-edit-symbolic", "Bearbeiten");
        edit->signal_clicked().connect([this, channel] { openChannelDialog(channel); });
        Gtk::Button* remove = makeIconButton("feldora-delete-symbolic", "Löschen");
        remove->signal_clicked().connect([this, channel] {
            _deleteRecord("Möchtest du den Funkkanal \"" + channel.name() +
                              "\" wirklich unwiderruflich entfernen?",
                          [this, id = channel.id()] { return context_.store().deleteRadioChannel(id); })
                .detach();
        });
        row->pack_start(*edit, Gtk::PACK_SHRINK);
        row->pack_start(*remove, Gtk::PACK_SHRINK);
        radioRows_.pack_start(*row, Gtk::PACK_SHRINK);
    }
    radioRows_.show_all();
}

void SettingsView::buildLoops(SettingsCard& card) {
    auto* add = Gtk::manage(new Gtk::Button("Schleife hinzufügen"));
    add->set_image_from_icon_name("feldora-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    add->set_always_show_image(true);
    add->set_halign(Gtk::ALIGN_END);
    add->signal_clicked().connect([this] { openLoopDialog(std::nullopt); });
    card.content().pack_start(*add, Gtk::PACK_SHRINK);
    card.content().pack_start(loopRows_, Gtk::PACK_SHRINK);
}

void SettingsView::redrawLoops() {
    const std::vector<AlarmLoop> loops = byName(context_.store().alarmLoops());
    cards_.at("loops")->setSubtitle(std::to_string(loops.size()) + " konfigurierte Schleife(n)");
    deleteAllChildren(loopRows_);
    if (loops.empty()) {
        loopRows_.pack_start(*text("Keine Alarmschleifen angelegt.", "color: #9E9E9E;"), Gtk::PACK_SHRINK);
    }
    for (const AlarmLoop& loop : loops) {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        row->set_name("loop-row");
        setAccessibleName(*row, loop.name());
        const std::string remarks =
            loop.remarks().empty() ? "" : "\n<small>" + esc(loop.remarks()) + "</small>";
        row->pack_start(*text(esc(loop.name()) + remarks), Gtk::PACK_EXPAND_WIDGET);
        Gtk::Button* edit = makeIconButton("feldora-edit-symbolic", "Bearbeiten");
        edit->signal_clicked().connect([this, loop] { openLoopDialog(loop); });
        Gtk::Button* remove = makeIconButton("feldora-delete-symbolic", "Löschen");
        remove->signal_clicked().connect([this, loop] {
            _deleteRecord("Möchtest du die Alarmschleife \"" + loop.name() +
                              "\" wirklich unwiderruflich entfernen?",
                          [this, id = loop.id()] { return context_.store().deleteAlarmLoop(id); })
                .detach();
        });
        row->pack_start(*edit, Gtk::PACK_SHRINK);
        row->pack_start(*remove, Gtk::PACK_SHRINK);
        loopRows_.pack_start(*row, Gtk::PACK_SHRINK);
    }
    loopRows_.show_all();
}

void SettingsView::buildAlarm(SettingsCard& card) {
    card.setSubtitle("Pager-Schnittstellen und Fax-Drucker konfigurieren");
    auto settings = context_.store().getSettings();
    auto value = [&](const char* key) {
        auto it = settings.find(key);
        return it == settings.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    };
    pagerMode_ = std::make_unique<SegmentedSelector>(
        std::vector<SegmentedSelector::Segment>{{"Virtuell", "audio-speakers-symbolic"},
                                                {"Hardware", "drive-removable-media-symbolic"}},
        value("pager_mode") == "hardware" ? 1 : 0);
    pagerMode_->set_name("pager-mode");
    pagerMode_->signalChanged().connect(
        [this](int index) { saveSetting("pager_mode", index == 1 ? "hardware" : "virtual"); });
    card.content().pack_start(*pagerMode_, Gtk::PACK_SHRINK);
    card.content().pack_start(*text("COM-Port", "color: #9E9E9E;"), Gtk::PACK_SHRINK);
    port_.set_name("com-port");
    setAccessibleName(port_, "COM-Port");
    port_.set_text(value("com_port").value_or("COM3"));
    // Stored as typed (not trimmed), on Enter only.
    port_.signal_activate().connect([this] { saveSetting("com_port", port_.get_text()); });
    card.content().pack_start(port_, Gtk::PACK_SHRINK);
    auto* faxRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    faxRow->pack_start(*text("Alarmfax-Druck"), Gtk::PACK_EXPAND_WIDGET);
    fax_.set_name("fax-mode");
    setAccessibleName(fax_, "Alarmfax-Druck");
    fax_.set_active(value("fax_mode") == "true");
    fax_.property_active().signal_changed().connect(
        [this] { saveSetting("fax_mode", fax_.get_active() ? "true" : "false"); });
    faxRow->pack_start(fax_, Gtk::PACK_SHRINK);
    card.content().pack_start(*faxRow, Gtk::PACK_SHRINK);
}

} // namespace feldora
