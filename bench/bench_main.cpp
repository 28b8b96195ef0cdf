#include "platform/util/log.h"

#include <benchmark/benchmark.h>
#include <glib.h>

int main(int argc, char** argv) {
    // Log lines would drown the figures (FELDORA_BENCH_LOG=1 keeps them, to see what a run does).
    if (!g_getenv("FELDORA_BENCH_LOG")) {
        feldora::setLogSink([](std::string_view, void*) {}, nullptr);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
