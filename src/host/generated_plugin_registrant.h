#pragma once

#include "shell/project.h"

#include <gtk/gtk.h>

// Registers the native halves of the platform facilities with the view's plug-in registry.
void feldora_register_plugins(const FeldoraEntryPoints* logic, GtkWidget* view);
