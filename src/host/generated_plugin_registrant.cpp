#include "host/generated_plugin_registrant.h"

#include "ui/project.h"

void feldora_register_plugins(GtkWidget* view) {
    struct Plugin {
        const char* name;
        void (*registerWith)(FeldoraPluginRegistrar*);
    };
    // Serial ports, printing and screen enumeration are not registered: nothing in the program
    // uses them.
    const Plugin plugins[] = {
        {"AudioPlayerPlugin", audio_player_plugin_register_with_registrar},
        {"MultiWindowPlugin", multi_window_plugin_register_with_registrar},
        {"UrlLauncherPlugin", url_launcher_plugin_register_with_registrar},
        {"WindowManagerPlugin", window_manager_plugin_register_with_registrar},
    };
    for (const Plugin& p : plugins) {
        FeldoraPluginRegistrar* registrar = feldora_view_get_registrar_for_plugin(view, p.name);
        p.registerWith(registrar);
        feldora_plugin_registrar_unref(registrar);
    }
}
