#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// The application id; its last component is the program name.
#define FELDORA_APPLICATION_ID "de.lagoria.feldora"

MyApplication* my_application_new(void);

G_END_DECLS
