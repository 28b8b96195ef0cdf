// The floor for the start-up benchmark: an empty gtkmm-3 window of Feldora's size, started the way
// Feldora starts. Prints the monotonic clock at its first painted frame and quits.
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <cstdio>

int main(int argc, char** argv) {
    auto app = Gtk::Application::create(argc, argv, "de.feldora.EmptyWindow", Gio::APPLICATION_NON_UNIQUE);
    Gtk::Window window;
    window.set_title("feldora");
    window.set_default_size(1280, 720);
    window.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
            static bool reported = false;
            if (!reported) {
                reported = true;
                std::printf("first-frame %lld\n", static_cast<long long>(g_get_monotonic_time()));
                std::fflush(stdout);
                Glib::signal_idle().connect_once([&] { app->quit(); });
            }
            return false;
        },
        true);
    return app->run(window);
}
