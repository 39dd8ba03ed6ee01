/*
 * Orders names by the collation rules of the user's locale. forUser() picks the locale from the
 * environment, the constructor opens an ICU collator for it, and ascending() compares with that
 * collator, or by bytes when none could be opened or the comparison fails.
 */
#include "app/state/NameCollation.h"

#include <unicode/ucol.h>

#include <cstdlib>

namespace tovrin {

namespace {

// "sv_SE.UTF-8@euro" names the locale "sv_SE" to ICU.
std::string icuLocale(std::string_view posix)
{
    // Without "." or "@" the whole name is kept. Cutting comes before the test below, so "C.UTF-8"
    // is recognised as "C".
    const auto end = posix.find_first_of(".@");
    auto name = std::string(posix.substr(0, end));
    if (name == "C" || name == "POSIX")
        return "";
    return name;
}

const char* environment(const char* name)
{
    // A variable set to nothing counts as unset, so forUser() goes on to the next one.
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}

struct NameCollation::Collator {
    struct Close {
        void operator()(UCollator* collator) const { ucol_close(collator); }
    };
    std::unique_ptr<UCollator, Close> handle;
};

NameCollation NameCollation::forUser()
{
    // LC_ALL overrides every category, as it does for the C library.
    const char* locale = environment("LC_ALL");
    if (!locale)
        locale = environment("LC_COLLATE");
    if (!locale)
        locale = environment("LANG");
    return NameCollation(locale ? locale : "");
}

NameCollation::NameCollation(std::string_view locale) : collator_(std::make_unique<Collator>())
{
    UErrorCode status = U_ZERO_ERROR;
    collator_->handle.reset(ucol_open(icuLocale(locale).c_str(), &status));
    if (U_FAILURE(status)) {
        // ICU functions return at once when the status passed in already holds a failure, so it is
        // cleared before the second attempt.
        status = U_ZERO_ERROR;
        collator_->handle.reset(ucol_open("", &status));
    }
}

// Defined here, where Collator is complete, because unique_ptr cannot delete an incomplete type.
NameCollation::~NameCollation() = default;
NameCollation::NameCollation(NameCollation&&) noexcept = default;
NameCollation& NameCollation::operator=(NameCollation&&) noexcept = default;

bool NameCollation::ascending(std::string_view left, std::string_view right) const
{
    if (!collator_->handle)
        return left < right;
    UErrorCode status = U_ZERO_ERROR;
    const auto result = ucol_strcollUTF8(collator_->handle.get(), left.data(), static_cast<int32_t>(left.size()),
                                         right.data(), static_cast<int32_t>(right.size()), &status);
    if (U_FAILURE(status))
        return left < right;
    // Equal names give false both ways round, as a sort's comparator must.
    return result == UCOL_LESS;
}

}
