/*
 * Binds keys to the controls of a window and builds the help window that lists them. A window's
 * accelerator group and its help window hang on its GObject as data, made on first need and
 * released with it, so no table of windows is kept. addShortcut and installShortcutsHelp put their
 * keys into that one group, while showHelp generates builder XML from the table in shortcutGroups.
 * That table is for display: binding a key does not add it there, so both places have to be
 * changed together.
 */
#include "ui/widgets/shortcuts.h"

#include <glibmm/markup.h>
#include <gtkmm/builder.h>
#include <gtkmm/label.h>
#include <gtkmm/shortcutswindow.h>

#include <cctype>
#include <memory>
#include <vector>

namespace feldora {

namespace {

struct Listed {
    const char* accelerator; // GtkShortcutsShortcut's syntax: several keys, ranges with "..."
    const char* title;
};
// One titled block of the help window, holding the keys of one or more screens.
struct Group {
    const char* title;
    std::vector<Listed> shortcuts;
};

// Everything the program's windows answer to, by screen.
const std::vector<Group>& shortcutGroups() {
    // A space separates alternative keys for one entry, as in the first one; the literal entries
    // here have no constant in Shortcut.
    static const std::vector<Group> groups{
        {"Alle Fenster",
         {{"F1 <Control>question", "Tastenkürzel anzeigen"},
          {Shortcut::closeWindow, "Fenster schließen (nicht das Hauptfenster)"},
          {Shortcut::back, "Zurück zur vorigen Seite"}}},
        {"Dashboard",
         {{Shortcut::newIncident, "Neuen Einsatz anlegen"},
          {Shortcut::search, "Einsatz durchsuchen"},
          {Shortcut::print, "Tagesbericht drucken"}}},
        {"Einsatzkarte", {{Shortcut::print, "Einsatzbericht drucken"}}},
        {"Einsatzübersicht",
         {{"Up Down", "Einsatz wählen"}, {"Return", "Gewählten Einsatz starten oder öffnen"}}},
        {"Erstalarme festlegen",
         {{"Up Down", "Einheit wählen"},
          {"space", "Einheit an- oder abwählen"},
          {Shortcut::arm, "Einsatz scharf schalten"}}},
        {"Einsatzbearbeitung",
         {{"Up Down", "Einheit wählen"},
          {"1...6", "Status der gewählten Einheit setzen"},
          {"Return", "Statusdialog der gewählten Einheit öffnen"},
          {Shortcut::closeIncident, "Einsatz beenden"},
          {Shortcut::situationReport, "Zur Lagemeldung"}}},
        {"Alarm-Monitor und Taktischer Monitor",
         {{Shortcut::fullScreen, "Vollbild ein oder aus"},
          {Shortcut::leaveFullScreen, "Vollbild verlassen"}}},
    };
    return groups;
}

// Builds the help window as GtkBuilder XML: one section, with a group element for each Group and a
// shortcut element for each Listed.
std::string shortcutsWindowXml() {
    auto text = [](const char* s) {
        // Escaping is needed for the accelerators too: the angle brackets in a string such as
        // <Control>n would otherwise be read as an XML tag.
        return Glib::Markup::escape_text(s);
    };
    std::string xml = "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\">"
                      "<property name=\"title\">Tastenkürzel</property>"
                      "<property name=\"modal\">True</property>"
                      "<child><object class=\"GtkShortcutsSection\">"
                      "<property name=\"visible\">True</property>"
                      "<property name=\"section-name\">feldora</property>"
                      "<property name=\"title\">Tastenkürzel</property>"
                      "<property name=\"max-height\">12</property>";
    for (const Group& group : shortcutGroups()) {
        xml += "<child><object class=\"GtkShortcutsGroup\"><property name=\"visible\">True</property>"
               "<property name=\"title\">" +
               text(group.title) + "</property>";
        for (const Listed& s : group.shortcuts) {
            xml += "<child><object class=\"GtkShortcutsShortcut\"><property name=\"visible\">True</property>"
                   "<property name=\"accelerator\">" +
                   text(s.accelerator) + "</property><property name=\"title\">" + text(s.title) +
                   "</property></object></child>";
        }
        xml += "</object></child>";
    }
    xml += "</object></child></object></interface>";
    return xml;
}

// The key under which a window's accelerator group is attached to it; helpKey does the same for
// the help window.
GQuark groupKey() {
    static const GQuark key = g_quark_from_static_string("feldora-shortcut-group");
    return key;
}

GQuark helpKey() {
    static const GQuark key = g_quark_from_static_string("feldora-shortcuts-window");
    return key;
}

// Returns the window's one accelerator group, making it on the first call. The result is borrowed:
// callers must not unref it.
GtkAccelGroup* groupOf(Gtk::Window& window) {
    auto* group = static_cast<GtkAccelGroup*>(g_object_get_qdata(G_OBJECT(window.gobj()), groupKey()));
    if (!group) {
        group = gtk_accel_group_new();
        gtk_window_add_accel_group(window.gobj(), group);
        // The window takes its own reference when the group is added, so the one from
        // gtk_accel_group_new belongs to this data entry and is dropped with it.
        g_object_set_qdata_full(G_OBJECT(window.gobj()), groupKey(), group, g_object_unref);
    }
    return group;
}

// GTK names its own header "Shortcuts" (translated with the desktop's language); ours is German.
void germanHeader(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) && std::string(gtk_label_get_text(GTK_LABEL(widget))) == "Shortcuts") {
        gtk_label_set_text(GTK_LABEL(widget), "Tastenkürzel");
    }
    if (GTK_IS_CONTAINER(widget)) {
        // forall also visits internal children, which foreach leaves out; the header's label can
        // be among those.
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { germanHeader(child); }, nullptr);
    }
}

