// The application root of one window: chooses the home screen of the window's role and type,
// and sets the window icon. Each window has its own.
#pragma once

#include "app/application_instance.h"
#include "ui/app_view.h"

#include <gtkmm/window.h>

#include <memory>

namespace feldora {

class FeldoraApp : public AppShell {
public:
    FeldoraApp(Gtk::Window& window, AppView& view);
    ~FeldoraApp() override;

    void setWindowIcon(const std::string& imagePath) override;
    void startApp(ApplicationInstance& instance) override;

    Gtk::Widget* homeScreen() const { return home_.get(); }

private:
    std::unique_ptr<Gtk::Widget> buildSubWindowHome(ApplicationInstance& instance);

    Gtk::Window& window_;
    AppView& view_;
    std::unique_ptr<Gtk::Widget> home_;
};

} // namespace feldora
