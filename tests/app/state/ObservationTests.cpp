/*
 * Checks when an Observed field reports to the observers of its registrar: set reports when the
 * value differs, while mutate reports whatever the change did. The fixture's observer counts
 * reports by field name, and the tests compare those counts.
 */
#include "app/state/Observation.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace tovrin {
namespace {

class CountingObserver final : public Observer {
public:
    void fieldChanged(std::string_view field) override { ++counts[std::string(field)]; }
    std::map<std::string, int> counts;
};

class ObservationTest : public ::testing::Test {
protected:
    ObservationTest() { registrar.addObserver(observer); }
    ~ObservationTest() override { registrar.removeObserver(observer); }

    ObservationRegistrar registrar;
    CountingObserver observer;
};

TEST_F(ObservationTest, AssigningNotifiesOnlyWhenTheValueDiffers)
{
    Observed<bool> scanning(registrar, "scanning");
    Observed<std::set<std::string>> connecting(registrar, "connecting");
    // With NeverEqual no two values count as the same, so assigning an empty map over an empty map
    // still notifies.
    Observed<std::map<std::string, int>, NeverEqual> probes(registrar, "probes");

    scanning.set(false);
    connecting.set({});
    probes.set({});
    EXPECT_EQ(observer.counts, (std::map<std::string, int>{{"probes", 1}}));

    scanning.set(true);
    scanning.set(true);
    connecting.set({"a"});
    connecting.set({"a"});
    // The counts run on from above, and the repeated assignments added nothing.
    EXPECT_EQ(observer.counts, (std::map<std::string, int>{{"connecting", 1}, {"probes", 1}, {"scanning", 1}}));
    EXPECT_TRUE(*scanning);
    EXPECT_EQ(connecting->size(), 1u);
}

TEST_F(ObservationTest, EveryChangeInPlaceNotifies)
{
    Observed<std::set<std::string>> expired(registrar, "expired", {"a"});
    Observed<std::int64_t> generation(registrar, "generation");

    // Neither edit alters the set, as "a" is already in it and "b" is not, but mutate does not
    // compare and notifies twice.
    expired.mutate([](auto& ids) { ids.insert("a"); });
    expired.mutate([](auto& ids) { ids.erase("b"); });
    generation.mutate([](auto& value) { ++value; });
    EXPECT_EQ(observer.counts, (std::map<std::string, int>{{"expired", 2}, {"generation", 1}}));
    EXPECT_EQ(*generation, 1);
}

TEST_F(ObservationTest, AChangeThatThrowsStillNotifies)
{
    Observed<int> value(registrar, "value");
    EXPECT_THROW(value.mutate([](int&) { throw std::runtime_error("refused"); }), std::runtime_error);
    EXPECT_EQ(observer.counts["value"], 1);
}

TEST_F(ObservationTest, ARemovedObserverHearsNothing)
{
    Observed<int> value(registrar, "value");
    registrar.removeObserver(observer);
    value.set(1);
    EXPECT_TRUE(observer.counts.empty());
    // Registered again because the fixture's destructor removes it once more.
    registrar.addObserver(observer);
}

}
}
