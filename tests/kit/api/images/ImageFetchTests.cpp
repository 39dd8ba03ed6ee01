/*
 * Fetches avatars and wallpapers from a scripted pinned device and checks which replies are
 * accepted and what becomes of failures. fetchAvatarImage asks one given host; accountAvatarData
 * puts a path check, the cache and host resolution in front of it. Handlers are set per path on
 * the device, whose received() log shows whether a request was sent. The kind of each error
 * matters, since the resolver decides by it whether to try another host.
 */
#include "kit/api/images/AccountAvatar.h"
#include "kit/api/images/WallpaperImage.h"

#include "kit/api/requests/Error.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/PinnedDevice.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using namespace std::chrono_literals;
using testing::DeviceReply;

// Well formed by the rules of isValidAvatarPath, 'a' being a hexadecimal digit, so the path check
// does not get in the way of the fetches.
const std::string avatarPath = "/api/accounts/anna/avatar/" + std::string(64, 'a') + ".webp";
constexpr auto avatarFailure = "Couldn\u2019t load the account avatar";
constexpr auto wallpaperFailure = "Couldn\u2019t load the wallpaper";

// Keeps kind and message but not the status, so a comparison here says nothing about the latter.
// The equality operator is what makes Outcome comparable.
struct Failure {
    Error::Kind kind;
    std::string message;
    bool operator==(const Failure&) const = default;
};
using Outcome = std::variant<std::string, Failure>;

class ImageFetchTest : public tovrin::testing::ManualClockTest {
protected:
    // Converts Error alone. A cancellation passes through, which is why the cancelling tests run
    // their task directly.
    Outcome outcome(asio::awaitable<std::string> fetch)
    {
        try {
            return tovrin::testing::runToEnd(loop, std::move(fetch));
        } catch (const Error& error) {
            return Failure{error.kind(), error.message()};
        }
    }

    Outcome avatar(const std::string& host = "tovrin.local")
    {
        return outcome(fetchAvatarImage(host, pinned.deviceId, avatarPath));
    }

    // Framing stays at the reply's default, which the size test below counts as chunked.
    static DeviceReply image(std::size_t size, std::string type = "image/webp", int status = 200)
    {
        DeviceReply reply;
        reply.status = status;
        reply.body = std::string(size, 'i');
        reply.headers = {{"Content-Type", std::move(type)}};
        return reply;
    }

    testing::PinnedDevice pinned;
};

