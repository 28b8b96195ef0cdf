#include "gui_support.h"

#include "core/database/database_helper.h"

#include <atkmm/object.h>
#include <gtkmm/container.h>

namespace feldora::test {

namespace {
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

Gtk::Widget* findWidget(Gtk::Widget& root, const std::string& text) {
    for (Gtk::Widget* w : allWidgets(root)) {
        if (w->get_name() == text || w->get_tooltip_text() == text) {
            return w;
        }
        if (auto acc = w->get_accessible(); acc && acc->get_name() == text) {
            return w;
        }
        if (auto* b = dynamic_cast<Gtk::Button*>(w); b && b->get_label() == text) {
            return w;
        }
    }
    return nullptr;
}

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
        if (auto* l = dynamic_cast<Gtk::Label*>(w); l && l->get_visible()) {
            out += l->get_text() + "\n";
        }
    }
    return out;
}

void GuiFixture::SetUp() {
    backend = std::make_unique<GtkWindowBackend>(nullptr);
    backend->setDocumentsDir(docs.path());
}

void GuiFixture::TearDown() {
    for (int id : backend->facility().subWindowIds()) {
        backend->close(id);
    }
    if (masterWindow) {
        masterWindow->hide();
    }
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
    for (const Incident& i : incidents) {
        await(db.saveIncident(i));
    }
    drainLoop();
}

void GuiFixture::startMaster() {
    masterWindow = new Gtk::Window();
    masterWindow->set_title("feldora");
    masterWindow->set_default_size(1280, 720);
    auto* view = Gtk::manage(new AppView());
    masterWindow->add(*view);
    view->show();
    view->signalFirstFrame().connect([this] { masterWindow->present(); });
    backend->adoptFirstWindow(*masterWindow, *view, {});
    ASSERT_TRUE(runLoopUntil([&] { return backend->instance(0) && backend->instance(0)->isStarted(); }));
    ASSERT_TRUE(runLoopUntil([&] { return masterWindow->get_visible(); }));
}

int GuiFixture::openFromLauncher(const std::string& tileLabel) {
    auto* tile = find<Gtk::Button>(*masterWindow, tileLabel);
    EXPECT_NE(tile, nullptr) << tileLabel;
    if (!tile) {
        return -1;
    }
    size_t before = backend->facility().subWindowIds().size();
    tile->clicked();
    EXPECT_TRUE(runLoopUntil([&] { return backend->facility().subWindowIds().size() > before; }));
    int id = backend->facility().subWindowIds().back();
    EXPECT_TRUE(runLoopUntil([&] { return backend->window(id) && backend->window(id)->get_visible(); }));
    drainLoop();
    return id;
}

} // namespace feldora::test
