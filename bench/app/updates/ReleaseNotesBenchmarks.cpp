#include "app/updates/ReleaseNotes.h"
#include "platform/updates/UpdateItem.h"

#include <benchmark/benchmark.h>

#include <string>

namespace tovrin {
namespace {

// A line of `size` bytes made of `unit` over and over.
std::string repeated(std::string_view unit, std::size_t size)
{
    std::string line;
    line.reserve(size + unit.size());
    while (line.size() < size)
        line += unit;
    return line;
}

// `count` links, each inside the one before.
std::string nestedLinks(std::size_t count)
{
    std::string line(count, '[');
    line += "x";
    for (std::size_t index = 0; index < count; ++index)
        line += "](https://tovrin.test)";
    return line;
}

// A mebibyte of notes from a hostile feed, the largest it may send: nested links, then one line
// for each kind of marker that never closes, each as long as the others.
platform::updates::UpdateItem hostileNotes()
{
    constexpr std::size_t feedLimit = 1024 * 1024;
    const std::string_view openers[] = {"*a ", "**a ", "_a ", "__a ", "`a ", "``a ", "[a ", "[a](", "[a](b c ", "\\"};
    const std::string links = nestedLinks(20'000);
    const std::size_t lineSize = (feedLimit - links.size()) / std::size(openers) - 1;
    std::string notes = links;
    for (const auto opener : openers)
        notes += "\n" + repeated(opener, lineSize).substr(0, lineSize);
    platform::updates::UpdateItem item;
    item.description = notes.substr(0, feedLimit);
    item.descriptionFormat = "markdown";
    return item;
}

// The notes are converted on the interface's thread when the update window opens; milliseconds
// is the time of one conversion of the whole mebibyte.
void BM_HostileReleaseNotes(benchmark::State& state)
{
    const auto item = hostileNotes();
    for (auto _ : state)
        benchmark::DoNotOptimize(updates::releaseNotes(item));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(item.description->size()));
}
BENCHMARK(BM_HostileReleaseNotes)->Unit(benchmark::kMillisecond);

}
}
