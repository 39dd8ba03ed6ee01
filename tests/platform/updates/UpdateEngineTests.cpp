#include "platform/updates/Updater.h"

#include "platform/bundle/Bundle.h"
#include "platform/http/LoopbackRoutes.h"
#include "platform/http/SessionDelegate.h"
#include "platform/security/ServerTrust.h"
#include "platform/log/Logger.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <variant>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;
using tovrin::testing::DeviceReply;

// Keeps every call and the answers handed in, for the test to act on.
class RecordingDriver final : public UserDriver {
public:
    struct Found {
        UpdateItem item;
        UpdateState state;
    };
    struct NotFound {
        std::string description;
        std::string recoverySuggestion;
        UpdateNotFoundError::Reason reason;
        std::optional<UpdateItem> latestItem;
    };
    struct Error {
        std::string description;
        std::string recoverySuggestion;
    };
    struct Dismissed {};
    struct Checking {};
    using Step = std::variant<Found, NotFound, Error, Dismissed, Checking>;

    void onPermissionRequest(Once<bool> reply) override { permission = std::move(reply); }
    void onUserInitiatedCheck(Once<> cancellation) override
    {
        steps.push_back(Checking{});
        cancel = std::move(cancellation);
    }
    void onUpdateFound(const UpdateItem& item, UpdateState state, Once<UserUpdateChoice> reply) override
    {
        steps.push_back(Found{item, state});
        choice = std::move(reply);
    }
    void onUpdateNotFound(const UpdateNotFoundError& error, Once<> acknowledgement) override
    {
        steps.push_back(NotFound{error.localizedDescription(), error.localizedRecoverySuggestion(), error.reason(),
                                 error.latestItem()});
        acknowledge = std::move(acknowledgement);
    }
    void onUpdaterError(const UpdaterError& error, Once<> acknowledgement) override
    {
        steps.push_back(Error{error.localizedDescription(), error.localizedRecoverySuggestion()});
        acknowledge = std::move(acknowledgement);
    }
    void onDownloadStarted(Once<> cancellation) override { cancel = std::move(cancellation); }
    void onDownloadExpectedLength(std::uint64_t) override {}
    void onDownloadProgress(std::uint64_t) override {}
    void onExtractionStarted() override {}
    void onExtractionProgress(double) override {}
    void onReadyToInstall(Once<UserUpdateChoice> reply) override { choice = std::move(reply); }
    void onInstalling(bool, std::function<void()>) override {}
    void onUpdateInstalled(bool, Once<> acknowledgement) override { acknowledge = std::move(acknowledgement); }
    void onBringToFront() override {}
    void onDismissInstallation() override { steps.push_back(Dismissed{}); }

    template <typename T>
    const T* last() const
    {
        return steps.empty() ? nullptr : std::get_if<T>(&steps.back());
    }

    std::vector<Step> steps;
    Once<bool> permission;
    Once<> cancel;
    Once<> acknowledge;
    Once<UserUpdateChoice> choice;
};

// Trusts what the test server's own authority signed for the host.
class AuthorityTrust final : public http::SessionDelegate {
public:
    explicit AuthorityTrust(security::Certificate anchor) : anchor_(std::move(anchor)) {}

    ChallengeDisposition didReceiveServerTrustChallenge(const security::ServerTrust& trust) override
    {
        return trust.evaluate(trust.host(), anchor_) ? ChallengeDisposition::useCredential
                                                      : ChallengeDisposition::cancelAuthenticationChallenge;
    }

private:
    security::Certificate anchor_;
};

std::string feed(const std::vector<std::string>& items)
{
    std::string body = R"({"items":[)";
    for (std::size_t index = 0; index < items.size(); ++index)
        body += (index ? "," : "") + items[index];
    return body + "]}";
}

std::string item(const std::string& version, const std::string& more = "")
{
    return R"({"version":")" + version + R"(","shortVersion":"v)" + version +
           R"(","url":"https://updates.tovrin.test/a.tar","edSignature":"c2ln")" + more + "}";
}

