/*
 * Sends each line to the installed sink, or else to standard error, flushed at once, and turns
 * exceptions into text for such lines.
 */
#include "platform/util/log.h"

#include <cstdio>
#include <stdexcept>

namespace feldora {

namespace {
LogSink g_sink = nullptr;
void* g_sinkUser = nullptr;
} // namespace

void logLine(std::string_view line) {
    if (g_sink) {
        g_sink(line, g_sinkUser);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void setLogSink(LogSink sink, void* user) {
    g_sink = sink;
    g_sinkUser = user;
}

std::string errorText(std::exception_ptr error) {
    try {
        // Rethrowing is how the type is recovered; error must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unbekannter Fehler";
    }
}

std::string currentErrorText() {
    return errorText(std::current_exception());
}

} // namespace feldora
