/*
 * Checks how a TXT record, a run of entries each led by its length byte, answers for a key.
 */
#include "platform/dnssd/TXTRecord.h"

#include <gtest/gtest.h>

namespace tovrin::platform::dnssd {
namespace {

TEST(TXTRecordTest, ValueTellsMissingKeysAndKeysWithoutValueFromEmptyValues)
{
    // The first equals sign ends the key, case is ignored, and the first of two equal keys wins.
    auto record = TXTRecord::fromEntries({"id=abc", "flag", "empty=", "ID=second", "device=a=b"});
    EXPECT_EQ(record.value("id"), "abc");
    EXPECT_EQ(record.value("Id"), "abc");
    EXPECT_EQ(record.value("empty"), "");
    EXPECT_EQ(record.value("device"), "a=b");
    EXPECT_EQ(record.value("flag"), std::nullopt);
    EXPECT_EQ(record.value("missing"), std::nullopt);
    EXPECT_EQ(TXTRecord().value("id"), std::nullopt);
}

TEST(TXTRecordTest, DamagedRecordYieldsOnlyTheEntriesBeforeTheDamage)
{
    // Only 12 bytes are taken, so the T is left out: length 9 is followed by the six bytes of
    // model= and the entry is dropped.
    TXTRecord record(std::string("\x04id=1\x09model=T", 12));
    EXPECT_EQ(record.value("id"), "1");
    EXPECT_EQ(record.value("model"), std::nullopt);
}

}
}
