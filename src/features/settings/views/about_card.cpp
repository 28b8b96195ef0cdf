/*
 * Builds the settings card that presents the program, with its version, credits, speech
 * components, disclaimer and buttons, plus a licence page opened from it. The constructor lays the
 * card out once; the links and the two legal buttons go through one coroutine that first asks the
 * master to open the address and falls back to this computer's desktop. The licence page is built
 * anew whenever its button is clicked, reading the texts from disk through a chain of fallbacks.
 * It is then handed to the page stack, from which its back button pops it.
 */
#include "features/settings/views/about_card.h"

#include "core/protocol/messages.h"
#include "core/rules/settings_rules.h"
#include "ui/asset_paths.h"
#include "ui/theme/colours.h"
#include "ui/widgets/page_header.h"
#include "ui/widgets/widgets.h"

#include <gdkmm/pixbuf.h>
#include <giomm/appinfo.h>
#include <glibmm/fileutils.h>
#include <glibmm/markup.h>
#include <gtkmm/expander.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#ifndef FELDORA_VERSION
// Used when the build defines no version, so the file still compiles.
#define FELDORA_VERSION ""
#endif
#ifndef FELDORA_BUILD_NUMBER
#define FELDORA_BUILD_NUMBER "0"
#endif

namespace feldora {

namespace {

// The program's libraries with their licences, read from what Debian installs, else from ours.
struct Library {
    const char* name;
    const char* licence;
    const char* package; // /usr/share/doc/<package>/copyright
    const char* commonLicence;
    const char* ourText; // assets/licences/<file>
};
// Each entry has either a package or a text of ours, and the licence page lists them in this
// order.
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
    {"Schrift DejaVu Sans (Browser-Seiten)", "Bitstream Vera, Public Domain", nullptr, nullptr, "dejavu.txt"},
};

std::string licenceText(const Library& library) {
    for (std::string path :
         {library.package ? std::string("/usr/share/doc/") + library.package + "/copyright" : std::string(),
          library.commonLicence ? std::string("/usr/share/common-licenses/") + library.commonLicence
                                : std::string(),
          library.ourText ? assetDirectory() + "/licences/" + library.ourText : std::string()}) {
        if (!path.empty() && Glib::file_test(path, Glib::FILE_TEST_IS_REGULAR)) {
            // A file that exists but can't be read doesn't end the search: the error is dropped
            // and the next path is tried.
            try {
                return Glib::file_get_contents(path);
            } catch (const Glib::Error&) {
            }
        }
    }
    return std::string("Lizenz: ") + library.licence;
}

} // namespace

// Returns a managed button, so the container it is packed into owns it. The click handler copies
// the address, as the caller's reference may be gone by the time of the click.
Gtk::Widget* AboutCard::link(const std::string& label, const std::string& url) {
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_name("link");
    button->set_tooltip_text(url);
    setAccessibleName(*button, label);
    // Underlined in the text itself: the theme's styles cannot underline a label.
    auto* text = Gtk::manage(new Gtk::Label());
    // The label is parsed as markup here, so characters such as & must be escaped first.
    text->set_markup("<u>" + Glib::Markup::escape_text(label) + "</u>");
    button->add(*text);
    addWidgetCss(*button, "button { color: #42A5F5; padding: 0; }");
    button->signal_clicked().connect([this, url] { _launchExternalUrl(url).detach(); });
    return button;
}

