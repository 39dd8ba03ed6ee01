#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tovrin {

// What a log record tells of a failure: its domain, code and description, the three parts by
// which a failure is told apart whatever layer it comes from.
struct ErrorFields {
    std::string domain;
    std::int64_t code = 0;
    std::string description;

    friend bool operator==(const ErrorFields&, const ErrorFields&) = default;
};

// A file-system error gives its GError quark's name and code, a system error its category and
// value, a device API error "Tovrind.Error" and its HTTP status; any other error its type's name
// and 0. The description is the error's own text, for a failed mount followed by the file
// system's reason.
ErrorFields errorFields(const std::exception_ptr& error);

}
