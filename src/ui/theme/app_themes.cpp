/*
 * Builds one style sheet for the whole display and switches windows between dark and light by a
 * class on each window, so a change of theme loads no CSS again. install() joins the fixed rules
 * below with border rules made from the priority table and registers them along with the icon
 * folder. Rules under .feldora-dark or .feldora-light match only at or below a widget with that
 * class, so a window needs apply() or follow() besides install() to get them. desktopPrefersDark()
 * only reads the desktop's settings; acting on the answer is left to the caller.
 */
#include "ui/theme/app_themes.h"

#include "core/records/incident.h"
#include "ui/asset_paths.h"
#include "ui/theme/colours.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

namespace feldora {

namespace {
// The order of the rules matters. "button.danger" and "button.confirm-green" weigh as much as
// ".feldora-dark button" (one class, one element), so at rest they win in a dark window only
// because they stand after it. In the same way "list row:focus" follows the rule that takes the
// shadow from hovered and selected rows, which keeps the blue bar on the row with the keyboard
// focus. ".card" has a transparent 2px border from the start: a border class changes just its
// colour, and the card keeps its size.
constexpr const char* kCss = R"CSS(
.feldora-dark list, .feldora-light list { background-color: transparent; }
.feldora-dark list { color: #FFFFFF; }
.feldora-light list { color: rgba(0,0,0,0.87); }
list row, list row:hover, list row:active, list row:selected { background-color: transparent; box-shadow: none; }
list row:focus { box-shadow: inset 3px 0 0 #3498DB; outline: 1px dashed rgba(128, 128, 128, 0.8); outline-offset: -2px; }
.feldora-dark button { background-image: none; background-color: #3A3A3A; color: #FFFFFF; border-color: #1A1A1A;
  text-shadow: none; box-shadow: none; }
.feldora-dark button:hover { background-color: #474747; }
.feldora-dark button:disabled { color: #7F8C8D; }
.feldora-dark button.flat, .feldora-light button.flat { background-color: transparent; border-color: transparent; }
.feldora-dark button.flat:hover { background-color: rgba(255,255,255,0.08); }
.feldora-light button.flat:hover { background-color: rgba(0,0,0,0.06); }
.feldora-dark entry, .feldora-dark textview text, .feldora-dark combobox button {
  background-image: none; background-color: #3A3A3A; color: #FFFFFF; border-color: #555555; }
.feldora-dark textview { background-color: #3A3A3A; }
menu.feldora-dark, .feldora-dark menu { background-color: #2D2D2D; color: #FFFFFF; border: 1px solid #555555; }
menu.feldora-dark menuitem, .feldora-dark menu menuitem { color: #FFFFFF; }
menu.feldora-dark menuitem:hover, .feldora-dark menu menuitem:hover { background-color: #474747; }
.feldora-dark entry image { color: #B0B0B0; }
.feldora-dark checkbutton, .feldora-dark radiobutton { color: #FFFFFF; }
.feldora-dark.background { background-color: #1E1E1E; color: #FFFFFF; }
.feldora-light.background { background-color: #F5F5F5; color: rgba(0,0,0,0.87); }
dialog.feldora-dark.background, .feldora-dark.background.dialog { background-color: #2D2D2D; }
dialog.feldora-light.background { background-color: #FFFFFF; }
.feldora-dark separator { background-color: #3A3A3A; }
window.feldora-dark, .feldora-dark .page { background-color: #1E1E1E; color: #FFFFFF; }
window.feldora-light, .feldora-light .page { background-color: #F5F5F5; color: rgba(0,0,0,0.87); }
.feldora-dark .card { background-color: #2D2D2D; border-radius: 8px; }
.feldora-light .card { background-color: #FFFFFF; border-radius: 8px; }
.card { padding: 10px 14px; border: 2px solid transparent; box-shadow: 0 1px 3px rgba(0,0,0,0.35); }
.card.raised { box-shadow: 0 4px 12px rgba(0,0,0,0.5); }
.feldora-dark .title-bar { background-color: #2D2D2D; box-shadow: 0 1px 2px rgba(0,0,0,0.4); }
.feldora-light .title-bar { background-color: #EAEAEA; color: rgba(0,0,0,0.87); box-shadow: 0 1px 2px rgba(0,0,0,0.2); }
.title-bar { padding: 6px 10px; min-height: 44px; }
.title-bar .title { font-size: 20px; }
.feldora-dark button.raised-primary, .feldora-light button.raised-primary {
  background-image: none; background-color: #E74C3C; color: #FFFFFF; border-color: #C0392B; }
button.danger { background-image: none; background-color: #E74C3C; color: #FFFFFF; font-weight: bold; border-color: #C0392B; }
button.cancel { color: #9E9E9E; }
button.fab { background-image: none; background-color: #E74C3C; color: #FFFFFF; border-radius: 28px;
  min-width: 56px; min-height: 56px; padding: 0; border: none; box-shadow: 0 3px 8px rgba(0,0,0,0.5); }
.message-bar { background-color: #323232; color: #FFFFFF; padding: 14px 18px; border-radius: 4px; }
.message-bar.error { background-color: #E74C3C; }
.connection-banner { background-color: #E67E22; color: #FFFFFF; padding: 12px 18px; font-weight: bold; }
.playback-band { background-color: #6C3483; color: #FFFFFF; padding: 10px 18px; font-weight: bold; font-size: larger; }
button.confirm-green { background-image: none; background-color: #27AE60; color: #FFFFFF; font-weight: bold; border-color: #1E8449; }
.chip { background-color: rgba(45,45,45,0.8); color: #FFFFFF; border-radius: 12px; padding: 2px 10px; }
.muted { color: #9E9E9E; }
.grey-number { color: #B0B0B0; font-size: 22px; }
.error-text { color: #E74C3C; font-size: smaller; }
.segmented button { padding: 6px 14px; }
.segmented button:checked { background-image: none; background-color: #E74C3C; color: #FFFFFF; }
.launcher-tile { background-image: none; background-color: rgba(255,255,255,0.12); color: #FFFFFF;
  font-weight: bold; font-size: 16px; border: 1px solid rgba(255,255,255,0.35); border-radius: 12px; }
.launcher-tile:hover { background-color: rgba(231,76,60,0.55); }
.launcher-title { color: #FFFFFF; font-weight: bold; font-size: 22px; }
)CSS";
} // namespace

// Later calls return at once, so each window may call this without stacking up providers. The
// first call needs a default screen to exist, as the provider is attached to that screen and not
// to a window.
void AppThemes::install() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    auto css = Gtk::CssProvider::create();
    // Cards bordered in a record's colour share these classes instead of a style sheet each.
    std::string borders = ".card.border-speak-request { border-color: " + cssColour(0xFF3498DB) + "; }\n";
    // The class name is built from priorityName(), so a card must build its own from the same
    // function to be matched. A priority added to kAllPriorities gets its rule here without
    // further change.
    for (IncidentPriority p : kAllPriorities) {
        borders += ".card.border-priority-" + std::string(priorityName(p)) +
                   " { border-color: " + cssColour(priorityColor(p)) + "; }\n";
    }
    // One provider holds both parts. The border rules name two classes (".card.border-..."), so
    // they outweigh the transparent border of the plain ".card" rule wherever they stand.
    css->load_from_data(std::string(kCss) + borders);
    // Application priority puts these rules above the desktop theme's and below the user's own
    // style sheet.
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Appended, so the search paths already set are looked through first.
    Gtk::IconTheme::get_default()->append_search_path(assetDirectory() + "/icons");
}

// Copies the class once: a later apply() on the parent does not reach the dialog. It only adds, so
// the dialog should not carry the other theme's class yet; a parent without either class leaves
// the dialog as it is.
void AppThemes::follow(Gtk::Window& dialog, Gtk::Window& parent) {
    auto from = parent.get_style_context();
    auto to = dialog.get_style_context();
    for (const char* c : {"feldora-dark", "feldora-light"}) {
        if (from->has_class(c)) {
            to->add_class(c);
        }
    }
}

void AppThemes::apply(Gtk::Window& window, bool dark) {
    auto style = window.get_style_context();
    // The opposite class has to go, or the rules of both themes would match the window at once.
    // Adding or removing a class twice does no harm, so apply() may be repeated with the same
    // value.
    style->remove_class(dark ? "feldora-light" : "feldora-dark");
    style->add_class(dark ? "feldora-dark" : "feldora-light");
}

bool AppThemes::desktopPrefersDark() {
    auto settings = Gtk::Settings::get_default();
    // Without a default display there are no settings, and the answer is light.
    if (!settings) {
        return false;
    }
    if (settings->property_gtk_application_prefer_dark_theme().get_value()) {
        return true;
    }
    // Some desktops choose darkness only through the theme's name. The comparison ignores case:
    // "Adwaita-dark" gives true, "Adwaita" false.
    Glib::ustring theme = settings->property_gtk_theme_name().get_value();
    return theme.lowercase().find("dark") != Glib::ustring::npos;
}

} // namespace feldora
