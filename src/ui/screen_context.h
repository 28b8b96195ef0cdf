// What a screen is given: its window's application instance (state store, database, messages),
// the page stack it lives on, and the window itself.
#pragma once

#include "instances/application_instance.h"
#include "ui/widgets/page_stack.h"

#include <gtkmm/window.h>

namespace feldora {

struct ScreenContext {
    ApplicationInstance& instance;
    PageStack& pages;
    Gtk::Window& window;

    IncidentProvider& store() const { return *instance.provider(); }
    DatabaseHelper& database() const { return instance.database(); }
    WindowChannel& channel() const { return instance.channel(); }
};

} // namespace feldora
