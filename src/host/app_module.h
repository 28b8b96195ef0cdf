// The application logic is a module beside the executable (libfeldora_app.so). Loading it means
// loading the C++ toolkit binding with it, tens of thousands of symbol relocations: that runs on
// a thread of its own from the first moment, while GTK connects to the display and reads its
// theme on the main thread.
#pragma once

#include "ui/project.h"

// Starts loading the module (once).
void loadAppModuleSoon();

// The module's entry points, waiting for the loading if it is still under way; nullptr when the
// module cannot be loaded (after a line on standard error that names it and the reason).
const FeldoraEntryPoints* appEntryPoints();
