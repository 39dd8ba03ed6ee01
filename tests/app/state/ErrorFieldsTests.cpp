/*
 * Checks how an exception of unknown type is broken down into a domain, a code and a description.
 * Each case wraps one kind of error in an exception pointer, down to a thrown int that is no
 * exception class at all.
 */
#include "app/state/ErrorFields.h"

#include "app/state/Mounter.h"
#include "app/state/OrchestrationErrors.h"
#include "core/CancellationError.h"
#include "kit/api/requests/Error.h"
#include "platform/netfs/NetworkFileSystem.h"

#include <gtest/gtest.h>

#include <system_error>

namespace tovrin {
namespace {

TEST(ErrorFieldsTest, EachKindOfErrorGivesItsDomainCodeAndDescription)
{
    // Kept in a variable because the standard library composes its text from the path and the
    // system's message; the expected description is read from the same object instead of being
    // spelled out.
    const std::system_error unreachable(std::make_error_code(std::errc::host_unreachable), "/gvfs/a");
    struct Case {
        std::exception_ptr error;
        ErrorFields fields;
    };
    // A mount error has code 0 even when its message holds a number such as (13). A reason, if
    // given, is appended to the message after a colon.
    const Case cases[] = {
        {std::make_exception_ptr(platform::netfs::FileSystemError("g-io-error-quark", 26, "Device or resource busy")),
         {"g-io-error-quark", 26, "Device or resource busy"}},
        {std::make_exception_ptr(unreachable), {"generic", int(std::errc::host_unreachable), unreachable.what()}},
        {std::make_exception_ptr(Tovrind::Error(401, "Unauthorized", Tovrind::Error::Kind::server)),
         {"Tovrind.Error", 401, "Unauthorized"}},
        {std::make_exception_ptr(Mounter::MountError("Mounting Photos failed (13)")),
         {"Mounter.MountError", 0, "Mounting Photos failed (13)"}},
        {std::make_exception_ptr(Mounter::MountError("Mounting Photos failed (-1)", "Connection refused")),
         {"Mounter.MountError", 0, "Mounting Photos failed (-1): Connection refused"}},
        {std::make_exception_ptr(ShareUnmountError()), {"ShareUnmountError", 0, ShareUnmountError().what()}},
        {std::make_exception_ptr(CancellationError()), {"CancellationError", 0, CancellationError().what()}},
        {std::make_exception_ptr(42), {"unknown", 0, ""}},
    };
    for (const auto& c : cases) {
        const auto fields = errorFields(c.error);
        EXPECT_EQ(fields.domain, c.fields.domain);
        // The expected domain labels the failure, as the cases carry no name.
        EXPECT_EQ(fields.code, c.fields.code) << c.fields.domain;
        EXPECT_EQ(fields.description, c.fields.description) << c.fields.domain;
    }
}

}
}
