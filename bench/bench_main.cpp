#include "platform/util/log.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    // Log lines would drown the figures.
    feldora::setLogSink([](std::string_view, void*) {}, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
