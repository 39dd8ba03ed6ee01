/*
 * Covers the value types that describe the state of a photo backup, without files or a database.
 * Platform errors and response headers are turned into issues, snapshots into a recovery state,
 * and that state moves on with transfer and probe results and yields the phase and issue to show.
 * The remaining tests pin the counting in statistics and coverage, the JSON form of a snapshot,
 * and the choice of presentation mode.
 */
#include "kit/photobackup/PhotoBackupCoverage.h"
#include "kit/photobackup/PhotoBackupIssue.h"
#include "kit/photobackup/PhotoBackupPresentationMode.h"
#include "kit/photobackup/PhotoBackupRecoveryState.h"
#include "kit/photobackup/PhotoBackupSnapshot.h"
#include "kit/photobackup/PhotoBackupTransportFailure.h"

#include "core/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovrin {
namespace {

using Phase = PhotoBackupPhase;
using Issue = PhotoBackupIssue;
using Mode = PhotoBackupPresentationMode;
using Probe = PhotoBackupStorageProbeOutcome;
using State = PhotoBackupLedger::AssetState;

TEST(PhotoBackupPresentationModeTest, GatesComeFirstThenAForcedFailure)
{
    struct Case {
        bool gateA, gateB, ready, forceSettingUp, forceFailed;
        Mode expected;
    };
    // The rows fix the order of precedence. A closed gate gives off even when a failure is forced,
    // a forced failure beats a forced setup, and a forced setup beats being ready.
    const Case cases[] = {
        {true, false, true, false, true, Mode::off}, {false, true, true, false, false, Mode::off},
        {true, true, true, true, true, Mode::failed}, {true, true, true, true, false, Mode::settingUp},
        {true, true, true, false, false, Mode::active}, {true, true, false, false, false, Mode::settingUp},
    };
    // One ready value feeds all four readiness arguments, so the table covers just all or none.
    for (const auto& c : cases)
        EXPECT_EQ(resolvePhotoBackupPresentationMode(c.gateA, c.gateB, c.ready, c.ready, c.ready, c.ready,
                                                     c.forceSettingUp, c.forceFailed),
                  c.expected);
    // Three of the four readiness arguments are not enough; one that is false keeps the mode at
    // setting up.
    EXPECT_EQ(resolvePhotoBackupPresentationMode(true, true, true, true, true, false, false, false), Mode::settingUp);
}

TEST(PhotoBackupIssueTest, TransferErrorsAndHeadersAreReadExactly)
{
    using Headers = std::map<std::string, std::string>;
    EXPECT_EQ(photoBackupIssue(Headers{{"x-tovrin-photo-backup-error", "insufficient-storage"}}),
              Issue::insufficientStorage);
    // The header name is matched by case, so the caller has to supply lowercase keys.
    EXPECT_EQ(photoBackupIssue(Headers{{"X-Tovrin-Photo-Backup-Error", "insufficient-storage"}}), std::nullopt);
    // The header has its own hyphenated spelling; the camel case form belongs to the JSON of a
    // snapshot.
    EXPECT_EQ(photoBackupIssue(Headers{{"x-tovrin-photo-backup-error", "insufficientStorage"}}), std::nullopt);
    EXPECT_EQ(photoBackupIssue(std::optional<Headers>()), std::nullopt);

    EXPECT_EQ(photoBackupIssue(PlatformError{urlErrorDomain, -1013}), Issue::authenticationRequired);
    // A code has meaning only together with its domain, so the same number from another domain is
    // not an issue.
    EXPECT_EQ(photoBackupIssue(PlatformError{"NSPOSIXErrorDomain", -1013}), std::nullopt);
    EXPECT_EQ(photoBackupIssue(std::optional<PlatformError>()), std::nullopt);

    using PhotoBackupTransportFailure::isConnectivityFailure;
    for (std::int64_t code : {-1001, -1003, -1004, -1005, -1006, -1009, -1018, -1019, -1020, -2000, -997})
        EXPECT_TRUE(isConnectivityFailure(PlatformError{urlErrorDomain, code})) << code;
    // A demand to sign in shows that the server was reached, so it is an issue of its own and not
    // a connection failure.
    EXPECT_FALSE(isConnectivityFailure(PlatformError{urlErrorDomain, -1013}));
    EXPECT_FALSE(isConnectivityFailure(PlatformError{"NSPOSIXErrorDomain", -1001}));
    EXPECT_FALSE(isConnectivityFailure(std::nullopt));
}

// The default source is the one the recovery test asks about, so a case has to name another
// source, or none, to be a mismatch.
PhotoBackupSnapshot snapshot(Phase phase, std::optional<Issue> issue, std::optional<std::string> source = "s")
{
    return PhotoBackupSnapshot{phase, issue, std::nullopt, Date(), std::move(source), std::nullopt};
}

TEST(PhotoBackupRecoveryStateTest, ASnapshotOfTheSameSourceGivesItsRecoveryState)
{
    using R = PhotoBackupRecoveryState;
    struct Case {
        PhotoBackupSnapshot snapshot;
        bool retryRequested;
        R expected;
        Phase phase;
        std::optional<Issue> issue;
    };
    // A snapshot of another source, or of none, gives the empty state even if a retry was
    // requested. For the matching source, waiting with a storage issue depends on the request:
    // without it the state needs attention, with it a probe is under way that lacks a connection.
    // While storage is being checked the issue is reported although the snapshot carries none.
    const Case cases[] = {
        {snapshot(Phase::needsAttention, Issue::insufficientStorage, "other"), true, R{}, Phase::waiting, {}},
        {snapshot(Phase::waitingForTovrin, Issue::insufficientStorage, std::nullopt), true, R{}, Phase::waiting, {}},
        {snapshot(Phase::waitingForTovrin, Issue::insufficientStorage), false, R{false, false, true, false},
         Phase::needsAttention, Issue::insufficientStorage},
        {snapshot(Phase::waitingForTovrin, Issue::insufficientStorage), true, R{true, true, false, true},
         Phase::waitingForTovrin, {}},
        {snapshot(Phase::checkingStorage, std::nullopt), true, R{true, true, false, false}, Phase::checkingStorage,
         Issue::insufficientStorage},
        {snapshot(Phase::needsAttention, Issue::insufficientStorage), true, R{true, false, true, false},
         Phase::needsAttention, Issue::insufficientStorage},
        {snapshot(Phase::waitingForTovrin, std::nullopt), false, R{false, false, false, true}, Phase::waitingForTovrin,
         {}},
    };
    for (const auto& c : cases) {
        auto state = R::fromSnapshot(c.snapshot, "s", c.retryRequested);
        EXPECT_EQ(state, c.expected) << rawValue(c.snapshot.phase);
        EXPECT_EQ(state.phase(), c.phase) << rawValue(c.snapshot.phase);
        EXPECT_EQ(state.issue(), c.issue) << rawValue(c.snapshot.phase);
    }
    // With the third and fourth flags both set, the third still decides the phase, but the fourth
    // keeps the issue from being reported.
    EXPECT_EQ((R{false, false, true, true}.phase()), Phase::needsAttention);
    EXPECT_EQ((R{false, false, true, true}.issue()), std::nullopt);
}

TEST(PhotoBackupRecoveryStateTest, TransfersAndProbesMoveTheStateInPlace)
{
    using R = PhotoBackupRecoveryState;
    // Starts with all flags false; each step below builds on the state left by the one before, so
    // their order matters.
    R state;
    state.applyStorageProbe(Probe::insufficientStorage);
    EXPECT_EQ(state, R{}) << "a probe result outside a probe changes nothing";
    state.noteTransferResult(false, true, false);
    EXPECT_EQ(state, (R{false, false, false, true}));
    // Both failures are reported at once, and the lack of storage wins: the connection flag set by
    // the previous call is cleared again.
    state.noteTransferResult(true, true, false);
    EXPECT_EQ(state, (R{false, false, true, false}));
    state.beginStorageProbe();
    EXPECT_EQ(state, (R{false, false, true, false})) << "no retry was asked for";
    // The request is what lets a probe begin. Starting it clears the storage flag, since the probe
    // is about to find out whether that still holds.
    state.storageRetryRequested = true;
    state.beginStorageProbe();
    EXPECT_EQ(state, (R{true, true, false, false}));
    // Losing the connection says nothing about storage, so the probe and its request stay open and
    // just the connection flag is added.
    state.applyStorageProbe(Probe::connectivityFailure);
    EXPECT_EQ(state, (R{true, true, false, true}));
    // This is a definite answer, so the probe ends, the request is used up and the storage flag
    // returns.
    state.applyStorageProbe(Probe::insufficientStorage);
    EXPECT_EQ(state, (R{false, false, true, false}));

    // A permanent failure clears the state just as success does, so it does not leave a probe
    // waiting for ever.
    for (auto outcome : {Probe::succeeded, Probe::permanentFailure}) {
        R probing{true, true, false, true};
        probing.applyStorageProbe(outcome);
        EXPECT_EQ(probing, R{});
    }
    R probing{true, true, false, true};
    // Ending a probe without a result also drops the connection flag that came with it.
    probing.endStorageProbe();
    EXPECT_EQ(probing, R{});
    R recovering{false, false, false, true};
    // A successful transfer proves the connection is back, which clears the flag.
    recovering.noteTransferResult(false, false, true);
    EXPECT_EQ(recovering, R{});
}

TEST(PhotoBackupStatisticsTest, RemainingCountCoversTheIncludedTypesAndNeverGoesBelowZero)
{
    PhotoBackupStatistics statistics{0, 0, 3, 5, 0, 0};
    EXPECT_EQ(statistics.uploadedCount(), 8);
    // Photos leave 10 - 3 = 7 and videos 10 - 5 = 5, so 12 together; the next two lines take one
    // type at a time.
    EXPECT_EQ(statistics.remainingCount(10, 10, true, true), 12);
    EXPECT_EQ(statistics.remainingCount(10, 10, true, false), 7);
    EXPECT_EQ(statistics.remainingCount(10, 10, false, true), 5);
    EXPECT_EQ(statistics.remainingCount(10, 10, false, false), 0);
    // More was uploaded than the library now holds, as happens after deletions. 1 - 3 and 1 - 5
    // would be negative, so the count stops at zero.
    EXPECT_EQ(statistics.remainingCount(1, 1, true, true), 0);
}

TEST(PhotoBackupSnapshotTest, JsonLeavesAbsentFieldsOutAndKeepsTheTimeSince2001)
{
    auto minimal = json::decode<PhotoBackupSnapshot>(*json::parse(R"({"phase":"waiting","updatedAt":12.25})"));
    EXPECT_EQ(minimal, (PhotoBackupSnapshot{Phase::waiting, std::nullopt, std::nullopt,
                                            Date::fromSecondsSinceReferenceDate(12.25), std::nullopt, std::nullopt}));
    // Absent optionals are left out rather than written as null, and the time stays a plain number
    // of seconds.
    EXPECT_EQ(json::encode(minimal).dump(), R"({"phase":"waiting","updatedAt":12.25})");

    // The byte count is 2^53 + 1, which a double cannot hold. It would come back as an even
    // neighbour if the number passed through floating point on the way.
    PhotoBackupSnapshot full{Phase::needsAttention,
                             Issue::insufficientStorage,
                             "full",
                             Date::fromSecondsSinceReferenceDate(787654321.123456),
                             "source",
                             PhotoBackupStatistics{1, 2, 3, 4, 5, 9007199254740993}};
    auto encoded = json::encode(full);
    EXPECT_EQ(encoded["statistics"]["uploadedBytes"], 9007199254740993);
    EXPECT_EQ(encoded["issue"], "insufficientStorage");
    EXPECT_EQ(json::decode<PhotoBackupSnapshot>(*json::parse(encoded.dump())), full);

    // In turn: no time, an unknown phase, an unknown issue, and statistics with fields missing.
    // One bad part makes the whole snapshot fail to decode.
    for (const char* text : {R"({"phase":"waiting"})", R"({"phase":"asleep","updatedAt":1})",
                             R"({"phase":"waiting","updatedAt":1,"issue":"full"})",
                             R"({"phase":"waiting","updatedAt":1,"statistics":{"queuedCount":1}})"})
        EXPECT_THROW(json::decode<PhotoBackupSnapshot>(*json::parse(text)), json::DecodingError) << text;
    // Compares addresses: there is one shared object, so its time does not change from call to
    // call.
    EXPECT_EQ(&PhotoBackupSnapshot::disabled(), &PhotoBackupSnapshot::disabled());
    EXPECT_EQ(PhotoBackupSnapshot::disabled().phase, Phase::disabled);
}

TEST(PhotoBackupCoverageTest, UploadedAssetsCountWhateverTheSelectionAndBytesStopAtTheLimit)
{
    auto record = [](State state, std::int64_t bytes = 0) { return PhotoBackupLedger::AssetRecord{state, Date(), bytes}; };
    // The second value is the media type, 1 for the photos and 2 for the video. p3 has no record
    // below, so an asset unknown to the ledger is covered as well.
    std::vector<PhotoBackupLibraryAsset> assets{{"p1", 1}, {"p2", 1}, {"p3", 1}, {"v1", 2}};
    std::map<std::string, PhotoBackupLedger::AssetRecord> records{
        {"p1", record(State::uploaded, 10)}, {"p2", record(State::failed)}, {"v1", record(State::uploaded, 5)}};
    // Videos are not selected, yet v1 still counts as uploaded and adds its 5 bytes to the 10 of
    // p1. Without photos too, the first three numbers drop to zero while the uploaded ones stay.
    EXPECT_EQ(PhotoBackupCoverage::measure(assets, records, true, false), (PhotoBackupCoverage{3, 2, 1, 1, 1, 15}));
    EXPECT_EQ(PhotoBackupCoverage::measure(assets, records, false, false), (PhotoBackupCoverage{0, 0, 0, 1, 1, 15}));
    // Records count only through an asset in the library, so an empty library gives zeros despite
    // the two uploads.
    EXPECT_EQ(PhotoBackupCoverage::measure({}, records, true, true), PhotoBackupCoverage{});

    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    std::map<std::string, PhotoBackupLedger::AssetRecord> huge{
        {"p1", record(State::uploaded, most - 1)}, {"p2", record(State::uploaded, 2)}, {"p3", record(State::uploaded, -5)}};
    // p1 and p2 together pass the largest 64-bit value by one, so the sum must stop there instead
    // of overflowing. The negative size of p3 takes nothing away from it.
    EXPECT_EQ(PhotoBackupCoverage::measure(assets, huge, true, true).backedUpBytes, most);
}

}
}
