/*
 * Tabulates how enrollmentHost decides, from a device's hosts and the results of two keychain
 * reads, whether and where the device may be enrolled. The read results are built by hand, so no
 * store or network takes part. outcome() folds a returned host, an empty optional for nothing to
 * do, and a thrown case into one comparable value per row.
 */
#include "kit/api/identification/EnrollmentHost.h"

#include "kit/api/transport/LocalHTTPSTransportError.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using Case = LocalHTTPSTransportError::Case;
using Outcome = std::variant<std::optional<std::string>, Case>;

// Stands for any pinned authority: the rows depend on the read having found something, not on
// these two bytes.
const Keychain::LocalHTTPSCAReadResult pinned = Keychain::Found<std::vector<std::uint8_t>>{{0x30, 0x82}};
const Keychain::LocalHTTPSCAReadResult caLocked = Keychain::Unavailable{-25308};
const Keychain::LocalHTTPSCAReadResult caMissing = Keychain::Missing{};
const Keychain::SessionReadResult session = Keychain::Found<Session>{Session{"d", "0", "a", 0, "t"}};
const Keychain::SessionReadResult sessionLocked = Keychain::SessionUnavailable{-25308, std::nullopt};
const Keychain::SessionReadResult sessionMissing = Keychain::Missing{};
const Keychain::SessionReadResult sessionInvalid = Keychain::Invalid{};

Outcome outcome(const std::vector<std::string>& hosts, const Keychain::LocalHTTPSCAReadResult& ca,
                const Keychain::SessionReadResult& stored)
{
    try {
        return enrollmentHost(hosts, ca, stored);
    } catch (const LocalHTTPSTransportError& error) {
        return error.errorCase();
    }
}

TEST(EnrollmentHostTest, OnlyADeviceWithNothingStoredIsEnrolledAndOnlyAtALocalHost)
{
    struct Row {
        std::vector<std::string> hosts;
        Keychain::LocalHTTPSCAReadResult ca;
        Keychain::SessionReadResult stored;
        Outcome expected;
    };
    const std::vector<std::string> lan = {"192.168.1.20", "tovrin.local"};
    const std::vector<Row> rows = {
        {lan, pinned, session, std::optional<std::string>()},
        {lan, pinned, sessionLocked, std::optional<std::string>()},
        {{}, pinned, sessionMissing, std::optional<std::string>()},
        {lan, caLocked, sessionMissing, Case::storageUnavailable},
        {lan, caLocked, session, Case::storageUnavailable},
        {lan, caMissing, session, Case::notEnrolled},
        {lan, caMissing, sessionInvalid, Case::notEnrolled},
        {lan, caMissing, sessionLocked, Case::storageUnavailable},
        {lan, caMissing, sessionMissing, std::optional<std::string>("192.168.1.20")},
        {{"203.0.113.5"}, caMissing, sessionMissing, std::optional<std::string>("203.0.113.5")},
        {{"Tovrin.Local", "100.64.0.7"}, caMissing, sessionMissing, std::optional<std::string>("Tovrin.Local")},
        {{"100.64.0.7", "192.168.1.20"}, caMissing, sessionMissing, Case::trustFailed},
        {{"tovrin", "192.168.1.20"}, caMissing, sessionMissing, Case::trustFailed},
        {{"tovrin.tail1234.ts.net"}, caMissing, sessionMissing, Case::trustFailed},
        {{"tovrin.example.com"}, caMissing, sessionMissing, Case::trustFailed},
        {{}, caMissing, sessionMissing, Case::trustFailed},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        // Rows carry no names, so the index counted from zero identifies a failing one.
        EXPECT_EQ(outcome(row.hosts, row.ca, row.stored), row.expected) << "row " << index;
    }
}

}
}
