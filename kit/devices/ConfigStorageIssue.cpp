/*
 * Supplies the raw name, title and message of each storage issue from one table indexed by the
 * case's numeric value. The accessors read a row by that index, and fromRawValue searches the rows
 * and turns the matching index back into a case. The table order and the enum order therefore have
 * to stay the same.
 */
#include "kit/devices/Config.h"

#include <array>

namespace tovrin {

namespace {

struct Texts {
    // Plain C strings, so that what() can return one directly; the string_view accessors convert
    // them.
    const char* rawValue;
    const char* title;
    const char* errorDescription;
};

// In the order of the cases.
constexpr std::array<Texts, 5> texts{{
    {"protectedContainerUnavailable", "Tovrin Storage Is Unavailable",
     "Tovrin couldn\u2019t access its protected app storage. Quit and reopen the app, then try again."},
    {"unreadable", "Saved Tovrins Couldn\u2019t Be Loaded",
     "Tovrin couldn\u2019t read its saved-device settings and won\u2019t overwrite them. Check that this device has "
     "available storage, then reopen the app."},
    {"corruptQuarantined", "Saved Tovrins Couldn\u2019t Be Loaded",
     "The damaged settings file was moved aside instead of being replaced. You can reconnect your Tovrins safely."},
    {"corruptNotQuarantined", "Saved Tovrins Couldn\u2019t Be Loaded",
     "Tovrin found a damaged settings file but couldn\u2019t move it aside, so it won\u2019t overwrite it. Check that "
     "this device has available storage, then reopen the app."},
    {"saveFailed", "Tovrin Settings Couldn\u2019t Be Saved",
     "Your change wasn\u2019t saved. Check that this device has available storage, then try again."},
}};

}

std::optional<Config::StorageIssue> Config::StorageIssue::fromRawValue(std::string_view rawValue)
{
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // The string_view operand makes this compare characters, not pointers.
        if (texts[index].rawValue == rawValue)
            return StorageIssue(Case(index));
    }
    return std::nullopt;
}

std::string_view Config::StorageIssue::rawValue() const
{
    return texts[case_].rawValue;
}

std::string_view Config::StorageIssue::title() const
{
    return texts[case_].title;
}

std::string_view Config::StorageIssue::errorDescription() const
{
    return texts[case_].errorDescription;
}

const char* Config::StorageIssue::what() const noexcept
{
    // A literal outlives the exception, and returning it cannot throw.
    return texts[case_].errorDescription;
}

}
