// Where the program's own files are, and its native modules.
#pragma once

#include <string>

namespace feldora {

// The folder that holds the executable (resolved through symbolic links).
std::string executableDirectory();

// Code with heavy libraries that nothing needs before the first frame (the web client's libsoup,
// the audio player's GStreamer) is built as a module of its own, so that those libraries are not
// loaded when the program starts but when the module is first asked for.
//
// The address of `symbol` in the module `fileName`: found in the running program if it is linked
// in (the tests and benchmarks link the modules), otherwise the module is loaded once from the
// executable's folder and kept. Thread-safe. nullptr, with the reason in `error`, when the module
// or the symbol is missing.
void* nativeModuleSymbol(const std::string& fileName, const char* symbol, std::string& error);

} // namespace feldora