DeviceReply json(std::string body)
{
    DeviceReply reply;
    reply.body = std::move(body);
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

class UpdateEngineTest : public ::testing::Test {
protected:
    UpdateEngineTest()
    {
        device.serveAs("updates.tovrin.test");
        bundle::Bundle bundle = bundle::Bundle::built();
        bundle.version = "118";
        bundle.shortVersion = "1.18";
        bundle.updateFeedURL = "https://updates.tovrin.test/feed.json";
        bundle.updatePublicEDKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
        bundle::Bundle::replaceMain(bundle);
        fs::create_directories(home.path() / "app" / "versions" / "118");
        std::ofstream(home.path() / "app" / "versions" / "118" / "tovrin") << "";
        fs::create_directory_symlink("versions/118", home.path() / "app" / "current");
        serveFeed(feed({item("119")}));
    }

    ~UpdateEngineTest() override
    {
        updater.reset();
        tovrin::testing::runUntilIdle(loop);
        http::testing::removeLoopbackRoutes();
        bundle::Bundle::replaceMain(std::nullopt);
    }

    void serveFeed(std::string body)
    {
        device.onPath("/feed.json", [body](const tovrin::testing::ReceivedRequest&) { return json(body); });
    }

    std::shared_ptr<Updater> started()
    {
        updater = Updater::make(loop.get_executor(),
                                UpdateConfiguration::read(bundle::Bundle::main(), home.path() / "app" / "current" / "tovrin"),
                                driver, std::make_shared<AuthorityTrust>(device.authority().certificate()));
        updater->start();
        return updater;
    }

    std::size_t feedRequests() const { return device.received().size(); }

    bool runUntilSteps(std::size_t count)
    {
        return tovrin::testing::runUntil(loop, [&] { return driver->steps.size() >= count; });
    }

    void answer(const Once<>& once)
    {
        once();
        tovrin::testing::runUntilIdle(loop);
    }

    asio::io_context loop;
    tovrin::testing::ManualClock clock{loop};
    tovrin::testing::TemporaryHome home;
    tovrin::testing::SimulatedDevice device{{.names = {"updates.tovrin.test"}}};
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    std::shared_ptr<Updater> updater;
};

TEST_F(UpdateEngineTest, ABuildThatDoesNotUpdateItselfNeverTouchesTheNetwork)
{
    std::vector<log::Record> records;
    log::redirect([&](const log::Record& record) { records.push_back(record); });
    updater = Updater::make(loop.get_executor(), std::unexpected("the bundle names no update feed"), driver);
    updater->start();
    updater->start();
    updater->checkForUpdates();
    clock.advance(std::chrono::hours(49));
    log::redirect(nullptr);

    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(feedRequests(), 0u);
    EXPECT_TRUE(driver->steps.empty());
    EXPECT_FALSE(driver->permission.pending()) << "nobody is asked about checks that never run";
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].message.find("the bundle names no update feed"), std::string::npos);
}

TEST_F(UpdateEngineTest, AKeyThatDoesNotDecodeFailsTheStart)
{
    for (const std::string key : {"not base64!", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", "AAAA"}) {
        bundle::Bundle bundle = bundle::Bundle::main();
        bundle.updatePublicEDKey = key;
        bundle::Bundle::replaceMain(bundle);
        auto updater = Updater::make(loop.get_executor(),
                                     UpdateConfiguration::read(bundle, home.path() / "app" / "current" / "tovrin"), driver);
        EXPECT_THROW(updater->start(), UpdaterError) << key;
        EXPECT_FALSE(updater->canCheckForUpdates());
    }
    EXPECT_EQ(feedRequests(), 0u);
}

TEST_F(UpdateEngineTest, BackgroundChecksRunAMinuteAfterLaunchThenDailyOnceAllowed)
{
    started();
    driver->permission(true);
    clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(feedRequests(), 0u);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(runUntilSteps(1));
    EXPECT_EQ(feedRequests(), 1u);
    const auto* found = driver->last<RecordingDriver::Found>();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->state.userInitiated);
    EXPECT_EQ(found->item.version, "119");
    EXPECT_FALSE(updater->canCheckForUpdates()) << "the update is still being shown";
    driver->choice(UserUpdateChoice::dismiss);
    ASSERT_TRUE(runUntilSteps(2));
    EXPECT_TRUE(driver->last<RecordingDriver::Dismissed>());
    EXPECT_TRUE(updater->canCheckForUpdates());

    clock.advance(std::chrono::hours(24) - std::chrono::seconds(1));
    EXPECT_EQ(feedRequests(), 1u);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(runUntilSteps(3));
    EXPECT_EQ(feedRequests(), 2u);
}

TEST_F(UpdateEngineTest, WithoutPermissionOnlyTheUserChecks)
{
    started();
    driver->permission(false);
    clock.advance(std::chrono::hours(49));
    EXPECT_EQ(feedRequests(), 0u);
    updater->checkForUpdates();
    EXPECT_TRUE(driver->last<RecordingDriver::Checking>());
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(runUntilSteps(2));
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_TRUE(driver->last<RecordingDriver::Found>()->state.userInitiated);
}

TEST_F(UpdateEngineTest, TheNewestBuildAboveTheRunningOneIsOffered)
{
    serveFeed(feed({item("119"), item("+121", R"(,"length":5)"), item("1.2.0"), item("999x"), R"({"version":130})",
                    item("120"), item("121")}));
    started()->checkForUpdates();
    ASSERT_TRUE(runUntilSteps(2));
    const auto* found = driver->last<RecordingDriver::Found>();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->item.version, "+121");
    EXPECT_EQ(found->item.build, 121);
    EXPECT_EQ(found->item.shortVersion, "v+121");
    EXPECT_EQ(found->item.length, 5u);
    EXPECT_EQ(found->state.stage, UpdateStage::notDownloaded);
}