// Opens the help window of `window`, building it the first time and showing the same one again
// after that.
void showHelp(Gtk::Window& window) {
    auto* help = static_cast<Gtk::ShortcutsWindow*>(g_object_get_qdata(G_OBJECT(window.gobj()), helpKey()));
    if (!help) {
        auto builder = Gtk::Builder::create_from_string(shortcutsWindowXml());
        // The builder does not delete a top-level window, so the pointer is ours and stays valid
        // after the builder is gone. The data entry set below takes over deleting it.
        builder->get_widget("shortcuts", help);
        help->set_transient_for(window);
        germanHeader(GTK_WIDGET(help->gobj()));
        // Closing hides it, for the next F1; it goes with its window.
        g_object_set_qdata_full(G_OBJECT(window.gobj()), helpKey(), help,
                                [](gpointer w) { delete static_cast<Gtk::ShortcutsWindow*>(w); });
    }
    help->show();
    // Brings the window to the front when it was already open.
    help->present();
}

// Called by the accelerator group with the window in which the key was pressed, so one handler
// serves all windows without user data.
gboolean onHelpKey(GtkAccelGroup*, GObject* acceleratable, guint, GdkModifierType, gpointer) {
    if (GTK_IS_WINDOW(acceleratable)) {
        showHelp(*Glib::wrap(GTK_WINDOW(acceleratable)));
    }
    // Reports the key as handled, so that it is not passed on.
    return TRUE;
}

} // namespace

// Parses the accelerator, writes the modifiers in a fixed order and then names the key.
// "<Control>n" gives the Control modifier and the key n, so the result is "Strg+" followed by the
// upper-case "N".
std::string shortcutLabel(const std::string& accelerator) {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    std::string out;
    if (mods & GDK_CONTROL_MASK) {
        out += "Strg+";
    }
    if (mods & GDK_MOD1_MASK) {
        out += "Alt+";
    }
    if (mods & GDK_SHIFT_MASK) {
        out += "Umschalt+";
    }
    // Keys with a German name or sign of their own come first; GDK's names for them, such as
    // "Return", are English.
    switch (key) {
    case GDK_KEY_Return:
        return out + "Eingabe";
    case GDK_KEY_space:
        return out + "Leertaste";
    case GDK_KEY_Escape:
        return out + "Esc";
    case GDK_KEY_question:
        return out + "?";
    default:
        break;
    }
    const gunichar c = gdk_keyval_to_unicode(key);
    // Letters, digits and signs are shown as the character itself. F11 has no character and falls
    // through to its GDK key name.
    if (c && g_unichar_isgraph(c)) {
        // g_unichar_to_utf8 writes at most six bytes and no terminator; the zeroed buffer supplies
        // it.
        char utf8[8] = {};
        g_unichar_to_utf8(g_unichar_toupper(c), utf8);
        return out + utf8;
    }
    const char* name = gdk_keyval_name(key);
    return out + (name ? name : "?");
}

std::string withShortcut(const std::string& text, const std::string& accelerator) {
    return text + " (" + shortcutLabel(accelerator) + ")";
}

// `signal` must name an action signal of the control, since GTK refuses accelerators on other
// signals. The key goes into the group shared by the whole window.
void addShortcut(Gtk::Window& window, Gtk::Widget& control, const char* accelerator, const char* signal) {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accelerator_parse(accelerator, &key, &mods);
    gtk_widget_add_accelerator(control.gobj(), signal, groupOf(window), key, mods, GTK_ACCEL_VISIBLE);
    std::string base = control.get_tooltip_text();
    // Set the tooltip or accessible name before calling this: the text is read once here. A
    // tooltip set later replaces the one with the shortcut, and a second call appends another pair
    // of brackets.
    if (base.empty()) {
        base = control.get_accessible()->get_name();
    }
    control.set_tooltip_text(withShortcut(base, accelerator));
}

// `response` must be the one `confirm` was added with, and the button must already be in the
// dialog: GTK looks for the default among the buttons present at the time of the call.
void confirmWithKeys(Gtk::Dialog& dialog, Gtk::Button& confirm, int response) {
    addShortcut(dialog, confirm, Shortcut::arm);
    dialog.set_default_response(response);
}

// Call once per window, as a further call would connect the handler again. It uses the same group
// as addShortcut, so the order of the two does not matter.
void installShortcutsHelp(Gtk::Window& window) {
    GtkAccelGroup* group = groupOf(window);
    for (const char* accelerator : {Shortcut::help, Shortcut::helpAlternative}) {
        guint key = 0;
        GdkModifierType mods = GdkModifierType(0);
        gtk_accelerator_parse(accelerator, &key, &mods);
        // The new closure is floating, and the group takes it over, so nothing has to be released
        // here.
        gtk_accel_group_connect(group, key, mods, GTK_ACCEL_VISIBLE,
                                g_cclosure_new(G_CALLBACK(onHelpKey), nullptr, nullptr));
    }
}

// Does not create the window, and still returns it while it is hidden after closing.
Gtk::Window* shortcutsWindowOf(Gtk::Window& window) {
    // The data was stored as a Gtk::ShortcutsWindow pointer, so it must be cast back to that type
    // first; the conversion to Gtk::Window may adjust the address.
    return static_cast<Gtk::ShortcutsWindow*>(g_object_get_qdata(G_OBJECT(window.gobj()), helpKey()));
}

} // namespace feldora
