/*
 * Checks which bundle and executable path UpdateConfiguration::read accepts as an installation
 * that can update itself, and which it refuses with an error text. The tests build small
 * installation trees under a temporary home, with version folders and a `current` link, and pass
 * read() a path into one of them. Nothing is downloaded or installed: the returned value is all
 * that is looked at.
 */
#include "platform/updates/UpdateConfiguration.h"

#include "platform/bundle/Bundle.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;

class UpdateConfigurationTest : public ::testing::Test {
protected:
    // <root>/versions/118/bin/tovrin with <root>/current linking to versions/118.
    fs::path install(const fs::path& root, const std::string& build = "118")
    {
        fs::create_directories(root / "versions" / build / "bin");
        std::ofstream(root / "versions" / build / "bin" / "tovrin") << "#!/bin/sh\n";
        // The target is relative to the folder holding the link, so it resolves to
        // <root>/versions/<build>. Creating it throws when `current` exists already, so a root can
        // be installed into once.
        fs::create_directory_symlink(fs::path("versions") / build, root / "current");
        return root / "versions" / build / "bin" / "tovrin";
    }

    static bundle::Bundle configured()
    {
        bundle::Bundle bundle = bundle::Bundle::built();
        bundle.updateFeedURL = "https://updates.example.com/feed.json";
        bundle.updatePublicEDKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
        return bundle;
    }

    testing::TemporaryHome home;
};

TEST_F(UpdateConfigurationTest, AnInstallationRunningItsCurrentVersionUpdates)
{
    const fs::path executable = install(home.path() / "app");
    const auto configuration = UpdateConfiguration::read(configured(), executable);
    ASSERT_TRUE(configuration) << configuration.error();
    EXPECT_EQ(configuration->feedURL, "https://updates.example.com/feed.json");
    // The root is expected with its links resolved, so the comparison holds even if the temporary
    // home is itself reached through a link.
    EXPECT_EQ(configuration->installRoot.root, fs::canonical(home.path() / "app"));
    EXPECT_EQ(configuration->installRoot.versions(), fs::canonical(home.path() / "app") / "versions");
    // Started through the link, as a launcher would.
    EXPECT_TRUE(UpdateConfiguration::read(configured(), home.path() / "app" / "current" / "bin" / "tovrin"));
}

TEST_F(UpdateConfigurationTest, BuildsWithoutAFeedAKeyOrAnInstallationDoNotUpdate)
{
    const fs::path executable = install(home.path() / "app");
    bundle::Bundle noFeed = configured();
    noFeed.updateFeedURL.clear();
    bundle::Bundle relativeFeed = configured();
    relativeFeed.updateFeedURL = "feed.json";
    bundle::Bundle noKey = configured();
    noKey.updatePublicEDKey.clear();
    for (const bundle::Bundle& bundle : {bundle::Bundle::built(), noFeed, relativeFeed, noKey})
        EXPECT_FALSE(UpdateConfiguration::read(bundle, executable)) << bundle.updateFeedURL;

    // A build tree, an older version next to the current one, and a `current` that is a folder.
    fs::create_directories(home.path() / "build");
    std::ofstream(home.path() / "build" / "tovrin") << "";
    const fs::path older = install(home.path() / "two", "117");
    // Version 118 is added by hand while `current` goes on naming 117, so a program in 118 is not
    // the one the link leads to.
    fs::create_directories(home.path() / "two" / "versions" / "118" / "bin");
    std::ofstream(home.path() / "two" / "versions" / "118" / "bin" / "tovrin") << "";
    fs::create_directories(home.path() / "three" / "versions" / "118");
    fs::create_directories(home.path() / "three" / "current");
    std::ofstream(home.path() / "three" / "versions" / "118" / "tovrin") << "";
    for (const fs::path& elsewhere : {home.path() / "build" / "tovrin", home.path() / "two" / "versions" / "118" / "bin" / "tovrin",
                                      home.path() / "three" / "versions" / "118" / "tovrin"}) {
        const auto configuration = UpdateConfiguration::read(configured(), elsewhere);
        // Asserted, because calling error() on a result that holds a value is undefined behaviour.
        ASSERT_FALSE(configuration) << elsewhere;
        EXPECT_FALSE(configuration.error().empty());
    }
    // The same tree is accepted for the program `current` does name, so the refusal above came
    // from the version and not from the tree.
    EXPECT_TRUE(UpdateConfiguration::read(configured(), older));
}

}
}