TEST_F(UpdateEngineTest, NoUpdateSaysWhetherTheRunningBuildIsTheLatest)
{
    const struct {
        std::vector<std::string> items;
        UpdateNotFoundError::Reason reason;
        std::optional<std::string> latest;
    } cases[] = {
        {{item("117"), item("118", R"(,"description":"Notes")"), item("abc")}, UpdateNotFoundError::onLatestVersion, "118"},
        {{item("110"), item("117")}, UpdateNotFoundError::onNewerThanLatestVersion, "117"},
        {{}, UpdateNotFoundError::unknown, std::nullopt},
    };
    for (const auto& c : cases) {
        serveFeed(feed(c.items));
        driver->steps.clear();
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(2));
        const auto* notFound = driver->last<RecordingDriver::NotFound>();
        ASSERT_TRUE(notFound);
        EXPECT_EQ(notFound->description, "You’re up to date!");
        EXPECT_EQ(notFound->reason, c.reason);
        EXPECT_EQ(notFound->latestItem ? std::optional(notFound->latestItem->version) : std::nullopt, c.latest);
        answer(driver->acknowledge);
        EXPECT_TRUE(driver->last<RecordingDriver::Dismissed>());
        EXPECT_TRUE(updater->canCheckForUpdates());
    }
    EXPECT_EQ(driver->steps.size(), 3u);
}

TEST_F(UpdateEngineTest, BadFeedsAreUpdaterErrorsWithOurTexts)
{
    const std::string unreadable = "The update information could not be read.";
    const std::string cannotCheck = "Tovrin could not check for updates.";
    DeviceReply missing = json("{}");
    missing.status = 404;
    DeviceReply moved = json("");
    moved.status = 301;
    moved.headers.emplace_back("Location", "http://updates.tovrin.test/feed.json");
    const struct {
        DeviceReply reply;
        std::string description;
    } cases[] = {
        {json("not json"), unreadable},
        {json("[]"), unreadable},
        {json(R"({"items":{}})"), unreadable},
        {json(feed({"3"})), unreadable},
        {json(feed({item("119", R"(,"length":-1)")})), unreadable},
        {json(feed({item("119", R"(,"length":18446744073709551616)")})), unreadable},
        {json(feed({item("119", R"(,"length":"5")")})), unreadable},
        {json(feed({R"({"version":"119","url":"https://updates.tovrin.test/a.tar"})"})), unreadable},
        {json(feed({item("119", R"(,"description":")" + std::string(1024 * 1024, 'x') + "\"")})), unreadable},
        {missing, cannotCheck},
        {moved, cannotCheck},
    };
    for (const auto& c : cases) {
        device.onPath("/feed.json", [reply = c.reply](const tovrin::testing::ReceivedRequest&) { return reply; });
        driver->steps.clear();
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(2));
        const auto* error = driver->last<RecordingDriver::Error>();
        ASSERT_TRUE(error) << c.reply.body.substr(0, 80);
        EXPECT_EQ(error->description, c.description) << c.reply.body.substr(0, 80);
        EXPECT_FALSE(error->recoverySuggestion.empty());
    }
}

TEST_F(UpdateEngineTest, AFeedOverPlainHTTPIsRefusedUnlessRoutedToLoopback)
{
    for (const auto& [url, refused] : {std::pair{"http://elsewhere.tovrin.test/feed.json", true},
                                       std::pair{"http://updates.tovrin.test/feed.json", false}}) {
        bundle::Bundle bundle = bundle::Bundle::main();
        bundle.updateFeedURL = url;
        bundle::Bundle::replaceMain(bundle);
        driver->steps.clear();
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(2));
        EXPECT_EQ(driver->last<RecordingDriver::Error>() != nullptr, refused) << url;
    }
    ASSERT_EQ(feedRequests(), 1u);
    EXPECT_FALSE(device.received()[0].secure);
}

TEST_F(UpdateEngineTest, AnswersActOnceAndNotAfterTheUpdateEnded)
{
    started()->checkForUpdates();
    const Once<> cancelCheck = driver->cancel;
    ASSERT_TRUE(runUntilSteps(2));
    const Once<UserUpdateChoice> reply = driver->choice;
    reply(UserUpdateChoice::dismiss);
    reply(UserUpdateChoice::dismiss);
    tovrin::testing::runUntilIdle(loop);
    ASSERT_EQ(driver->steps.size(), 3u);

    updater->checkForUpdates();
    answer(cancelCheck);
    EXPECT_EQ(driver->steps.size(), 4u) << "a cancellation of the earlier check does not end this one";
    answer(driver->cancel);
    EXPECT_TRUE(driver->last<RecordingDriver::Dismissed>());
    EXPECT_TRUE(updater->canCheckForUpdates());
    tovrin::testing::runUntilIdle(loop);
    EXPECT_EQ(driver->steps.size(), 5u) << "the cancelled check reports nothing";
}

}
}
