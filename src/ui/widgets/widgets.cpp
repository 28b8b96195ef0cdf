/*
 * Builds and equips GTK widgets for the program's screens: buttons and labels, accessible names,
 * length caps, a segmented selector and modal dialogs. Widgets that are returned are managed, so
 * the container they are packed into owns them; the dialog of confirmDialog is not, and deletes
 * itself after its answer. Several helpers leave signal handlers behind that refer to the widgets
 * they were given. Work that has to wait until a signal is over goes through postToLoop, and
 * confirmThenDelete builds on the task that confirmDialog returns.
 */
#include "ui/widgets/widgets.h"
#include "ui/theme/app_themes.h"
#include "ui/widgets/shortcuts.h"

#include "core/records/text_limits.h"
#include "platform/util/text.h"
#include "ui/theme/colours.h"

#include <atkmm/object.h>
#include <glibmm/markup.h>
#include <gtkmm/dialog.h>
#include <gtkmm/image.h>

namespace feldora {

void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
    if (auto accessible = widget.get_accessible()) {
        accessible->set_name(name);
    }
}

void setAccessibleText(Gtk::Widget& widget, const std::string& text) {
    if (auto accessible = widget.get_accessible()) {
        accessible->set_role(Atk::ROLE_LABEL);
        accessible->set_name(text);
    }
}

Gtk::Button* makeIconButton(const std::string& iconName, const std::string& tooltip) {
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_image_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
    button->set_tooltip_text(tooltip);
    button->set_relief(Gtk::RELIEF_NONE);
    setAccessibleName(*button, tooltip);
    return button;
}

// The end alignments and the 24 pixel margins put the button in the corner only if its container
// gives it the whole area, as an overlay does.
Gtk::Button* makeFloatingButton(const std::string& tooltip) {
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    button->set_tooltip_text(tooltip);
    button->get_style_context()->add_class("fab");
    button->set_halign(Gtk::ALIGN_END);
    button->set_valign(Gtk::ALIGN_END);
    button->set_margin_end(24);
    button->set_margin_bottom(24);
    setAccessibleName(*button, tooltip);
    return button;
}

void afterFirstFrame(Gtk::Widget& widget, LifetimeWatch owner, std::function<void()> fn) {
    auto connection = std::make_shared<sigc::connection>();
    *connection = widget.signal_draw().connect(
        [connection, owner, fn = std::move(fn)](const Cairo::RefPtr<Cairo::Context>&) {
            // Disconnects itself on the first draw, so later frames do not run `fn` again. The
            // shared pointer is needed because the connection exists only after the handler that
            // captures it has been made.
            connection->disconnect();
            // This handler runs before the widget's own drawing, so `fn` is posted instead of
            // called here. The watch is tested when the posted task runs, because the owner may go
            // in between.
            postToLoop([owner, fn] {
                if (owner) {
                    fn();
                }
            });
            return false;
        },
        false);
}

void deleteAllChildren(Gtk::Container& container) {
    // get_children() returns a list of its own, so removing a child does not disturb the loop.
    for (Gtk::Widget* child : container.get_children()) {
        container.remove(*child);
        delete child;
    }
}

Gtk::Label* makeLabel(const std::string& text, std::initializer_list<const char*> classes) {
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    for (const char* c : classes) {
        label->get_style_context()->add_class(c);
    }
    return label;
}

// The handler runs whenever the popup opens or closes and reads the window's classes anew, so a
// theme changed in the meantime is picked up. `combo` is captured by reference.
void themePopupLikeWindow(Gtk::ComboBox& combo) {
    combo.property_popup_shown().signal_changed().connect([&combo] {
        // The popup is internal to GTK's combo box and is reached through its accessible object.
        // If that leads to no widget, or the combo is not in a window, nothing is changed.
        AtkObject* popup = gtk_combo_box_get_popup_accessible(combo.gobj());
        GtkWidget* menu =
            popup && GTK_IS_ACCESSIBLE(popup) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(popup)) : nullptr;
        auto* window = dynamic_cast<Gtk::Window*>(combo.get_toplevel());
        if (!menu || !window) {
            return;
        }
        GtkWidget* popupWindow = gtk_widget_get_toplevel(menu);
        for (GtkWidget* w : {menu, popupWindow}) {
            GtkStyleContext* style = gtk_widget_get_style_context(w);
            // One class is added and the other removed: in a dark window the popup gets
            // "feldora-dark" and loses a "feldora-light" left from an earlier opening. Without the
            // removal both could apply at once.
            for (const char* theme : {"feldora-dark", "feldora-light"}) {
                if (window->get_style_context()->has_class(theme)) {
                    gtk_style_context_add_class(style, theme);
                } else {
                    gtk_style_context_remove_class(style, theme);
                }
            }
        }
    });
}

