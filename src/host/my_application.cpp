#include "host/my_application.h"

#include "host/app_module.h"
#include "host/generated_plugin_registrant.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <cstring>

struct _MyApplication {
    GtkApplication parent_instance;
    char** entrypoint_arguments; // the command line without the program path
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

// FELDORA_REPORT_FIRST_FRAME=1 (for the start-up benchmark): once the first frame is painted,
// print the monotonic clock in microseconds on standard output and quit.
static gboolean first_paint_cb(GtkWidget* window, cairo_t*, gpointer application) {
    std::printf("first-frame %lld\n", static_cast<long long>(g_get_monotonic_time()));
    std::fflush(stdout);
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(first_paint_cb), application);
    g_idle_add(
        [](gpointer app) -> gboolean {
            g_application_quit(G_APPLICATION(app));
            return G_SOURCE_REMOVE;
        },
        application);
    return FALSE;
}

static void first_frame_cb(MyApplication* self, GtkWidget* view) {
    GtkWidget* window = gtk_widget_get_toplevel(view);
    if (g_strcmp0(g_getenv("FELDORA_REPORT_FIRST_FRAME"), "1") == 0) {
        g_signal_connect_after(window, "draw", G_CALLBACK(first_paint_cb), self);
    }
    gtk_widget_show(window);
}

static void make_first_window_with(MyApplication* self, const FeldoraEntryPoints* logic) {
    GApplication* application = G_APPLICATION(self);
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

    // A plain title under X11 window managers other than GNOME Shell; a header bar elsewhere.
    gboolean use_header_bar = TRUE;
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_window_get_screen(window);
    if (GDK_IS_X11_SCREEN(screen)) {
        const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
        if (g_strcmp0(wm_name, "GNOME Shell") != 0) {
            use_header_bar = FALSE;
        }
    }
#endif
    if (use_header_bar) {
        GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
        gtk_widget_show(GTK_WIDGET(header_bar));
        gtk_header_bar_set_title(header_bar, "feldora");
        gtk_header_bar_set_show_close_button(header_bar, TRUE);
        gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
    } else {
        gtk_window_set_title(window, "feldora");
    }

    gtk_window_set_default_size(window, 1280, 720);

    FeldoraProject* project = logic->project_new();
    logic->project_set_entrypoint_arguments(project, self->entrypoint_arguments);

    GtkWidget* view = logic->view_new(project);
    GdkRGBA background;
    gdk_rgba_parse(&background, "#000000");
    logic->view_set_background_color(view, &background);
    gtk_widget_show(view);
    gtk_container_add(GTK_CONTAINER(window), view);

    // The window is shown once the first frame is ready, never empty.
    g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
    gtk_widget_realize(view);

    feldora_register_plugins(logic, view);

    gtk_widget_grab_focus(view);
    logic->project_unref(project);
}

// The first window, once the application logic is loaded (normally it is by now: it was loaded
// while GTK started up). Without it (reported) no window is made and the run ends.
static void make_first_window(const FeldoraEntryPoints* logic, gpointer application) {
    if (logic) {
        make_first_window_with(MY_APPLICATION(application), logic);
    }
    g_application_release(G_APPLICATION(application));
}

static void my_application_activate(GApplication* application) {
    g_application_hold(application);
    whenAppModuleLoaded(make_first_window, application);
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
    MyApplication* self = MY_APPLICATION(application);
    // Strip out the first argument as it is the binary name.
    self->entrypoint_arguments = g_strdupv(*arguments + 1);

    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        g_warning("Failed to register: %s", error->message);
        *exit_status = 1;
        return TRUE;
    }

    g_application_activate(application);
    *exit_status = 0;
    return TRUE;
}

static void my_application_startup(GApplication* application) {
    // The application logic is loaded on a thread of its own while GTK reads its theme. Loading a
    // library holds the loader's lock until it is done, and GTK takes that lock while it connects
    // to the display and when it loads GIO's modules (at the theme's first file): both are done
    // first, so that nothing here waits for the loading.
    gtk_init(nullptr, nullptr);
    g_vfs_get_default();
    loadAppModuleSoon();
    G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
    MyApplication* self = MY_APPLICATION(object);
    g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
    G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->activate = my_application_activate;
    G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
    G_APPLICATION_CLASS(klass)->startup = my_application_startup;
    G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
    G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
    // The program name is the application id, so that the desktop matches windows to its entry.
    g_set_prgname(FELDORA_APPLICATION_ID);
    return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", FELDORA_APPLICATION_ID,
                                       "flags", 32 /* G_APPLICATION_NON_UNIQUE */, nullptr));
}
