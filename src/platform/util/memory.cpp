/*
 * Restarts a three-second GLib timer on each call, so a burst ends in one malloc_trim.
 */
#include "platform/util/memory.h"

#include <glib.h>
#include <malloc.h>

namespace feldora {

void releaseFreedMemorySoon() {
    static guint pending = 0;
    if (pending) {
        g_source_remove(pending);
    }
    pending = g_timeout_add_seconds(
        3,
        [](gpointer) -> gboolean {
            // This source ends here; its id must not reach g_source_remove later.
            pending = 0;
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

} // namespace feldora
