#include "app/state/NotifiedName.h"

#include "core/IsolatedName.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tovrin {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// Where `text` is cut so that it holds `longest` characters with the ellipsis, or nothing when it
// holds no more than `longest`. Characters are those a user sees: a letter with its marks, a flag.
std::optional<std::size_t> cutFor(const std::string& text, std::size_t longest)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status), utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> characters(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), ubrk_close);
    if (U_FAILURE(status))
        return std::nullopt;
    ubrk_setUText(characters.get(), utf8.get(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::size_t seen = 0;
    std::int32_t cut = ubrk_first(characters.get());
    for (std::int32_t boundary; (boundary = ubrk_next(characters.get())) != UBRK_DONE;) {
        if (++seen == longest - 1)
            cut = boundary;
        if (seen > longest)
            return static_cast<std::size_t>(cut);
    }
    return std::nullopt;
}

}

std::string notifiedName(std::string_view name)
{
    auto folded = foldedName(name);
    if (const auto cut = cutFor(folded, longestNotifiedName)) {
        folded.resize(*cut);
        while (!folded.empty() && folded.back() == ' ')
            folded.pop_back();
        folded += ellipsis;
    }
    return isolatedName(folded);
}

}
