// Diagnostic log lines: one line each on standard error, German, tagged by origin as the
// callers write them. No levels, no file.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace feldora {

void logLine(std::string_view line);

// The text of the exception currently being handled (inside a catch block) or of `error`.
std::string errorText(std::exception_ptr error);
std::string currentErrorText();

// Tests capture the log through this hook; nullptr restores standard error.
using LogSink = void (*)(std::string_view line, void* user);
void setLogSink(LogSink sink, void* user);

} // namespace feldora
