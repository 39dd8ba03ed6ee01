#pragma once

#include "kit/photobackup/PhotoBackupLedger.h"
#include "kit/photobackup/SQLiteConnection.h"

#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tovrin::testing {

// A ledger in a fresh folder, with a second connection to look at the file behind its back.
class PhotoBackupLedgerTest : public ::testing::Test {
protected:
    using Ledger = PhotoBackupLedger;
    using Candidate = PhotoBackupLedger::AssetCandidate;
    using State = PhotoBackupLedger::AssetState;

    static constexpr double baseDate = 1'700'000'000.0;
    static inline const std::string device = "device-1";

    void SetUp() override
    {
        ledger = Ledger::open(url);
        ASSERT_TRUE(ledger);
    }

    // A candidate modified `modifiedAfter` seconds after the base date and created `created`
    // seconds after it.
    static Candidate candidate(const std::string& identifier, double modifiedAfter = 0, std::int64_t mediaType = 1,
                               double created = 0)
    {
        return Candidate{identifier, mediaType, Date::fromSecondsSince1970(baseDate + created),
                         Date::fromSecondsSince1970(baseDate + modifiedAfter)};
    }

    SQLiteConnection& inspector()
    {
        if (!inspector_)
            inspector_ = SQLiteConnection::open(url);
        return *inspector_;
    }

    // One column of one row of the file, as text ("NULL" for NULL).
    std::string value(const std::string& sql)
    {
        auto statement = inspector().prepare(sql);
        if (!statement.step())
            return "no row";
        return statement.text(0).value_or("NULL");
    }
    std::string asset(const std::string& column, const std::string& identifier)
    {
        return value("SELECT " + column + " FROM photo_assets WHERE localIdentifier = '" + identifier + "'");
    }
    std::string resource(const std::string& column, const std::string& key)
    {
        return value("SELECT " + column + " FROM photo_resources WHERE resourceKey = '" + key + "'");
    }

    // An asset recorded with a plan of the given keys, its resources pending.
    void planAsset(const std::string& identifier, const std::vector<std::string>& keys, std::int64_t mediaType = 1,
                   double created = 0)
    {
        ledger->recordAssetChanges({candidate(identifier, 0, mediaType, created)}, {}, {}, device);
        std::vector<Ledger::ResourcePlan> plans;
        for (const auto& key : keys)
            plans.push_back({key, key + ".heic", "/photos/" + key + ".heic"});
        ledger->recordResourcePlan(device, identifier, revisionOf(identifier), plans);
    }
    std::int64_t revisionOf(const std::string& identifier) { return std::stoll(asset("revision", identifier)); }
    std::optional<State> stateOf(const std::string& identifier)
    {
        auto states = ledger->assetStates(device);
        auto found = states.find(identifier);
        return found == states.end() ? std::nullopt : std::optional(found->second);
    }

    TemporaryHome home;
    std::filesystem::path url = home.path() / "container" / "Tovrin" / "photo-backup.sqlite";
    std::unique_ptr<Ledger> ledger;

private:
    std::unique_ptr<SQLiteConnection> inspector_;
};

}