// The address is taken by value because the coroutine can outlive the click handler that starts
// and detaches it.
Task<void> AboutCard::_launchExternalUrl(std::string url) {
    Value argument = Value::object();
    argument["url"] = url;
    try {
        // The reply's content is not looked at: a call that returns counts as done, and an
        // exception leads to the fallback below.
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

AboutCard::AboutCard(ScreenContext context)
    : SettingsCard("about", "feldora-info-symbolic", "Über die App & Info"), context_(context) {
    setSubtitle("Version, Lizenzen, Datenschutz und Rechtliches");
    Gtk::Box& box = content();
    // A reference into the services; the button handlers below copy the addresses they need
    // instead of keeping it.
    const ServiceUrls& urls = context_.instance.services().urls;
    auto* logo = Gtk::manage(new Gtk::Image());
    try {
        // Width -1 with the aspect ratio kept scales the logo to 80 pixels high and lets the width
        // follow.
        auto pixbuf =
            Gdk::Pixbuf::create_from_file(assetDirectory() + "/images/logo_sirondel.png", -1, 80, true);
        logo->set(pixbuf);
    } catch (const Glib::Error&) {
        logo->set_from_icon_name("feldora-shield-symbolic", Gtk::ICON_SIZE_DIALOG);
        logo->set_pixel_size(80);
        logo->override_color(toRgba(0xFFB0B0B0));
    }
    box.pack_start(*logo, Gtk::PACK_SHRINK);
    // cardText() reads markup, hence the tags here and the escaping of the version text below.
    auto* product = cardText("<span size='large' weight='bold'>Feldora - Die Leitstellensoftware \nfür den "
                             "Berufsfeuerwehrtag Deiner Jugendfeuerwehr</span>");
    // Justify centres the lines against each other, xalign centres the block within the label's
    // space.
    product->set_justify(Gtk::JUSTIFY_CENTER);
    product->set_xalign(0.5);
    box.pack_start(*product, Gtk::PACK_SHRINK);
    auto* version = cardText("Version: " + markupEscaped(versionText(FELDORA_VERSION, FELDORA_BUILD_NUMBER)),
                             "color: #B0B0B0;");
    version->set_name("version");
    version->set_xalign(0.5);
    box.pack_start(*version, Gtk::PACK_SHRINK);
    auto* credits =
        cardText("<span weight='500'>Entwickelt für Jugendfeuerwehren, die einen Tag lang Leitstelle "
                 "spielen.\nMit Dank an alle Ausbilderinnen und Ausbilder.</span>");
    credits->set_xalign(0.5);
    credits->set_justify(Gtk::JUSTIFY_CENTER);
    box.pack_start(*credits, Gtk::PACK_SHRINK);
    auto* maker = cardText("Ein Projekt der Sirondel", "color: #B0B0B0;");
    maker->set_xalign(0.5);
    box.pack_start(*maker, Gtk::PACK_SHRINK);
    box.pack_start(*link(urls.makerText, urls.makerUrl), Gtk::PACK_SHRINK);
    box.pack_start(*cardText("<b>Integrierte Audio-Komponenten:</b>"), Gtk::PACK_SHRINK);
    auto* engine = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    engine->pack_start(*cardText("Sprech-Engine: Piper TTS (MIT) - "), Gtk::PACK_SHRINK);
    engine->pack_start(*link("GitHub", urls.speechEngineUrl), Gtk::PACK_SHRINK);
    box.pack_start(*engine, Gtk::PACK_SHRINK);
    auto* voice = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    voice->pack_start(*cardText("Stimme: Nordwind-Voice (CC0) - "), Gtk::PACK_SHRINK);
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
    disclaimer->pack_start(*cardText("Haftungsausschluss: Diese Software dient reinen Ausbildungs- oder "
                                     "Informationszwecken und ersetzt keine zertifizierten und redundanten "
                                     "Leitstellensysteme.",
                                     "color: #B0B0B0;"),
                           Gtk::PACK_EXPAND_WIDGET);
    box.pack_start(*disclaimer, Gtk::PACK_SHRINK);
    auto* buttons = Gtk::manage(new Gtk::FlowBox());
    // The flow box serves to wrap the buttons on a narrow card; without this a click could also
    // select a child.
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

void AboutCard::showLicences() {
    auto page = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    page->set_name("licence-page");
    page->get_style_context()->add_class("page");
    auto* header = Gtk::manage(new PageHeader());
    // The unique_ptr is moved into the page stack at the end, so the back handler keeps a plain
    // pointer to name the page to pop. The handler belongs to a child of that page and so doesn't
    // need to own it.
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
    auto* version = cardText("Feldora " + markupEscaped(versionText(FELDORA_VERSION, FELDORA_BUILD_NUMBER)));
    version->set_xalign(0.5);
    body->pack_start(*version, Gtk::PACK_SHRINK);
    for (const Library& library : kLibraries) {
        auto* entry = Gtk::manage(new Gtk::Expander());
        entry->set_name("licence");
        entry->set_label(std::string(library.name) + " — " + library.licence);
        auto* view = Gtk::manage(new Gtk::TextView());
        view->set_editable(false);
        view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        // The texts are read for all entries now, not when an expander is opened.
        view->get_buffer()->set_text(licenceText(library));
        entry->add(*view);
        body->pack_start(*entry, Gtk::PACK_SHRINK);
    }
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    // No horizontal scrolling ties the content to the available width, so long licence lines wrap.
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->add(*body);
    page->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    // Shown before the push, since the page is moved away on the next line.
    page->show_all();
    context_.pages.push(std::move(page));
}

} // namespace feldora
