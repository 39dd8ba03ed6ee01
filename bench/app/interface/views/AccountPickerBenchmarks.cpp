#include "bench/SmokeRun.h"
#include "bench/app/interface/views/IdleWakeups.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "bench/app/interface/views/SignInPage.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::bench {
namespace {

using namespace std::chrono_literals;

Tovrind::Account account(std::string userId, std::string name, std::optional<std::string> avatarUrl = {})
{
    return {.userId = std::move(userId), .name = std::move(name), .wallpaper = {}, .avatarUrl = std::move(avatarUrl)};
}

// Shown as Dee, Bo, Ann (the owner), Al, Cy.
std::vector<Tovrind::Account> fiveAccounts()
{
    return {account("0", "Ann"), account("1", "Al"), account("2", "Bo"), account("3", "Cy"), account("4", "Dee")};
}

// The instants at which the window put a frame on screen, and how long each frame took from the
// start of its synchronisation to its swap; written on the render thread.
class FrameLog {
public:
    explicit FrameLog(QQuickWindow& window)
    {
        clock_.start();
        started_ = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [this] {
            std::lock_guard lock(mutex_);
            syncStart_ = now();
        }, Qt::DirectConnection);
        swapped_ = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            std::lock_guard lock(mutex_);
            swaps_.push_back(now());
            if (syncStart_ >= 0)
                work_.push_back(swaps_.back() - syncStart_);
            syncStart_ = -1;
        }, Qt::DirectConnection);
    }
    ~FrameLog()
    {
        QObject::disconnect(started_);
        QObject::disconnect(swapped_);
    }

    double now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
    // Swaps after `since`, in milliseconds of this log's clock.
    std::vector<double> swapsAfter(double since)
    {
        std::lock_guard lock(mutex_);
        std::vector<double> after;
        std::copy_if(swaps_.begin(), swaps_.end(), std::back_inserter(after), [&](double at) { return at > since; });
        return after;
    }
    std::vector<double> work()
    {
        std::lock_guard lock(mutex_);
        return work_;
    }

private:
    QElapsedTimer clock_;
    QMetaObject::Connection started_;
    QMetaObject::Connection swapped_;
    std::mutex mutex_;
    double syncStart_ = -1;
    std::vector<double> swaps_;
    std::vector<double> work_;
};

