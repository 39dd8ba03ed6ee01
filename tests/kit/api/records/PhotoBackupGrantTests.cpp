/*
 * Checks the record that pairs a backup token with the source it was issued for, and the input
 * used to request one. The token is a secret, so it must stay out of the debug text and the type
 * must not satisfy CanReachALog.
 */
#include "kit/api/records/PhotoBackupGrant.h"

#include "tests/support/RecordDecoding.h"
#include "tests/support/SecretRecords.h"

namespace tovrin::Tovrind {
namespace {

static_assert(!testing::CanReachALog<PhotoBackupGrant>);

TEST(PhotoBackupGrantTest, DecodesStrictlyWithTheSourceByItsOwnRule)
{
    // The nested source has to be a complete object: leaving out its accountId, or giving the same
    // values as an array, fails the whole grant.
    testing::expectDecoding<PhotoBackupGrant>({
        {R"({"token":"t","source":{"id":"s1","accountId":"0","name":"Laptop"},"expiresAt":1})", true},
        {R"({"source":{"id":"s1","accountId":"0","name":"Laptop"}})", false},
        {R"({"token":null,"source":{"id":"s1","accountId":"0","name":"Laptop"}})", false},
        {R"({"token":"t"})", false},
        {R"({"token":"t","source":{"id":"s1","name":"Laptop"}})", false},
        {R"({"token":"t","source":["s1","0","Laptop"]})", false},
    });
    auto grant = testing::decoded<PhotoBackupGrant>(R"({"token":"t","source":{"id":"s1","accountId":"0","name":"Laptop"}})");
    EXPECT_EQ(grant, (PhotoBackupGrant{"t", {"s1", "0", "Laptop"}}));
    EXPECT_NE(grant, (PhotoBackupGrant{"t", {"s1", "0", "Desktop"}}));
    EXPECT_NE(grant, (PhotoBackupGrant{"u", {"s1", "0", "Laptop"}}));
}

TEST(PhotoBackupGrantTest, DebugDescriptionRedactsTheToken)
{
    auto description = PhotoBackupGrant{"grant-secret", {"s1", "0", "Laptop"}}.debugDescription();
    EXPECT_EQ(description.find("grant-secret"), std::string::npos) << description;
    // The source name must still appear, so an empty description would not pass as redaction.
    EXPECT_NE(description.find("Laptop"), std::string::npos) << description;
}

TEST(PhotoBackupGrantTest, InputWritesBothFields)
{
    EXPECT_EQ(json::encode(PhotoBackupGrantInput{"s1", "Laptop"}), json::parse(R"({"sourceId":"s1","suggestedName":"Laptop"})"));
}

}
}
