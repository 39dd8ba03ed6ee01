#include "app/interface/ViewTypes.h"
#include "bench/app/interface/views/ViewBench.h"
#include "tests/support/VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

// The views' benchmarks draw in this process, on a display of their own: Xvfb, where Qt Quick
// renders on llvmpipe, when the machine has it, else the offscreen platform and its software
// renderer.
int main(int argc, char** argv)
{
    const auto directory = std::filesystem::temp_directory_path() / ("tovrin-view-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::string whyNot;
    auto display = tovrin::testing::VirtualDisplay::start(directory, "1280x800x24", whyNot);
    if (display) {
        setenv("DISPLAY", display->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        tovrin::interface::bench::renderer() = "llvmpipe";
    } else {
        std::fprintf(stderr, "%s: drawing offscreen with the software renderer\n", whyNot.c_str());
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int status = 1;
    {
        QGuiApplication application(argc, argv);
        tovrin::interface::registerViewTypes();
        benchmark::Initialize(&argc, argv);
        if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
            benchmark::RunSpecifiedBenchmarks();
            status = 0;
        }
        benchmark::Shutdown();
    }
    display.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return status;
}