// Only hides the message; showing it is up to the form's check. `message` is captured by
// reference, so it must live as long as the field can still change.
void hideWhenFilled(Gtk::Entry& field, Gtk::Label& message) {
    field.signal_changed().connect([&field, &message] {
        if (!trimmed(field.get_text()).empty()) {
            message.hide();
        }
    });
}

// Makes one radio button per segment, all in one group, so GTK itself keeps them exclusive. An
// index in `segments` is also the index in buttons_ and the value that signalChanged() sends.
SegmentedSelector::SegmentedSelector(const std::vector<Segment>& segments, int selected)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), selected_(selected) {
    get_style_context()->add_class("linked");
    get_style_context()->add_class("segmented");
    Gtk::RadioButton::Group group;
    for (size_t i = 0; i < segments.size(); ++i) {
        auto* b = Gtk::manage(new Gtk::RadioButton(group, segments[i].label));
        b->set_mode(false); // drawn as a toggle button
        if (!segments[i].iconName.empty()) {
            b->set_image_from_icon_name(segments[i].iconName, Gtk::ICON_SIZE_BUTTON);
            b->set_always_show_image(true);
        }
        setAccessibleName(*b, segments[i].label);
        // Set before this button's handler is connected, and selected_ already holds the value, so
        // building the row emits nothing. The first button of a group starts active and gives way
        // when the selected one is set.
        b->set_active(int(i) == selected);
        b->signal_toggled().connect([this, b, i] {
            // A switch from segment 0 to 2 toggles both buttons. The one going off fails the first
            // test, so the change is emitted once, with 2.
            if (b->get_active() && selected_ != int(i)) {
                selected_ = int(i);
                changed_.emit(selected_);
            }
        });
        buttons_.push_back(b);
        pack_start(*b, Gtk::PACK_EXPAND_WIDGET);
    }
}

// Takes the same path as a click, so a real change is emitted too, while selecting the current
// segment does nothing. An index out of range throws std::out_of_range.
void SegmentedSelector::select(int index) {
    buttons_.at(size_t(index))->set_active(true);
}

// GTK cuts text that is already longer, and takes 0 as no limit at all. The text view's version
// differs in both: it leaves existing text alone, and with 0 it lets nothing in.
void capLength(Gtk::Entry& field, size_t maxChars) {
    field.set_max_length(int(maxChars));
}

void capLength(Gtk::TextView& field, size_t maxChars) {
    // A text view has no limit of its own: an insertion that would go beyond it is stopped and
    // its first characters that still fit are inserted instead.
    Glib::RefPtr<Gtk::TextBuffer> buffer = field.get_buffer();
    // A raw pointer, because a RefPtr captured in the buffer's own handler would keep the buffer
    // alive for ever. The cap belongs to this buffer: a view given another buffer later needs
    // capLength again.
    GtkTextBuffer* raw = buffer->gobj();
    auto inserting = std::make_shared<bool>(false);
    buffer->signal_insert().connect(
        [raw, maxChars, inserting](const Gtk::TextBuffer::iterator& at, const Glib::ustring& text, int) {
            // The shortened text inserted below comes through this handler again and is let pass.
            if (*inserting) {
                return;
            }
            // Both counts are characters, not bytes, so an "ä" counts as one. With a cap of 200,
            // 195 characters present and 12 pasted, 207 is too many, and the first 5 of the paste
            // go in.
            const size_t have = size_t(gtk_text_buffer_get_char_count(raw));
            const size_t adding = text.length();
            if (have + adding <= maxChars) {
                return;
            }
            // Stopping the emission keeps the buffer's default handler, which does the actual
            // insertion, from adding the full text.
            g_signal_stop_emission_by_name(raw, "insert-text");
            // The text may already be longer than the cap if it was there before; the test keeps
            // the unsigned subtraction from wrapping round to a huge number.
            const size_t room = maxChars > have ? maxChars - have : 0;
            if (room == 0) {
                gtk_widget_error_bell(nullptr);
                return;
            }
            *inserting = true;
            const Glib::ustring fitting = text.substr(0, room);
            // The iterator is the emitter's own: inserting at it moves it behind the text, as
            // the emitter expects after an insertion.
            gtk_text_buffer_insert(raw, const_cast<GtkTextIter*>(at.gobj()), fitting.c_str(),
                                   int(fitting.bytes()));
            *inserting = false;
        },
        false);
}

// Only tells the limit and does not enforce it: the field needs capLength with the same number.
// The caller places the label.
Gtk::Label* lengthHintLabel(Gtk::Widget& field, size_t maxChars) {
    const std::string hint = lengthHint(maxChars);
    auto* label = makeLabel(hint, {"muted"});
    label->set_name("length-hint");
    label->set_xalign(0);
    addWidgetCss(*label, "label { font-size: 11px; }");
    if (auto accessible = field.get_accessible()) {
        accessible->set_description(hint);
    }
    return label;
}

