/*
 * Checks how an account's picture gets from a scripted fetch, through a decode, to the image that
 * is shown. The bridge runs the fetch, its bytes then wait in a list of held decodes, and the test
 * decides when those finish, so it can change the account between any two steps. Pictures of one
 * plain colour make it visible which answer won. The decoder is also tested alone, against sizes
 * and formats it must scale, crop or refuse.
 */
#include "app/interface/signin/AccountAvatarRules.h"
#include "kit/api/requests/Error.h"
#include "tests/app/interface/detail/DetailFixtures.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using testing::account;

// Decodes only when the test says, on the test's thread.
struct HeldDecodes {
    AccountAvatarRules::Decode decode()
    {
        return [this](std::string bytes, std::function<void(QImage)> done) {
            pending.push_back({std::move(bytes), std::move(done)});
        };
    }
    void finishAll()
    {
        // The list is emptied before any callback runs. A callback that asks for another decode
        // then adds to the fresh list, not to the one being walked, where growth would invalidate
        // the loop's iterators.
        auto finishing = std::exchange(pending, {});
        for (auto& [bytes, done] : finishing)
            done(decodeAvatar(bytes, AccountAvatarRules::decodedSide));
    }
    std::vector<std::pair<std::string, std::function<void(QImage)>>> pending;
};

std::string webp(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "WEBP", 100));  // lossless, so that colours compare exactly
    return data.toStdString();
}

class AccountAvatarRulesTest : public ::testing::Test {
protected:
    AccountAvatarRulesTest()
    {
        calls.avatars["/old.webp"] = webp({8, 8}, Qt::red);
        calls.avatars["/new.webp"] = webp({8, 8}, Qt::blue);
    }
    QColor shown() const { return avatar.image().isNull() ? QColor() : avatar.image().pixelColor(0, 0); }

    testing::DetailBridge bridge;
    testing::ScriptedDetailCalls calls;
    HeldDecodes decodes;
    int changes = 0;
    // Declared after the bridge, calls, decodes and counter it is given, so that they are built
    // before it and destroyed after it.
    AccountAvatarRules avatar{bridge, calls, decodes.decode(), [this] { ++changes; }};
    const Tovrind::Target target{"d1", {"tovrin.local"}};
};

TEST_F(AccountAvatarRulesTest, PictureIsFetchedOncePerDeviceAndPathAndNeverWithoutOne)
{
    avatar.show(target, account("1", "Ann"));
    bridge.settle();
    EXPECT_TRUE(calls.log.empty());

    avatar.show(target, account("1", "Ann", "/old.webp"));
    // Only the name differs here. The device and the path make up the key, so this second call
    // must not fetch again.
    avatar.show(target, account("1", "Ann B", "/old.webp"));
    bridge.settle();
    decodes.finishAll();
    EXPECT_EQ(calls.log, std::vector<std::string>{"avatar d1 /old.webp"});
    EXPECT_EQ(shown(), QColor(Qt::red));

    avatar.show(Tovrind::Target("d2", {"other.local"}), account("1", "Ann", "/old.webp"));
    EXPECT_TRUE(avatar.image().isNull()) << "a new key starts without a picture";
}

TEST_F(AccountAvatarRulesTest, AnswerForAnEarlierKeyIsNeverShown)
{
    calls.avatarReply = testing::heldFor(1s);
    avatar.show(target, account("1", "Ann", "/old.webp"));
    bridge.settle();
    // The first fetch has already started under the held reply, so this change affects only the
    // second, which is answered at once. When the full second has passed, just the blue bytes may
    // be waiting.
    calls.avatarReply = {};
    avatar.show(target, account("1", "Ann", "/new.webp"));
    bridge.advance(1s);
    ASSERT_EQ(decodes.pending.size(), 1u) << "the earlier fetch is stopped";
    decodes.finishAll();
    EXPECT_EQ(shown(), QColor(Qt::blue));

    // Bytes of the earlier key that are still decoding when the key changes.
    avatar.show(target, account("1", "Ann", "/old.webp"));
    // Lets the red bytes arrive and wait in the held decodes. The next fetch is then held back, so
    // the finishAll() that follows can deliver nothing but red, which must be dropped because the
    // key has changed.
    bridge.settle();
    calls.avatarReply = testing::heldFor(1s);
    avatar.show(target, account("1", "Ann", "/new.webp"));
    decodes.finishAll();
    EXPECT_TRUE(avatar.image().isNull());
    bridge.advance(1s);
    decodes.finishAll();
    EXPECT_EQ(shown(), QColor(Qt::blue));
}

TEST_F(AccountAvatarRulesTest, FailedFetchOrBadBytesLeaveTheDisc)
{
    calls.avatars["/bad.webp"] = "not an image";
    avatar.show(target, account("1", "Ann", "/bad.webp"));
    bridge.settle();
    decodes.finishAll();
    EXPECT_TRUE(avatar.image().isNull());

    // A failed fetch has no bytes, so unlike the bad picture above it must not even reach the
    // decoder.
    calls.avatarReply = testing::failingWith(Tovrind::Error(404, "Couldn\u2019t load the account avatar",
                                                            Tovrind::Error::Kind::server));
    avatar.show(target, account("1", "Ann", "/old.webp"));
    bridge.settle();
    EXPECT_TRUE(decodes.pending.empty());
    EXPECT_TRUE(avatar.image().isNull());
}

std::string encoded(QSize size, const char* format, int quality)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality));
    return data.toStdString();
}

TEST(AccountAvatarDecodingTest, OnlyWebPWithinItsBoundsIsDecodedToCoverTheAvatarsSquare)
{
    // A lossless WebP header declaring 16384 × 16384 pixels, followed by no real image data.
    std::string huge("RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\xff\xff\xff\x0f", 25);
    // The length of 25 given above keeps the header's zero bytes, at which a plain C string would
    // end.
    huge += std::string(8, '\x55');
    // A large picture is scaled to cover the square and then cropped: 600 × 300 comes to 288 × 144
    // and loses 144 columns. Nothing is enlarged, so 40 × 40 stays as it is, and 100 × 600 keeps
    // its width of 100 and is only cut to 144 rows.
    const struct {
        const char* name;
        std::string bytes;
        QSize decoded;  // invalid: refused
    } cases[] = {
        {"wide", webp({600, 300}, Qt::green), {144, 144}},
        {"small", webp({40, 40}, Qt::green), {40, 40}},
        {"narrow and tall", webp({100, 600}, Qt::green), {100, 144}},
        {"too tall", encoded({100, largestAvatarSide + 1}, "WEBP", 10), {}},
        {"too many pixels", encoded({largestAvatarSide, largestAvatarArea / largestAvatarSide + 1}, "WEBP", 10), {}},
        {"not WebP", encoded({40, 40}, "PNG", -1), {}},
        {"nothing", "", {}},
        {"a header alone", huge, {}},
    };
    for (const auto& c : cases) {
        const QImage decoded = decodeAvatar(c.bytes, AccountAvatarRules::decodedSide);
        EXPECT_EQ(decoded.isNull() ? QSize() : decoded.size(), c.decoded) << c.name;
    }
}

}
}
