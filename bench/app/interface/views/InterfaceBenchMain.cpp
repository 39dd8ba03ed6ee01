#include "bench/app/interface/views/InterfaceBench.h"
#include "tests/support/VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tovrin::bench {

namespace {

std::string whyNoDisplay;

}

bool displayAvailable(benchmark::State& run)
{
    if (whyNoDisplay.empty())
        return true;
    run.SkipWithError(("no display: " + whyNoDisplay).c_str());
    return false;
}

}

// The views' benchmarks on an X server of their own. Without one each fails and says why.
int main(int argc, char** argv)
{
    using namespace tovrin::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The X server's log goes into a folder of the run's own.
    char folderTemplate[] = "/tmp/tovrin-interface-bench-XXXXXX";
    const std::filesystem::path folder = mkdtemp(folderTemplate) ? folderTemplate : "";
    std::optional<tovrin::testing::VirtualDisplay> display;
    if (folder.empty())
        whyNoDisplay = "no folder for the X server's log";
    else
        display = tovrin::testing::VirtualDisplay::start(folder, "1280x800x24", whyNoDisplay);
    // The share list's benchmark shows the panel through the tray's controller, whose menu is a
    // widget.
    std::optional<QApplication> application;
    if (display) {
        qputenv("DISPLAY", display->name().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND") && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
        // A frame is drawn as soon as it is asked for, so that the frame time is the views' own.
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSwapInterval(0);
        QSurfaceFormat::setDefaultFormat(format);
        application.emplace(argc, argv);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    application.reset();
    display.reset();
    if (!folder.empty())
        std::filesystem::remove_all(folder);
    return 0;
}
