/*
 * Builds the text under which this program can be reached on the session bus, and uses such a text
 * to activate an action in another running program. The two functions share one format, the
 * connection's unique name, a space, then the object path, so a change to one needs the other. Bad
 * input and a missing bus give a ready task with the reason; otherwise the D-Bus reply completes
 * the task.
 */
#include "platform/messaging/program_presence.h"

#include <gio/gio.h>

namespace feldora {

namespace {

GDBusConnection* sessionConnection() {
    GApplication* application = g_application_get_default();
    return application ? g_application_get_dbus_connection(application) : nullptr;
}

} // namespace

std::string presenceAddress() {
    GApplication* application = g_application_get_default();
    GDBusConnection* connection = sessionConnection();
    const char* path = application ? g_application_get_dbus_object_path(application) : nullptr;
    const char* name = connection ? g_dbus_connection_get_unique_name(connection) : nullptr;
    if (!name || !path) {
        return {};
    }
    return std::string(name) + " " + path;
}

Task<std::string> askToPresentLauncher(const std::string& address, const std::string& startupId) {
    // The first space ends the name; neither a bus name nor an object path may contain one.
    const size_t space = address.find(' ');
    if (space == std::string::npos) {
        return readyTask(std::string("keine Adresse des laufenden Programms"));
    }
    const std::string name = address.substr(0, space);
    const std::string path = address.substr(space + 1);
    GDBusConnection* connection = sessionConnection();
    if (!connection) {
        return readyTask(std::string("keine Verbindung zum Sitzungsbus"));
    }
    // Both parts are checked before the call because GLib rejects a malformed name or path without
    // running the callback, and the task would then never complete.
    if (!g_dbus_is_name(name.c_str()) || !g_variant_is_object_path(path.c_str())) {
        return readyTask(std::string("ungültige Adresse: ") + address);
    }
    GVariantBuilder platformData;
    g_variant_builder_init(&platformData, G_VARIANT_TYPE_VARDICT);
    if (!startupId.empty() && g_utf8_validate(startupId.c_str(), -1, nullptr)) {
        g_variant_builder_add(&platformData, "{sv}", "desktop-startup-id",
                              g_variant_new_string(startupId.c_str()));
    }
    // The Completer lives on the heap until the callback deletes it; its task is fetched before
    // the call hands it over.
    auto* done = new Completer<std::string>();
    Task<std::string> task = done->task();
    // org.gtk.Actions.Activate (name, parameters, platform data), as GApplication exports it.
    g_dbus_connection_call(
        connection, name.c_str(), path.c_str(), "org.gtk.Actions", "Activate",
        g_variant_new("(sava{sv})", kPresentLauncherAction, nullptr, &platformData), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* completer = static_cast<Completer<std::string>*>(data);
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
                completer->complete(std::string());
            } else {
                completer->complete(std::string(error ? error->message : "unbekannter Fehler"));
                g_clear_error(&error);
            }
            delete completer;
        },
        done);
    return task;
}

} // namespace feldora
