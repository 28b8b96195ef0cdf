// The application root of one window: theme, page stack and the home screen of the window's role
// and type; also sets the window icon. Each window has its own.
#pragma once

#include "core/theme/theme_provider.h"
#include "instances/application_instance.h"
#include "ui/app_view.h"
#include "ui/widgets/page_stack.h"

#include <gtkmm/window.h>

#include <memory>

namespace feldora {

class FeldoraApp : public AppShell {
public:
    FeldoraApp(Gtk::Window& window, AppView& view);
    ~FeldoraApp() override;

    void setWindowIcon(const std::string& imagePath) override;
    void startApp(ApplicationInstance& instance) override;

    PageStack& pages() { return pages_; }
    ThemeProvider& theme() { return theme_; }

private:
    std::unique_ptr<Gtk::Widget> buildHome(ApplicationInstance& instance);
    void applyTheme();
    void decodeWindowIcon(const std::string& imagePath);
    static void onIconDecoded(GObject* source, GAsyncResult* result, gpointer self);

    Gtk::Window& window_;
    AppView& view_;
    PageStack pages_;
    sigc::connection writeFailed_;
    sigc::connection playbackBand_;
    ThemeProvider theme_;
    GCancellable* iconDecoding_ = nullptr;
    LifetimeToken alive_;
};

} // namespace feldora
