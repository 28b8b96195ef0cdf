/*
 * Walks live GTK widget trees, feeds made-up key events into GTK's own dispatch, and runs the
 * program's windows inside the test process. Searching and reading text rest on one depth-first
 * walk, so its order decides which match comes first. In a fixture test rows are seeded first,
 * then the master window is started, then sub-windows are opened from its tiles. Teardown closes
 * the sub-windows first and the master window last. Screenshots and drawn map tiles need no
 * fixture.
 */
#include "gui_support.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/pixbuf.h>

#include "core/database/database_helper.h"

#include <atkmm/object.h>
#include <gtkmm/container.h>

namespace feldora::test {

namespace {
// Adds a parent before its children. gtk_container_forall also visits internal children, which
// gtk_container_foreach would leave out. GTK takes a plain function pointer, so the lambda
// captures nothing and the list travels through the data pointer.
void collect(GtkWidget* widget, std::vector<Gtk::Widget*>& out) {
    out.push_back(Glib::wrap(widget));
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                collect(child, *static_cast<std::vector<Gtk::Widget*>*>(data));
            },
            &out);
    }
}
} // namespace

std::vector<Gtk::Widget*> allWidgets(Gtk::Widget& root) {
    std::vector<Gtk::Widget*> out;
    collect(root.gobj(), out);
    return out;
}

// Hidden widgets match too, and a widget without a name of its own reports its type name. The
// first match ends the search whatever its type: find<W> then yields null if that one is no W,
// even if a W with the same text follows.
Gtk::Widget* findWidget(Gtk::Widget& root, const std::string& text) {
    for (Gtk::Widget* w : allWidgets(root)) {
        if (w->get_name() == text || w->get_tooltip_text() == text) {
            return w;
        }
        // A button comes before the label inside it in the walk, so searching for its caption
        // yields the button, which can be clicked, and not the inner label.
        if (auto acc = w->get_accessible(); acc && acc->get_name() == text) {
            return w;
        }
        if (auto* b = dynamic_cast<Gtk::Button*>(w); b && b->get_label() == text) {
            return w;
        }
    }
    return nullptr;
}

void pressKey(Gtk::Window& window, guint keyval, GdkModifierType modifiers) {
    // Keys go to the window with the keyboard focus: it is given to this one first, as a window
    // manager would (moving the focus by arrow keys depends on it).
    if (!window.has_toplevel_focus()) {
        gdk_window_focus(window.get_window()->gobj(), GDK_CURRENT_TIME);
        if (!runLoopUntil([&] { return window.has_toplevel_focus(); }, 2000)) {
            // If the display gives no focus within two seconds, GTK is told of it by a made-up
            // focus event, so the window's focus handling runs all the same.
            GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
            // gdk_event_free drops a reference to the event's window, so the event needs one of
            // its own. Without it the window would lose a reference with each key sent.
            focus->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
            focus->focus_change.send_event = TRUE;
            focus->focus_change.in = TRUE;
            gdk_event_set_device(
                focus, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
            gtk_main_do_event(focus);
            gdk_event_free(focus);
        }
    }
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* key = gdk_event_new(type);
        key->key.keyval = keyval;
        key->key.state = modifiers;
        key->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        key->key.send_event = TRUE;
        // Key bindings (Enter activating a button) look at the key, not only at its symbol.
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        // The first entry for the symbol is taken. If the layout has no key for it, the key code
        // stays 0 and the event carries the symbol alone.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                              &keys, &count) &&
            count > 0) {
            key->key.hardware_keycode = guint16(keys[0].keycode);
            key->key.group = guint8(keys[0].group);
        }
        g_free(keys);
        gdk_event_set_device(key,
                             gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(key);
        gdk_event_free(key);
    }
    drainLoop();
}

// Hidden windows are passed over, so a dialog that was only hidden and still exists does not count
// as open.
Gtk::Window* findToplevel(const std::string& titleOrName) {
    for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
        if (w->get_visible() && (w->get_title() == titleOrName || w->get_name() == titleOrName)) {
            return w;
        }
    }
    return nullptr;
}

std::string allText(Gtk::Widget& root) {
    std::string out;
    for (Gtk::Widget* w : allWidgets(root)) {
        // This asks for the label's own visible flag only: a shown label inside a hidden parent is
        // still part of the text. Each label ends with a line break, so neighbouring texts do not
        // run together.
        if (auto* l = dynamic_cast<Gtk::Label*>(w); l && l->get_visible()) {
            out += l->get_text() + "\n";
        }
    }
    return out;
}

void GuiFixture::SetUp() {
    // A new backend for each test, with its folders set before any window is handed to it.
    backend = std::make_unique<GtkWindowBackend>(nullptr);
    backend->setDocumentsDir(docs.path());
    // Every test starts with an empty tile cache of its own.
    backend->setTileCacheRoot(docs.path() + "/tiles");
}

