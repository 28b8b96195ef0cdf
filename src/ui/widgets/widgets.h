// Small shared widgets and helpers of every screen.
#pragma once

#include "platform/async/task.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/combobox.h>
#include <gtkmm/container.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace feldora {

// Gives a widget its accessible name (what screen readers and the screen tests find it by).
void setAccessibleName(Gtk::Widget& widget, const std::string& name);
// A text drawn by hand (a chip, a badge): screen readers read the widget as a label with `text`,
// not as a drawing area.
void setAccessibleText(Gtk::Widget& widget, const std::string& text);

// An icon button whose tooltip is also its accessible name.
Gtk::Button* makeIconButton(const std::string& iconName, const std::string& tooltip);

// The round floating action button (plus sign) at the bottom right of a page.
Gtk::Button* makeFloatingButton(const std::string& tooltip);

// Runs `fn` once, on the main loop right after `widget` has drawn its first frame, unless the
// owner whose watch is given is gone by then.
void afterFirstFrame(Gtk::Widget& widget, LifetimeWatch owner, std::function<void()> fn);

// Takes every child out of the container and deletes it (children of our own, made with
// Gtk::manage or new, that nothing else holds).
void deleteAllChildren(Gtk::Container& container);

// A label with markup-free text and optional CSS classes.
Gtk::Label* makeLabel(const std::string& text, std::initializer_list<const char*> classes = {});

// A drop-down's list opens in a window of its own, outside the program's themed window: it takes
// that window's theme (dark or light) each time it opens.
void themePopupLikeWindow(Gtk::ComboBox& combo);

// A form checks its fields when it is saved; a field's message goes again as soon as the field
// holds more than blanks.
void hideWhenFilled(Gtk::Entry& field, Gtk::Label& message);

// Lets a field take at most `maxChars` characters: typing or pasting beyond them keeps the first
// ones (a paste is cut to what still fits).
void capLength(Gtk::Entry& field, size_t maxChars);
void capLength(Gtk::TextView& field, size_t maxChars);

// The small grey line under a capped field ("höchstens 200 Zeichen"); the field's accessible
// description says the same.
Gtk::Label* lengthHintLabel(Gtk::Widget& field, size_t maxChars);

// One exactly-one-selected row of segments.
class SegmentedSelector : public Gtk::Box {
public:
    struct Segment {
        std::string label;
        std::string iconName; // may be empty
    };
    explicit SegmentedSelector(const std::vector<Segment>& segments, int selected = 0);

    int selected() const { return selected_; }
    void select(int index);
    Gtk::RadioButton& segment(int index) { return *buttons_.at(size_t(index)); }
    sigc::signal<void(int)>& signalChanged() { return changed_; }

private:
    std::vector<Gtk::RadioButton*> buttons_;
    int selected_ = 0;
    sigc::signal<void(int)> changed_;
};

// The dialog's title as a heading at the top of its content: without a window manager there is
// no title bar to show it.
void addDialogHeading(Gtk::Dialog& dialog);

// A modal question with a grey "Abbrechen" and a red confirm button. Answers true only for the
// confirm button; Escape, the window's close button and "Abbrechen" answer false.
struct ConfirmOptions {
    std::string title;
    std::string text;
    std::string confirmLabel;
    bool warningIcon = false;
    std::string cancelLabel = "Abbrechen";
    std::string confirmClass = "danger"; // "confirm-green" for a green button
    bool clickOutsideSaysNo = false;     // a click beside the dialog answers it with no
};
Task<bool> confirmDialog(Gtk::Window& parent, const ConfirmOptions& options);

// A modal dialog that a click beside it (on its parent or another window of the program) answers
// with `response`, as a tap outside a dialog on a touch screen does.
void closeOnClickOutside(Gtk::Dialog& dialog, int response);

// Asks as confirmDialog does and, on yes, runs `remove` if the screen that asked (its watch) is
// still there. True when it was removed.
Task<bool> confirmThenDelete(Gtk::Window& parent, ConfirmOptions options, LifetimeWatch owner,
                             std::function<Task<void>()> remove);

} // namespace feldora