double mean(const std::vector<double>& values)
{
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The longest the GUI thread went between two rounds of its events, on a frame log's clock.
class LongestGap {
public:
    explicit LongestGap(FrameLog& frames) : frames_(frames), last_(frames.now()) {}
    void round()
    {
        const double now = frames_.now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    double longest() const { return longest_; }

private:
    FrameLog& frames_;
    double last_;
    double longest_ = 0;
};

bool showPicker(SignInPage& page, benchmark::State& run)
{
    if (!page.ok()) {
        run.SkipWithError(page.failure().c_str());
        return false;
    }
    page.open();
    if (!page.pump([&] { return page.picker() && page.find("lensRing") && page.window().isExposed(); })) {
        run.SkipWithError("the account picker did not show");
        return false;
    }
    // The strip's first placement and the form's focus settle.
    page.idle(500ms);
    return true;
}

// The lens glides from the chosen account to the outermost one on either side and back, under
// the pointer: the time between the frames put on screen meanwhile, and each frame's own work.
void BM_AccountLensGlideFrameTime(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    SignInPage page(fiveAccounts());
    if (!showPicker(page, run))
        return;
    auto* ring = page.find("lensRing");
    auto* picker = page.picker();
    FrameLog frames(page.window());
    std::vector<double> intervals;
    std::vector<double> glides;
    std::size_t framesShown = 0;
    const auto glideTo = [&](const QString& userId) {
        const double from = frames.now();
        QMetaObject::invokeMethod(picker, "setHovered", Q_ARG(bool, true), Q_ARG(QString, userId));
        const double width = ring->parentItem()->width();
        double target = 0;
        QMetaObject::invokeMethod(picker, "lensCenterX", Q_RETURN_ARG(double, target), Q_ARG(double, width));
        target -= ring->width() / 2;
        if (!page.pump([&] { return std::abs(ring->x() - target) < 0.25; }))
            return false;
        const double to = frames.now();
        auto swaps = frames.swapsAfter(from);
        std::erase_if(swaps, [&](double at) { return at > to; });
        double previous = from;
        for (double at : swaps) {
            intervals.push_back(at - previous);
            previous = at;
        }
        framesShown += swaps.size();
        glides.push_back(to - from);
        return true;
    };
    for (auto _ : run) {
        // Dee at the left end, Cy at the right, then back to the chosen Ann.
        for (const auto* userId : {"4", "3", "0"}) {
            if (!glideTo(QString::fromLatin1(userId))) {
                run.SkipWithError("the lens did not reach the account");
                return;
            }
        }
    }
    run.SetLabel(rendererName(page.window()));
    run.counters["frame_interval_ms_mean"] = mean(intervals);
    run.counters["frame_interval_ms_worst"] = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    run.counters["frame_work_ms_mean"] = mean(frames.work());
    run.counters["frames_per_glide"] = static_cast<double>(framesShown) / static_cast<double>(std::max<std::size_t>(glides.size(), 1));
    run.counters["glide_ms_mean"] = mean(glides);
}
BENCHMARK(BM_AccountLensGlideFrameTime)->Unit(benchmark::kMillisecond)->Iterations(smokeRun() ? 1 : 3)->UseRealTime();

// `count` accounts, the owner first: an owner and its household, or a device that serves a whole
// organisation's accounts.
std::vector<Tovrind::Account> accountsOf(int count)
{
    std::vector<Tovrind::Account> listed{account("0", "Owner")};
    for (int index = 1; index < count; ++index)
        listed.push_back(account(std::to_string(index), "Account " + std::to_string(index)));
    return listed;
}

// One opening of the page over `count` accounts: from the moment it asks for the device's
// accounts to the first frame that shows the picker, the longest the GUI thread went without
// handling its events meanwhile, the avatars made, and whether the last account of the device's
// list, found by its name, came into the strip.
struct PickerOpening {
    std::optional<std::string> failure;
    double toFrame = 0;
    double longestGap = 0;
    int avatarsMade = 0;
    bool lastReached = false;
};

PickerOpening openPicker(int count)
{
    PickerOpening opening;
    SignInPage page(accountsOf(count));
    if (!page.ok())
        return {.failure = page.failure()};
    // Whatever the page drew before it shows the picker is drawn first.
    page.idle(200ms);
    FrameLog frames(page.window());
    const double opened = frames.now();
    double madeAt = -1;
    LongestGap gap(frames);
    page.open();
    const bool shown = page.pump(
        [&] {
            if (madeAt < 0 && page.picker() && page.find("lensRing"))
                madeAt = frames.now();
            return madeAt >= 0 && !frames.swapsAfter(madeAt).empty();
        },
        testing::hangGuard, [&] { gap.round(); });
    if (!shown)
        return {.failure = "the account picker did not show"};
    opening.toFrame = frames.swapsAfter(madeAt).front() - opened;
    opening.longestGap = gap.longest();
    const auto avatars = [&] { return page.picker()->property("avatars").value<QList<QObject*>>(); };
    opening.avatarsMade = int(avatars().size());
    const auto last = "Account " + std::to_string(count - 1);
    page.picker()->setProperty("query", QString::fromStdString(last));
    opening.lastReached = std::ranges::any_of(avatars(), [&](QObject* avatar) {
        return avatar->property("name").toString() == QString::fromStdString(last);
    });
    return opening;
}

void BM_AccountPickerFirstFrame(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    std::vector<double> toFrame;
    double longestGap = 0;
    for (auto _ : run) {
        const auto opening = openPicker(static_cast<int>(run.range(0)));
        if (opening.failure) {
            run.SkipWithError(opening.failure->c_str());
            return;
        }
        toFrame.push_back(opening.toFrame);
        longestGap = std::max(longestGap, opening.longestGap);
        run.counters["avatars_made"] = opening.avatarsMade;
        run.SetIterationTime(toFrame.back() / 1000);
    }
    run.counters["open_to_frame_ms_mean"] = mean(toFrame);
    run.counters["gui_thread_longest_gap_ms"] = longestGap;
}
BENCHMARK(BM_AccountPickerFirstFrame)->Arg(20)->Arg(3200)->Unit(benchmark::kMillisecond)->Iterations(smokeRun() ? 1 : 5)->UseManualTime();

double median(std::vector<double> values);

// The page over 100 accounts and over 6400, alternated in one run: `ratio` is the median time to
// the picker's first frame with 6400 over that with 100, and `all_reachable` whether the last
// account of each list was found by its name and shown in the strip.
void BM_AccountPickerScaling(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    std::map<int, std::vector<double>> toFrame;
    bool reachable = true;
    for (auto _ : run) {
        for (const int count : {100, 6400}) {
            const auto opening = openPicker(count);
            if (opening.failure) {
                run.SkipWithError(opening.failure->c_str());
                return;
            }
            toFrame[count].push_back(opening.toFrame);
            reachable = reachable && opening.lastReached;
        }
        run.SetIterationTime(toFrame[6400].back() / 1000);
    }
    run.counters["frame_ms_100"] = median(toFrame[100]);
    run.counters["frame_ms_6400"] = median(toFrame[6400]);
    run.counters["ratio"] = median(toFrame[6400]) / median(toFrame[100]);
    run.counters["all_reachable"] = reachable ? 1 : 0;
    if (!reachable)
        run.SkipWithError("an account could not be reached");
}
BENCHMARK(BM_AccountPickerScaling)->Unit(benchmark::kMillisecond)->Iterations(smokeRun() ? 1 : 5)->UseManualTime();

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

// Frames closer together than this are an animation's; the focused password field's caret
// draws one every half second.
constexpr double animationFrameGapMs = 250;
// How long a page goes without an animation's frame before it counts as settled.
constexpr double settledForMs = 1000;

// Opens the page and waits until its password field has the focus and a whole second has passed
// without an animation's frame; answers how many frames it drew until then, nothing when it did
// not settle.
std::optional<std::size_t> openSettled(SignInPage& page, bool withPicker)
{
    FrameLog frames(page.window());
    page.open();
    std::size_t drawn = 0;
    const auto settled = [&] {
        auto* field = page.find("passwordField");
        if (!field || !field->hasActiveFocus() || (withPicker && !page.picker()))
            return false;
        const auto swaps = frames.swapsAfter(0);
        double lastAnimated = 0;
        for (std::size_t index = 1; index < swaps.size(); ++index)
            if (swaps[index] - swaps[index - 1] < animationFrameGapMs)
                lastAnimated = swaps[index];
        drawn = swaps.size();
        return frames.now() - lastAnimated >= settledForMs;
    };
    if (!page.pump(settled, 20s))
        return std::nullopt;
    return drawn;
}

// The page with the picker shown and settled, against the same page of a device with one
// account, where the focused password field stands alone, and against a bare Qt Quick window in
// a process of its own: how often each wakes up while nothing moves, and how many frames the
// picker's page drew to settle. Each round measures both pages, in alternating order; the
// figures are the rounds' medians.
void BM_AccountPickerIdleWakeups(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    std::vector<double> picker, pickerInvoluntary, field, fieldInvoluntary, ratios, settleFrames, caretFrames;
    std::string label;
    bool pickerFirst = true;
    for (auto _ : run) {
        Wakeups pickerPage, fieldPage;
        for (int turn = 0; turn < 2; ++turn) {
            const bool withPicker = (turn == 0) == pickerFirst;
            SignInPage page(withPicker ? fiveAccounts() : std::vector{account("0", "Ann")});
            if (!page.ok()) {
                run.SkipWithError(page.failure().c_str());
                return;
            }
            const auto drawn = openSettled(page, withPicker);
            if (!drawn) {
                run.SkipWithError("the page did not settle");
                return;
            }
            FrameLog log(page.window());
            (withPicker ? pickerPage : fieldPage) = wakeupsPerMinute(idleWindow);
            if (withPicker) {
                settleFrames.push_back(static_cast<double>(*drawn));
                caretFrames.push_back(static_cast<double>(log.swapsAfter(0).size()) * (60s / idleWindow));
                label = rendererName(page.window());
            }
        }
        pickerFirst = !pickerFirst;
        picker.push_back(pickerPage.voluntary);
        pickerInvoluntary.push_back(pickerPage.involuntary);
        field.push_back(fieldPage.voluntary);
        fieldInvoluntary.push_back(fieldPage.involuntary);
        ratios.push_back(pickerPage.voluntary / std::max(fieldPage.voluntary, 1.0));
    }
    run.SetLabel(label);
    reportWakeups(run, {.voluntary = median(picker), .involuntary = median(pickerInvoluntary)});
    run.counters["field_page_wakeups_per_min"] = median(field);
    run.counters["field_page_involuntary_per_min"] = median(fieldInvoluntary);
    // The goal is 1.1 at most.
    run.counters["wakeup_ratio_to_field_page"] = median(ratios);
    run.counters["frames_to_settle"] = median(settleFrames);
    // A focused password field's caret blinks: each blink is a frame.
    run.counters["frames_per_min"] = median(caretFrames);
}
BENCHMARK(BM_AccountPickerIdleWakeups)->Unit(benchmark::kSecond)->Iterations(smokeRun() ? 1 : 3)->UseRealTime();

// A noisy picture that compresses to about `bytes`, as WebP when Qt can write it, else PNG.
std::pair<std::string, const char*> pictureOf(std::size_t bytes)
{
    const char* format = QImageWriter::supportedImageFormats().contains("webp") ? "WEBP" : "PNG";
    const auto encode = [&](int side) {
        QImage image(side, side, QImage::Format_RGB32);
        auto* random = QRandomGenerator::global();
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < side; ++x)
                line[x] = random->generate() | 0xff000000u;
        }
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, 100);
        return encoded.toStdString();
    };
    auto picture = encode(512);
    const int side = static_cast<int>(512 * std::sqrt(static_cast<double>(bytes) / static_cast<double>(picture.size())));
    return {encode(side), format};
}