TEST(AvatarPathTest, OnlyTheDevicesOwnAvatarFilesAreValid)
{
    const std::string hex(64, '0');
    const std::string file = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.webp";
    struct Case {
        std::string path;
        bool valid;
    };
    // An account name is letters and digits joined by single hyphens, so "a-b-9" passes while
    // "-anna", "anna-" and "an--na" do not. The file is exactly 64 lower-case hexadecimal digits
    // and ".webp"; 63, 65 or capitals fail. The whole string must match, so a trailing slash, a
    // query or a second leading slash is refused.
    const std::vector<Case> cases = {
        {"/api/accounts/anna/avatar/" + file, true},
        {"/api/accounts/a-b-9/avatar/" + file, true},
        {"/api/accounts/0/avatar/" + file, true},
        {"/api/accounts/Anna2/avatar/" + hex + ".webp", true},
        {"/api/accounts/anna/avatar/" + std::string(64, 'A') + ".webp", false},
        {"/api/accounts/anna/avatar/" + std::string(63, 'a') + ".webp", false},
        {"/api/accounts/anna/avatar/" + std::string(65, 'a') + ".webp", false},
        {"/api/accounts/anna/avatar/" + hex + ".png", false},
        {"/api/accounts/anna/avatar/" + hex + ".webp/", false},
        {"/api/accounts/anna/avatar/" + hex + ".webp?x=1", false},
        {"/api/accounts/-anna/avatar/" + file, false},
        {"/api/accounts/anna-/avatar/" + file, false},
        {"/api/accounts/an--na/avatar/" + file, false},
        {"/api/accounts/an_na/avatar/" + file, false},
        {"/api/accounts//avatar/" + file, false},
        {"api/accounts/anna/avatar/" + file, false},
        {"//api/accounts/anna/avatar/" + file, false},
        {"/api/accounts/anna/../avatar/" + file, false},
        {"/api/users/anna/avatar/" + file, false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidAvatarPath(c.path), c.valid) << c.path;
}

TEST_F(ImageFetchTest, AnAvatarIsAWebPReplyOfAtMostFourMiB)
{
    // 4 * 1024 * 1024 bytes, a size that is still accepted; one byte more is not.
    constexpr std::size_t limit = 4194304;
    struct Case {
        const char* name;
        DeviceReply reply;
        Outcome expected;
    };
    // An announced length gives the size before the body, while a chunked body shows it only as it
    // arrives. The limit has to hold in both cases.
    auto announced = [](DeviceReply reply) {
        reply.framing = DeviceReply::Framing::contentLength;
        return reply;
    };
    // Size, type and status failures look alike to the caller. The media type itself is compared
    // without regard to letter case or parameters, so "image/webp; q=1" passes.
    const Failure refused{Error::Kind::protocolFailure, avatarFailure};
    const std::vector<Case> cases = {
        {"exactly the limit, chunked", image(limit), std::string(limit, 'i')},
        {"one more, chunked", image(limit + 1), refused},
        {"exactly the limit, announced", announced(image(limit)), std::string(limit, 'i')},
        {"one more, announced", announced(image(limit + 1)), refused},
        {"capital type", image(3, "IMAGE/WEBP"), std::string(3, 'i')},
        {"type with a parameter", image(3, "image/webp; q=1"), std::string(3, 'i')},
        {"PNG", image(3, "image/png"), refused},
        {"no type", [] { DeviceReply reply; reply.body = "iii"; return reply; }(), refused},
        {"not found", image(3, "image/webp", 404), refused},
    };
    for (const auto& c : cases) {
        pinned.device.onPath(avatarPath, [reply = c.reply](const auto&) { return reply; });
        EXPECT_EQ(avatar(), c.expected) << c.name;
    }
    // The request of the last row; its reply was refused, but the request is formed the same way.
    auto request = pinned.device.received().back();
    EXPECT_TRUE(request.secure);
    EXPECT_EQ(request.target, avatarPath);
    EXPECT_EQ(request.header("Accept"), "image/webp");
}

TEST_F(ImageFetchTest, SendFailuresAreConvertedForTheResolver)
{
    pinned.device.onPath(avatarPath, [](const auto&) { return testing::neverAnswered(); });
    Task<std::string> stalled(loop.get_executor(), fetchAvatarImage("tovrin.local", pinned.deviceId, avatarPath));
    // The request must have arrived before the clock moves, so that the ten seconds pass while the
    // fetch is waiting for its reply.
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return pinned.device.received().size() == 1; }));
    clock.advance(10s);
    // Reported as connectivity, the kind that lets the resolver evict the host and try another.
    EXPECT_EQ(outcome(stalled.value()), Outcome(Failure{Error::Kind::connectivity, "Could not reach tovrin.local"}));

    auto unpinned = outcome(fetchAvatarImage("tovrin.local", testing::ScriptedKeychain::uniqueDeviceId(), avatarPath));
    ASSERT_TRUE(std::holds_alternative<Failure>(unpinned));
    EXPECT_EQ(std::get<Failure>(unpinned).kind, Error::Kind::trust);

    // A space makes the host unusable in a URL. The kind is server, so the resolver would neither
    // retry nor evict for it.
    EXPECT_EQ(avatar("tovrin .local"), Outcome(Failure{Error::Kind::server, "Invalid host: tovrin .local"}));
}

TEST_F(ImageFetchTest, ACancelledFetchEndsWithCancellation)
{
    pinned.device.onPath(avatarPath, [](const auto&) { return testing::neverAnswered(); });
    Task<std::string> fetching(loop.get_executor(), fetchAvatarImage("tovrin.local", pinned.deviceId, avatarPath));
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return pinned.device.received().size() == 1; }));
    fetching.cancel();
    // The cancellation reaches the caller as itself and is not turned into the avatar failure.
    EXPECT_THROW(tovrin::testing::runToEnd(loop, fetching), CancellationError);
}

