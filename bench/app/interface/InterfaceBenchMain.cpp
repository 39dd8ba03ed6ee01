#include "app/interface/ViewTypes.h"
#include "bench/app/interface/InterfaceBench.h"
#include "bench/app/interface/VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QSurfaceFormat>

#include <optional>

namespace tovrin::bench {

namespace {

std::string whyNoDisplay;

}

bool displayAvailable(benchmark::State& run)
{
    if (whyNoDisplay.empty())
        return true;
    // Not an error: a machine without Xvfb still runs the other benchmarks.
    run.SetLabel("skipped: " + whyNoDisplay);
    for (auto _ : run) {
    }
    return false;
}

}

// The views' benchmarks on an X server of their own. Without one they report why and measure
// nothing.
int main(int argc, char** argv)
{
    using namespace tovrin::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    auto display = VirtualDisplay::start(whyNoDisplay);
    std::optional<QGuiApplication> application;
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
        tovrin::interface::registerViewTypes();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
