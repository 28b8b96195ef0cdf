/*
 * Copies GLib's random UUID text into a std::string and frees the original.
 */
#include "platform/util/uuid.h"

#include <glib.h>

namespace feldora {
std::string newUuidV4() {
    gchar* text = g_uuid_string_random();
    std::string id = text;
    g_free(text);
    return id;
}
} // namespace feldora
