#include "bench/SmokeRun.h"
#include "bench/app/interface/TrayPanel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SignedInSharingDevice.h"
#include "tests/support/TraySandbox.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tovrin {
namespace {

using testing::ChildProcess;
using testing::TraySandbox;

// One launch of the application on a desktop of its own whose X server ends once the panel shows
// the device's page at its full height: the exit status (128 + the signal for a process killed by
// one), or nothing with `whyNot`.
std::optional<int> endOfTheSession(const testing::SignedInSharingDevice& device, std::size_t shareCount,
                                   std::string& whyNot)
{
    auto sandbox = TraySandbox::start(TraySandbox::Tray::xembedTop, whyNot);
    if (!sandbox)
        return std::nullopt;
    const auto log = sandbox->directory() / "tovrin.log";
    // A crash under the sanitizers ends by its signal too, not by their report's status 1.
    auto app = ChildProcess::start({TOVRIN_EXECUTABLE}, log,
                                   {{"DISPLAY", sandbox->environment().at("DISPLAY")}, {"QT_QPA_PLATFORM", "xcb"},
                                    {"ASAN_OPTIONS", "detect_leaks=0:handle_segv=0"}});
    // 40 shares fill the screen's height; a smoke run's few fill less.
    const int fullHeight = shareCount >= 40 ? 700 : 0;
    const auto shown = [&] {
        const auto panel = bench::panelOf(*sandbox);
        return panel && panel->mapped && panel->height >= fullHeight;
    };
    if (!app || !testing::waitForService([&] { return device.sharesShown() >= shareCount && shown(); },
                                         testing::hangGuard * 4)) {
        whyNot = "the panel did not show every share: " + testing::logTail(log);
        return std::nullopt;
    }
    sandbox->endDisplay();
    const auto status = app->wait(testing::hangGuard);
    if (!status)
        whyNot = "the application did not end: " + testing::logTail(log);
    return status;
}

// The desktop session ends under the open panel of the real application, as at logout: its X
// server goes away while the panel's render thread draws the page of a signed-in device with 40
// mounted shares (5 in a smoke run). 20 launches (2 in a smoke run); the counters give how many
// ended with each exit status (status_139: killed by SIGSEGV), the label the statuses in order.
// Sound: every one 0 or 1.
void BM_DisplayLostUnderTheOpenPanel(benchmark::State& run)
{
    if (!std::filesystem::exists(TOVRIN_EXECUTABLE)) {
        run.SetLabel("no application in this build");
        return;
    }
    if (auto missing = TraySandbox::missingRequirement(TraySandbox::Tray::xembedTop)) {
        run.SkipWithError(("no desktop: " + *missing).c_str());
        return;
    }
    for (auto _ : run) {
        const std::size_t shareCount = bench::smokeRun() ? 5 : 40;
        std::string whyNot;
        const auto device = testing::SignedInSharingDevice::start(shareCount, whyNot);
        if (!device) {
            run.SkipWithError(whyNot.substr(0, 300).c_str());
            return;
        }
        std::map<int, int> statuses;
        std::string order;
        for (int launch = 0; launch < (bench::smokeRun() ? 2 : 20); ++launch) {
            const auto status = endOfTheSession(*device, shareCount, whyNot);
            if (!status) {
                run.SkipWithError(whyNot.substr(0, 300).c_str());
                return;
            }
            ++statuses[*status];
            order += (order.empty() ? "" : " ") + std::to_string(*status);
        }
        for (const auto& [status, count] : statuses)
            run.counters["status_" + std::to_string(status)] = count;
        run.SetLabel("statuses: " + order);
    }
}
BENCHMARK(BM_DisplayLostUnderTheOpenPanel)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}
}