TEST_F(ImageFetchTest, AWallpaperIsAnySuccessfulReplyOfANumericId)
{
    const std::string path = wallpaperImagePath("12", WallpaperImageRendition::medium);
    // A type the avatar fetch would refuse: a wallpaper's type is not restricted to WebP.
    pinned.device.onPath(path, [](const auto&) { return image(5, "image/avif"); });
    EXPECT_EQ(outcome(wallpaperData("tovrin.local", pinned.deviceId, "12", WallpaperImageRendition::medium)), Outcome(std::string(5, 'i')));

    pinned.device.onPath(path, [](const auto&) { return DeviceReply::error(404, "Not found"); });
    EXPECT_EQ(outcome(wallpaperData("tovrin.local", pinned.deviceId, "12", WallpaperImageRendition::medium)),
              Outcome(Failure{Error::Kind::server, wallpaperFailure}));

    const auto sent = pinned.device.received().size();
    // The last id is an Arabic-Indic digit, so only ASCII digits count as numeric. A bad id is
    // reported with the same text as a bad host, and the slash in "1/2" never gets into a request
    // path.
    for (std::string id : {"", "12a", "1/2", "-1", "1.5", "\u0663"})
        EXPECT_EQ(outcome(wallpaperData("tovrin.local", pinned.deviceId, id, WallpaperImageRendition::large)),
                  Outcome(Failure{Error::Kind::server, "Invalid host: tovrin.local"}))
            << id;
    EXPECT_EQ(pinned.device.received().size(), sent);
}

class AccountAvatarTest : public ImageFetchTest {
protected:
    AccountAvatarTest()
    {
        // accountAvatarData resolves a host first, so the device has to answer the verification
        // before the avatar is asked for.
        testing::answerIdentity(pinned.device, {pinned.deviceId});
        pinned.device.onPath(avatarPath, [](const auto&) { return image(3); });
    }

    // Counts by target, which leaves the verification requests of the resolver out.
    std::size_t avatarRequests() const
    {
        auto received = pinned.device.received();
        return std::ranges::count(received, avatarPath, &testing::ReceivedRequest::target);
    }

    Target target() const { return Target(pinned.deviceId, {"tovrin.local"}); }
};

TEST_F(AccountAvatarTest, ACachedAvatarIsAnsweredWithoutARequest)
{
    EXPECT_EQ(outcome(accountAvatarData(target(), avatarPath)), Outcome(std::string(3, 'i')));
    // Includes the verification, so an equal total later means that neither a verification nor an
    // avatar request was made.
    const auto sent = pinned.device.received().size();
    EXPECT_EQ(outcome(accountAvatarData(target(), avatarPath)), Outcome(std::string(3, 'i')));
    EXPECT_EQ(pinned.device.received().size(), sent);
    EXPECT_EQ(avatarRequests(), 1u);

    // The same path of another device is another entry.
    testing::PinnedDevice other;
    testing::answerIdentity(other.device, {other.deviceId});
    // Five bytes instead of three, so an answer taken from the first device's entry would show.
    other.device.onPath(avatarPath, [](const auto&) { return image(5); });
    EXPECT_EQ(outcome(accountAvatarData(Target(other.deviceId, {"tovrin.local"}), avatarPath)), Outcome(std::string(5, 'i')));
}

TEST_F(AccountAvatarTest, AnInvalidPathFailsWithoutAnyRequest)
{
    // The added slash breaks the path rule. The check comes before resolution, so the log stays
    // empty even of a verification.
    EXPECT_EQ(outcome(accountAvatarData(target(), avatarPath + "/")),
              Outcome(Failure{Error::Kind::protocolFailure, "Invalid account avatar path"}));
    EXPECT_TRUE(pinned.device.received().empty());
}

TEST_F(AccountAvatarTest, AFetchCancelledWhileTheImageComesCachesNothing)
{
    std::optional<Task<std::string>> fetching;
    // Makes the handler wait until fetching holds its task, as the handler needs it for cancel()
    // and may run on another thread.
    std::mutex started;
    pinned.device.onPath(avatarPath, [&](const auto&) {
        std::lock_guard lock(started);
        // Cancels before the reply is returned, so the image comes for a fetch that has already
        // been given up.
        fetching->cancel();
        return image(3);
    });
    {
        // Released at the end of this block, before the loop is run to the end; held longer, it
        // would block the handler and with it the reply.
        std::lock_guard lock(started);
        fetching.emplace(loop.get_executor(), accountAvatarData(target(), avatarPath));
    }
    EXPECT_THROW(tovrin::testing::runToEnd(loop, *fetching), CancellationError);

    // A different size tells the two fetches apart: had the cancelled image been cached, the
    // answer would be three bytes and there would be no second avatar request.
    pinned.device.onPath(avatarPath, [](const auto&) { return image(4); });
    EXPECT_EQ(outcome(accountAvatarData(target(), avatarPath)), Outcome(std::string(4, 'i')));
    EXPECT_EQ(avatarRequests(), 2u);
}

}
}
