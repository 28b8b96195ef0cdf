#include "shell/project.h"

#include "core/remote/screen_arguments.h"
#include "features/home/views/launcher_view.h"
#include "features/reports/report_command.h"
#include "platform/util/log.h"
#include "shell/gtk_window_backend.h"
#include "ui/app_view.h"
#include "ui/widgets/png_images.h"

#include <glibmm/main.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <string>
#include <vector>

struct _FeldoraProject {
    int refs = 1;
    std::vector<std::string> arguments;
};

struct _FeldoraPluginRegistrar {
    std::string name;
    GtkWidget* view = nullptr;
};

namespace {

constexpr const char* kProjectKey = "feldora-project";

void ensureGtkmm() {
    static bool done = false;
    if (!done) {
        Gtk::Main::init_gtkmm_internals();
        done = true;
    }
}

GtkApplication* applicationOf(GtkWidget* view) {
    GtkWidget* top = gtk_widget_get_toplevel(view);
    if (!GTK_IS_WINDOW(top)) {
        return nullptr;
    }
    return gtk_window_get_application(GTK_WINDOW(top));
}

// Starts window 0's instance once the view is realised and the facility is registered.
void startFirstInstance(GtkWidget* view) {
    auto* project = static_cast<FeldoraProject*>(g_object_get_data(G_OBJECT(view), kProjectKey));
    GtkApplication* app = applicationOf(view);
    feldora::GtkWindowBackend* backend = app ? feldora::GtkWindowBackend::forApplication(app) : nullptr;
    if (!backend || !project) {
        feldora::logLine("[Main] Multi-Fenster-Dienst ist nicht registriert; Anwendung kann nicht starten.");
        return;
    }
    auto* appView = dynamic_cast<feldora::AppView*>(Glib::wrap(view));
    auto* window = dynamic_cast<Gtk::Window*>(Glib::wrap(gtk_widget_get_toplevel(view)));
    backend->adoptFirstWindow(*window, *appView, project->arguments);
}

} // namespace

FeldoraProject* feldora_project_new(void) {
    // The launcher's pictures are read on a worker while the first window is made.
    feldora::prefetchPngSurfaces(feldora::LauncherView::pictures());
    ensureGtkmm();
    return new _FeldoraProject();
}

void feldora_project_set_entrypoint_arguments(FeldoraProject* project, char** arguments) {
    project->arguments.clear();
    for (char** a = arguments; a && *a; ++a) {
        project->arguments.emplace_back(*a);
    }
}

void feldora_project_unref(FeldoraProject* project) {
    if (project && --project->refs == 0) {
        delete project;
    }
}

GtkWidget* feldora_view_new(FeldoraProject* project) {
    ensureGtkmm();
    auto* view = Gtk::manage(new feldora::AppView());
    GtkWidget* widget = GTK_WIDGET(view->gobj());
    ++project->refs;
    g_object_set_data_full(G_OBJECT(widget), kProjectKey, project,
                           [](gpointer p) { feldora_project_unref(static_cast<FeldoraProject*>(p)); });
    // "first-frame" is a real signal of the view's type, so that C code can connect to it.
    GType type = G_OBJECT_TYPE(widget);
    if (g_signal_lookup("first-frame", type) == 0) {
        g_signal_new("first-frame", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
    }
    view->signalFirstFrame().connect([widget] { g_signal_emit_by_name(widget, "first-frame"); });
    g_signal_connect(widget, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         Glib::signal_idle().connect_once([w] { startFirstInstance(w); });
                     }),
                     nullptr);
    return widget;
}

void feldora_view_set_background_color(GtkWidget* view, const GdkRGBA* colour) {
    if (auto* v = dynamic_cast<feldora::AppView*>(Glib::wrap(view))) {
        v->setBackground(Gdk::RGBA(const_cast<GdkRGBA*>(colour), true));
    }
}

FeldoraPluginRegistrar* feldora_view_get_registrar_for_plugin(GtkWidget* view, const char* name) {
    return new _FeldoraPluginRegistrar{name, view};
}

void feldora_plugin_registrar_unref(FeldoraPluginRegistrar* registrar) {
    delete registrar;
}

void multi_window_plugin_register_with_registrar(FeldoraPluginRegistrar* registrar) {
    if (GtkApplication* app = applicationOf(registrar->view)) {
        feldora::GtkWindowBackend::attachTo(app);
    }
}

// The audio player plays through GStreamer. Setting it up (the plugin registry) is the player's
// own, on its thread, after the first frame: nothing on the way to the first frame waits for it.
void audio_player_plugin_register_with_registrar(FeldoraPluginRegistrar*) {}

// The URL opener and the window manager work through GIO and GTK calls made by the application
// logic itself; registering them needs no state of their own.
void url_launcher_plugin_register_with_registrar(FeldoraPluginRegistrar*) {}
void window_manager_plugin_register_with_registrar(FeldoraPluginRegistrar*) {}

int feldora_report_command(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    if (const int status = feldora::runInfoCommand(arguments); status >= 0) {
        return status;
    }
    if (!feldora::isReportCommand(arguments)) {
        // Arguments for the screens on other computers that cannot be used end the run here.
        const auto screens = feldora::remote::parseScreenArguments(arguments);
        if (!screens.error.empty()) {
            std::fprintf(stderr, "%s\n", screens.error.c_str());
            return 2;
        }
        return -1;
    }
    return feldora::runReportCommand(arguments);
}

const FeldoraEntryPoints* feldora_entry_points(void) {
    static const FeldoraEntryPoints table = {
        feldora_report_command,
        feldora_project_new,
        feldora_project_set_entrypoint_arguments,
        feldora_project_unref,
        feldora_view_new,
        feldora_view_set_background_color,
        feldora_view_get_registrar_for_plugin,
        feldora_plugin_registrar_unref,
        audio_player_plugin_register_with_registrar,
        multi_window_plugin_register_with_registrar,
        url_launcher_plugin_register_with_registrar,
        window_manager_plugin_register_with_registrar,
    };
    return &table;
}
