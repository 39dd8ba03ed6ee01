#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tovrin {

// Compares names the way the user's language orders them, by ICU's collation rules for a locale;
// the locales installed on the machine play no part.
class NameCollation {
public:
    // The locale of LC_COLLATE, else of LANG, else ICU's root order.
    static NameCollation forUser();
    // A locale in ICU's or POSIX spelling ("sv", "de_DE.UTF-8"); "", "C" and "POSIX" give the root order.
    explicit NameCollation(std::string_view locale);
    ~NameCollation();
    NameCollation(NameCollation&&) noexcept;
    NameCollation& operator=(NameCollation&&) noexcept;

    // Whether `left` sorts before `right` (UTF-8 texts).
    bool ascending(std::string_view left, std::string_view right) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

}