// From the moment a 4 MiB avatar is fetched to the first frame that shows it, and the longest the
// GUI thread went without handling its events meanwhile (a frame is 16.7 ms).
void BM_AccountAvatarDecodeAndShow4MiB(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    static const auto picture = pictureOf(4u << 20);
    std::vector<double> shown;
    double longestGap = 0;
    std::string label;
    for (auto _ : run) {
        SignInPage page({account("0", "Ann", "/avatars/ann.webp"), account("1", "Bo")});
        page.calls().avatars["/avatars/ann.webp"] = picture.first;
        // The picture comes when the clock moves, so that its arrival is the start.
        page.calls().avatarReply = interface::testing::heldFor(1ms);
        if (!showPicker(page, run))
            return;
        FrameLog frames(page.window());
        const double fetched = frames.now();
        LongestGap gap(frames);
        page.advance(1ms);
        QObject* avatar = nullptr;
        double imageAt = -1;
        const auto showsImage = [&] {
            if (!avatar) {
                const auto avatars = page.picker()->property("avatars").value<QList<QObject*>>();
                for (auto* each : avatars)
                    if (each->property("userId").toString() == QLatin1String("0"))
                        avatar = each;
            }
            if (imageAt < 0 && avatar && avatar->property("hasImage").toBool())
                imageAt = frames.now();
            return imageAt >= 0 && !frames.swapsAfter(imageAt).empty();
        };
        const bool done = page.pump(showsImage, testing::hangGuard, [&] { gap.round(); });
        if (!done) {
            run.SkipWithError("the avatar never showed");
            return;
        }
        shown.push_back(frames.swapsAfter(imageAt).front() - fetched);
        label = rendererName(page.window());
        longestGap = std::max(longestGap, gap.longest());
        run.SetIterationTime(shown.back() / 1000);
    }
    run.SetLabel(label + ", " + picture.second);
    run.counters["avatar_mib"] = static_cast<double>(picture.first.size()) / (1 << 20);
    run.counters["fetch_to_shown_ms_mean"] = mean(shown);
    run.counters["gui_thread_longest_gap_ms"] = longestGap;
}
BENCHMARK(BM_AccountAvatarDecodeAndShow4MiB)->Unit(benchmark::kMillisecond)->Iterations(smokeRun() ? 1 : 3)->UseManualTime();

}
}
