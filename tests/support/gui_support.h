// Screen tests: real windows of the program in this process, on the test display. Widgets are
// found by name, accessible name, button label or tooltip, then clicked, typed into and read.
#pragma once

#include "shell/gtk_window_backend.h"
#include "test_support.h"
#include "ui/app_view.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace feldora::test {

// Every widget below `root`, internal children included.
std::vector<Gtk::Widget*> allWidgets(Gtk::Widget& root);
// The first widget whose name, accessible name, button label or tooltip is `text`.
Gtk::Widget* findWidget(Gtk::Widget& root, const std::string& text);
template <typename W> W* find(Gtk::Widget& root, const std::string& text) {
    return dynamic_cast<W*>(findWidget(root, text));
}
// Every widget of type W whose name is `name`.
template <typename W> std::vector<W*> findAllNamed(Gtk::Widget& root, const std::string& name) {
    std::vector<W*> out;
    for (Gtk::Widget* w : allWidgets(root)) {
        if (auto* typed = dynamic_cast<W*>(w); typed && w->get_name() == name) {
            out.push_back(typed);
        }
    }
    return out;
}
// The visible top-level window (dialogs included) with this title or name.
Gtk::Window* findToplevel(const std::string& titleOrName);
// A key as the display delivers it: to the window, which tries its shortcuts and mnemonics and
// then hands the key to its focus widget. `modifiers` as GDK_CONTROL_MASK, GDK_MOD1_MASK, ….
void pressKey(Gtk::Window& window, guint keyval, GdkModifierType modifiers = GdkModifierType(0));
// Texts of all labels below `root`.
std::string allText(Gtk::Widget& root);
// With FELDORA_SCREENSHOT_DIR set: keeps what the window shows as <dir>/<name>.png, for a look by eye.
void saveScreenshot(Gtk::Window& window, const std::string& name);
// A street-map-like tile (PNG) for the fake tile servers of screen tests.
std::string fakeTilePng(int z, int x, int y);

// The program's windows: the first (master) window as the host makes it, and all windows the
// facility creates, with the database in a temporary folder.
class GuiFixture : public ::testing::Test {
protected:
    TempDir docs;
    std::unique_ptr<GtkWindowBackend> backend;
    Gtk::Window* masterWindow = nullptr;

    void SetUp() override;
    void TearDown() override;

    ApplicationInstance& master() { return *backend->instance(0); }
    // Writes fixture rows through a connection of the test's own before the windows start.
    void seedDatabase(const std::vector<Unit>& units, const std::vector<Incident>& incidents,
                      const std::vector<RadioChannel>& channels = {},
                      const std::vector<AlarmLoop>& loops = {});
    // Starts the first window (the launcher; with a window argument, that window's screen).
    void startMaster(std::vector<std::string> startArguments = {});
    // Opens a sub-window of `type` through the launcher's tile and waits until it shows its home.
    int openFromLauncher(const std::string& tileLabel);
    Gtk::Window& window(int id) { return *backend->window(id); }
    void settle() { drainLoop(); }
};

} // namespace feldora::test