void GuiFixture::TearDown() {
    for (int id : backend->facility().subWindowIds()) {
        backend->close(id);
    }
    if (masterWindow) {
        masterWindow->hide();
    }
    // Work queued by the closing runs while the backend and the master window still exist. The
    // backend then goes before the window it was given by reference, and a second round handles
    // what their destruction leaves behind.
    drainLoop();
    backend.reset();
    delete masterWindow;
    masterWindow = nullptr;
    drainLoop();
}

void GuiFixture::seedDatabase(const std::vector<Unit>& units, const std::vector<Incident>& incidents,
                              const std::vector<RadioChannel>& channels,
                              const std::vector<AlarmLoop>& loops) {
    DatabaseHelper db(docs.path());
    await(db.initializeDatabase());
    for (const Unit& u : units) {
        await(db.saveUnit(u));
    }
    for (const RadioChannel& c : channels) {
        await(db.saveRadioChannel(c));
    }
    for (const AlarmLoop& l : loops) {
        await(db.saveAlarmLoop(l));
    }
    // Incidents come last: they can name units and a radio channel, whose rows are then already
    // written.
    for (const Incident& i : incidents) {
        await(db.saveIncident(i));
    }
    drainLoop();
}

void GuiFixture::startMaster(std::vector<std::string> startArguments) {
    // Not managed by GTK, so TearDown has to delete it. The view inside is managed and goes with
    // the window.
    masterWindow = new Gtk::Window();
    masterWindow->set_title("feldora");
    masterWindow->set_default_size(1280, 720);
    auto* view = Gtk::manage(new AppView());
    masterWindow->add(*view);
    view->show();
    // The window stays hidden until the view reports its first frame. That is why a started
    // instance is not enough below and visibility is waited for separately.
    view->signalFirstFrame().connect([this] { masterWindow->present(); });
    backend->adoptFirstWindow(*masterWindow, *view, std::move(startArguments));
    ASSERT_TRUE(runLoopUntil([&] { return backend->instance(0) && backend->instance(0)->isStarted(); }));
    ASSERT_TRUE(runLoopUntil([&] { return masterWindow->get_visible(); }));
}

int GuiFixture::openFromLauncher(const std::string& tileLabel) {
    auto* tile = find<Gtk::Button>(*masterWindow, tileLabel);
    EXPECT_NE(tile, nullptr) << tileLabel;
    if (!tile) {
        return -1;
    }
    // The new window is known only by the list growing: with 2 open before the click, the wait
    // ends at 3, and the last id is taken as the new one.
    size_t before = backend->facility().subWindowIds().size();
    tile->clicked();
    EXPECT_TRUE(runLoopUntil([&] { return backend->facility().subWindowIds().size() > before; }));
    int id = backend->facility().subWindowIds().back();
    EXPECT_TRUE(runLoopUntil([&] { return backend->window(id) && backend->window(id)->get_visible(); }));
    drainLoop();
    return id;
}

void saveScreenshot(Gtk::Window& window, const std::string& name) {
    const char* dir = g_getenv("FELDORA_SCREENSHOT_DIR");
    if (!dir || !window.get_window()) {
        return;
    }
    // Windows overlap on a display without a window manager: this one comes to the top and draws
    // itself there first.
    window.get_window()->raise();
    // The condition never holds, so this simply lets the loop run for 300 ms, in which the raised
    // window can draw itself.
    runLoopUntil([] { return false; }, 300);
    auto gdkWindow = window.get_window();
    auto shot = Gdk::Pixbuf::create(gdkWindow, 0, 0, gdkWindow->get_width(), gdkWindow->get_height());
    if (shot) {
        shot->save(std::string(dir) + "/" + name + ".png", "png");
    }
}

std::string fakeTilePng(int z, int x, int y) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 256, 256);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0.95, 0.94, 0.91);
    cr->paint();
    // A few "streets" that join at the tile edges, and blocks of houses.
    cr->set_source_rgb(1, 1, 1);
    cr->set_line_width(10);
    cr->move_to(0, 96);
    cr->line_to(256, 96);
    cr->move_to(160, 0);
    cr->line_to(160, 256);
    cr->stroke();
    cr->set_source_rgb(0.87, 0.85, 0.82);
    for (int i = 0; i < 4; ++i) {
        // Staggers four houses by tile. For x = 1, y = 1 the offsets are 40, 0, 20 and 40, so the
        // tops lie at 170, 130, 150 and 170. The lowest edge is 198 and the rightmost 132, clear
        // of the street around 160.
        cr->rectangle(20 + 30 * i, 130 + ((x + y + i) % 3) * 20, 22, 28);
    }
    cr->fill();
    cr->set_source_rgb(0.68, 0.82, 0.62);
    cr->rectangle(185, 130, 55, 100);
    cr->fill();
    cr->set_source_rgb(0.6, 0.6, 0.6);
    cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_NORMAL);
    cr->set_font_size(10);
    cr->move_to(6, 250);
    cr->show_text(std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y));
    std::string bytes;
    // Cairo delivers the PNG in several pieces, which are appended in order. Any status other than
    // success would end the writing.
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return bytes;
}

} // namespace feldora::test