// Reads the title once, so it must be set before this call, and a later title does not reach the
// heading. The title is escaped because it goes into markup.
void addDialogHeading(Gtk::Dialog& dialog) {
    auto* heading = Gtk::manage(new Gtk::Label());
    heading->set_name("dialog-heading");
    heading->set_markup("<span size='large' weight='bold'>" + Glib::Markup::escape_text(dialog.get_title()) +
                        "</span>");
    heading->set_xalign(0);
    heading->set_line_wrap(true);
    heading->set_margin_bottom(6);
    Gtk::Box* area = dialog.get_content_area();
    area->pack_start(*heading, Gtk::PACK_SHRINK);
    // Moved to the front, so the heading comes first even if the content area was already filled.
    area->reorder_child(*heading, 0);
}

void closeOnClickOutside(Gtk::Dialog& dialog, int response) {
    // While a modal dialog holds the grab, GTK hands it the presses meant for the program's other
    // windows: a press whose window is not the dialog's own was made beside it.
    dialog.add_events(Gdk::BUTTON_PRESS_MASK);
    dialog.signal_button_press_event().connect(
        [&dialog, response](GdkEventButton* e) {
            GdkWindow* own = dialog.get_window() ? dialog.get_window()->gobj() : nullptr;
            // A press on a widget inside the dialog may carry that widget's own window, so its
            // toplevel is compared. Presses inside, and those before the dialog has a window,
            // return false and are handled as usual.
            if (!own || !e->window || gdk_window_get_toplevel(e->window) == own) {
                return false;
            }
            dialog.response(response);
            return true;
        },
        false);
}

// A plain function, not a coroutine: the dialog is shown during the call, and `options` is read in
// full before it returns, so it need not outlive the call. The dialog is made with new and belongs
// to its response handler, which deletes it.
Task<bool> confirmDialog(Gtk::Window& parent, const ConfirmOptions& options) {
    auto* dialog = new Gtk::Dialog(options.title, parent, true);
    dialog->set_name("confirm-dialog");
    AppThemes::follow(*dialog, parent);
    dialog->set_default_size(460, -1);
    auto* area = dialog->get_content_area();
    area->set_spacing(12);
    area->set_border_width(18);
    auto* titleRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    if (options.warningIcon) {
        auto* icon = Gtk::manage(new Gtk::Image());
        icon->set_from_icon_name("feldora-warning-symbolic", Gtk::ICON_SIZE_DIALOG);
        icon->override_color(Gdk::RGBA("#E53935"));
        titleRow->pack_start(*icon, Gtk::PACK_SHRINK);
    }
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_markup("<span size='large' weight='bold'>" + Glib::Markup::escape_text(options.title) +
                      "</span>");
    title->set_xalign(0);
    titleRow->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
    area->pack_start(*titleRow, Gtk::PACK_SHRINK);
    auto* text = Gtk::manage(new Gtk::Label(options.text));
    text->set_name("confirm-text");
    text->set_line_wrap(true);
    text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR); // a long word in it never widens the dialog
    text->set_max_width_chars(60);
    text->set_xalign(0);
    area->pack_start(*text, Gtk::PACK_SHRINK);
    Gtk::Button* cancel = dialog->add_button(options.cancelLabel, Gtk::RESPONSE_CANCEL);
    cancel->get_style_context()->add_class("cancel");
    cancel->set_relief(Gtk::RELIEF_NONE);
    Gtk::Button* confirm = dialog->add_button(options.confirmLabel, Gtk::RESPONSE_OK);
    confirm->get_style_context()->add_class(options.confirmClass);
    confirmWithKeys(*dialog, *confirm, Gtk::RESPONSE_OK);
    if (options.clickOutsideSaysNo) {
        closeOnClickOutside(*dialog, Gtk::RESPONSE_CANCEL);
    }
    dialog->show_all();

    Completer<bool> answer;
    // The handler holds its own copy of the completer, since the local one goes when this function
    // returns. Any response other than RESPONSE_OK counts as no, which covers the window being
    // closed.
    dialog->signal_response().connect([dialog, answer](int response) mutable {
        answer.complete(response == Gtk::RESPONSE_OK);
        dialog->hide();
        // The dialog goes after the current task (it is still emitting this signal).
        postToLoop([dialog] { delete dialog; });
    });
    return answer.task();
}

// `options`, `owner` and `remove` are taken by value so that they stay in the coroutine while it
// waits for the answer, when the caller's own objects may be gone.
Task<bool> confirmThenDelete(Gtk::Window& parent, ConfirmOptions options, LifetimeWatch owner,
                             std::function<Task<void>()> remove) {
    const bool yes = co_await confirmDialog(parent, options);
    // The watch is tested after the wait, because the asking screen can go while the question is
    // open. A yes then still returns false and nothing is removed.
    if (!yes || !owner) {
        co_return false;
    }
    // True is returned only once the removal has finished, so a caller can refresh its list right
    // after.
    co_await remove();
    co_return true;
}

} // namespace feldora
