// The application logic is a module beside the executable (libfeldora_app.so). Loading it means
// loading the C++ binding of GTK with it, tens of thousands of symbol relocations: that runs on a
// thread of its own, beside GTK's own start on the main thread, which never waits for it.
#pragma once

#include "shell/project.h"

// Starts loading the module (once).
void loadAppModuleSoon();

// Whether the loading has ended, and whether it failed (the module is missing or broken; a line
// on standard error has named it and the reason).
bool appModuleLoaded();
bool appModuleFailed();

// The module's entry points once it is loaded; nullptr before that or when it failed.
const FeldoraEntryPoints* appEntryPoints();

// Calls `ready` on the main loop with the entry points (nullptr: it failed) once the module is
// loaded — at once when it already is. Starts the loading if it has not started.
using AppModuleReady = void (*)(const FeldoraEntryPoints* logic, gpointer data);
void whenAppModuleLoaded(AppModuleReady ready, gpointer data);
