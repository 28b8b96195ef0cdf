/*
 * Attaches the audio, window and link plug-ins to a view, using the functions in the entry-point
 * table, so `logic` must not be null here.
 */
#include "host/generated_plugin_registrant.h"

void feldora_register_plugins(const FeldoraEntryPoints* logic, GtkWidget* view) {
    struct Plugin {
        const char* name;
        void (*registerWith)(FeldoraPluginRegistrar*);
    };
    // Serial ports, printing and screen enumeration are not registered: nothing in the program
    // uses them.
    const Plugin plugins[] = {
        {"AudioPlayerPlugin", logic->audio_player_plugin_register_with_registrar},
        {"MultiWindowPlugin", logic->multi_window_plugin_register_with_registrar},
        {"UrlLauncherPlugin", logic->url_launcher_plugin_register_with_registrar},
        {"WindowManagerPlugin", logic->window_manager_plugin_register_with_registrar},
    };
    for (const Plugin& p : plugins) {
        FeldoraPluginRegistrar* registrar = logic->view_get_registrar_for_plugin(view, p.name);
        p.registerWith(registrar);
        // Each round obtains its own registrar and gives that reference back once the plug-in has
        // been registered with it.
        logic->plugin_registrar_unref(registrar);
    }
}
