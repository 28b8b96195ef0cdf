// Keyboard shortcuts: bound to a window's controls, named in the controls' tooltips, and listed
// in the program's "Tastenkürzel" window, which F1 and Ctrl+? open from every window.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <string>

namespace feldora {

// The shortcuts, in GTK's accelerator syntax.
namespace Shortcut {
inline constexpr const char* help = "F1";
inline constexpr const char* helpAlternative = "<Control>question";
inline constexpr const char* newIncident = "<Control>n";
inline constexpr const char* search = "<Control>f";
inline constexpr const char* print = "<Control>p";
inline constexpr const char* fullScreen = "F11";
inline constexpr const char* leaveFullScreen = "Escape";
inline constexpr const char* arm = "<Control>Return";
inline constexpr const char* closeIncident = "<Alt>b";
inline constexpr const char* situationReport = "<Control>l";
inline constexpr const char* closeWindow = "<Control>w";
inline constexpr const char* back = "Escape";
} // namespace Shortcut

// How a shortcut is written for the user: "Strg+N", "Alt+B", "F11", "Strg+Eingabe".
std::string shortcutLabel(const std::string& accelerator);

// "Neuen Einsatz anlegen" → "Neuen Einsatz anlegen (Strg+N)".
std::string withShortcut(const std::string& text, const std::string& accelerator);

// Binds `accelerator` in `window` to the control's action signal ("clicked" for a button,
// "grab-focus" for a field) and adds the shortcut to the control's tooltip. The shortcut acts only
// while the control is on screen and sensitive, so screens stacked in one window can use the same
// key.
void addShortcut(Gtk::Window& window, Gtk::Widget& control, const char* accelerator,
                 const char* signal = "clicked");

// How every dialog is answered by key: Ctrl+Enter presses `confirm` wherever the keyboard is,
// Enter presses it too unless a control that takes Enter itself (a check box, a button) has the
// keyboard, and Escape cancels (GTK's own for dialogs).
void confirmWithKeys(Gtk::Dialog& dialog, Gtk::Button& confirm, int response);

// F1 and Ctrl+? in `window` open the shortcuts window (one per window, made on first use).
void installShortcutsHelp(Gtk::Window& window);
// The window's shortcuts window once it has been opened, else null.
Gtk::Window* shortcutsWindowOf(Gtk::Window& window);

} // namespace feldora
