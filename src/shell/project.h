/* What the native host sees of the application logic: the project (its entry-point arguments),
 * the view it draws into, and the registrars through which the host registers the native halves
 * of the platform facilities. A plain C interface, so that the host stays a GTK program. */
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

typedef struct _FeldoraProject FeldoraProject;
typedef struct _FeldoraPluginRegistrar FeldoraPluginRegistrar;

FeldoraProject* feldora_project_new(void);
/* The command line without the program path; NULL-terminated, copied. */
void feldora_project_set_entrypoint_arguments(FeldoraProject* project, char** arguments);
void feldora_project_unref(FeldoraProject* project);

/* The view that the application logic of the first window draws into. It emits "first-frame"
 * (no arguments) when its first frame is ready. The logic starts once the view is realised. */
GtkWidget* feldora_view_new(FeldoraProject* project);
void feldora_view_set_background_color(GtkWidget* view, const GdkRGBA* colour);

FeldoraPluginRegistrar* feldora_view_get_registrar_for_plugin(GtkWidget* view, const char* name);
void feldora_plugin_registrar_unref(FeldoraPluginRegistrar* registrar);

/* Native halves of the platform facilities. */
void audio_player_plugin_register_with_registrar(FeldoraPluginRegistrar* registrar);
void multi_window_plugin_register_with_registrar(FeldoraPluginRegistrar* registrar);
void url_launcher_plugin_register_with_registrar(FeldoraPluginRegistrar* registrar);
void window_manager_plugin_register_with_registrar(FeldoraPluginRegistrar* registrar);

/* A report asked for on the command line (arguments without the program path): -1 when the
 * arguments ask for none, otherwise the exit code after writing it. Needs no display. */
int feldora_report_command(int argc, char** argv);

/* All of the above in one table: the host loads the application logic as a module of its own
 * and finds everything through this one symbol. */
typedef struct {
    int (*report_command)(int argc, char** argv);
    FeldoraProject* (*project_new)(void);
    void (*project_set_entrypoint_arguments)(FeldoraProject* project, char** arguments);
    void (*project_unref)(FeldoraProject* project);
    GtkWidget* (*view_new)(FeldoraProject* project);
    void (*view_set_background_color)(GtkWidget* view, const GdkRGBA* colour);
    FeldoraPluginRegistrar* (*view_get_registrar_for_plugin)(GtkWidget* view, const char* name);
    void (*plugin_registrar_unref)(FeldoraPluginRegistrar* registrar);
    void (*audio_player_plugin_register_with_registrar)(FeldoraPluginRegistrar* registrar);
    void (*multi_window_plugin_register_with_registrar)(FeldoraPluginRegistrar* registrar);
    void (*url_launcher_plugin_register_with_registrar)(FeldoraPluginRegistrar* registrar);
    void (*window_manager_plugin_register_with_registrar)(FeldoraPluginRegistrar* registrar);
} FeldoraEntryPoints;

#define FELDORA_ENTRY_POINTS_SYMBOL "feldora_entry_points"
const FeldoraEntryPoints* feldora_entry_points(void);

G_END_DECLS
