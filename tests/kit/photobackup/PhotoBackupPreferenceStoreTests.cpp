/*
 * Checks how photo backup preferences are kept by device and account, along with the one active
 * target, as a JSON data value in a defaults suite. The tests change the store through small
 * deferred steps, or plant raw text under its key, and then read through the store or look at the
 * stored JSON. Where the number of saves matters, a file watcher counts them. A temporary home
 * comes first in every test, before the defaults and the watcher, because the watcher takes its
 * folder from XDG_CONFIG_HOME when it is built.
 */
#include "kit/photobackup/PhotoBackupPreferenceStore.h"

#include "core/Json.h"
#include "platform/defaults/UserDefaults.h"

#include "tests/support/TemporaryHome.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using platform::defaults::UserDefaults;
namespace fs = std::filesystem;

// Also the base name of the suite's file: the counter looks for this name with ".json" added.
constexpr const char* suiteName = "photo-backup-tests";

// Counts the saves of the defaults suite: each one atomically renames a new file into place,
// which inotify reports as one IN_MOVED_TO of the suite's file name.
class DefaultsWriteCounter {
public:
    DefaultsWriteCounter()
    {
        auto folder = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tovrin";
        // A watch can be placed only on an existing folder, and before the first save there may be
        // none.
        fs::create_directories(folder);
        // Non-blocking, so that take() comes back with a count of 0 when nothing was saved instead
        // of waiting for an event.
        descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (descriptor_ < 0 || ::inotify_add_watch(descriptor_, folder.c_str(), IN_MOVED_TO) < 0)
            throw std::runtime_error("cannot watch the defaults folder");
    }
    ~DefaultsWriteCounter() { ::close(descriptor_); }
    // A copy would share the descriptor, and both destructors would close it.
    DefaultsWriteCounter(const DefaultsWriteCounter&) = delete;
    DefaultsWriteCounter& operator=(const DefaultsWriteCounter&) = delete;

    // The saves since the last call.
    int take()
    {
        int writes = 0;
        // The events are read in place through a cast pointer, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buffer[4096];
        // One read may return several events, and more may be queued than fit the buffer. Reading
        // goes on until the empty queue makes read() return -1.
        for (ssize_t length; (length = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
            for (char* cursor = buffer; cursor < buffer + length;) {
                auto* event = reinterpret_cast<inotify_event*>(cursor);
                // The name is padded with NULs and len counts the padding, so it is compared as a
                // C string. An event with len 0 carries no name.
                if (event->len > 0 && std::string(event->name) == std::string(suiteName) + ".json")
                    ++writes;
                // Events vary in size: a 16-byte header with a len of 32, for example, moves the
                // cursor on by 48.
                cursor += sizeof(inotify_event) + event->len;
            }
        }
        return writes;
    }

private:
    int descriptor_ = -1;
};

const PhotoBackupPreference photosOnly{.includesPhotos = true};
const PhotoBackupPreference videosOnCellular{.includesVideos = true, .allowsCellular = true};
// Allows cellular use, so although it selects no media it differs from the all-false default. A
// test can tell it from a preference that was never stored.
const PhotoBackupPreference noMedia{.allowsCellular = true};

using Step = std::function<void(UserDefaults&)>;

// Returns the change as a step to be run later, so the case table can list operations before any
// defaults exist. The device and account are captured as pointers, so they must outlive the step,
// as string literals do.
Step set(const char* device, const char* account, PhotoBackupPreference preference, bool activate)
{
    return [=](UserDefaults& defaults) {
        PhotoBackupPreferenceStore::setPreference(preference, device, account, activate, defaults);
    };
}

Step activate(const char* device, const char* account)
{
    return [=](UserDefaults& defaults) { PhotoBackupPreferenceStore::activate(device, account, defaults); };
}

Step removeDevice(const char* device)
{
    return [=](UserDefaults& defaults) { PhotoBackupPreferenceStore::removeDevice(device, defaults); };
}

// Writes past the store, which lets a test plant text that the store itself would not produce.
void storeText(UserDefaults& defaults, std::string_view text)
{
    defaults.setData(PhotoBackupPreferenceStore::defaultsKey, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Gives a null value when nothing is stored under the key.
json::Json storedJson(const UserDefaults& defaults)
{
    auto bytes = defaults.data(PhotoBackupPreferenceStore::defaultsKey);
    return bytes ? json::Json::parse(bytes->begin(), bytes->end()) : json::Json();
}

TEST(PhotoBackupPreferenceStoreTest, NothingStoredAnswersAllFalseAndNoTarget)
{
    testing::TemporaryHome home;
    UserDefaults defaults(suiteName);
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d1", "a1", defaults), PhotoBackupPreference{});
    EXPECT_EQ(PhotoBackupPreferenceStore::activeTarget(defaults), std::nullopt);
    EXPECT_FALSE(PhotoBackupPreferenceStore::isActive("d1", "a1", defaults));
}

TEST(PhotoBackupPreferenceStoreTest, ActiveTargetFollowsTheStoredMediaWithOneWritePerChange)
{
    // The steps in "before" set the scene. The write count and the active target are then checked
    // for the one operation alone.
    struct Case {
        const char* name;
        std::vector<Step> before;
        Step operation;
        std::optional<PhotoBackupPreferenceTarget> active;
        int writes;
    };
    const PhotoBackupPreferenceTarget d1a1{"d1", "a1"}, d1a2{"d1", "a2"}, d2a1{"d2", "a1"};
    // A pair becomes the target when it is stored with media and asked to activate, or activated
    // later while its stored preference has media. Losing its media or its device clears the
    // target, and changes to other pairs leave it alone. An activation that changes nothing costs
    // no write, but setting a preference or removing a device writes once, even when the device is
    // unknown.
    const std::vector<Case> cases = {
        {"media with activate", {}, set("d1", "a1", photosOnly, true), d1a1, 1},
        {"the active pair loses its media", {set("d1", "a1", photosOnly, true)}, set("d1", "a1", noMedia, true), std::nullopt, 1},
        {"another pair loses its media", {set("d1", "a1", photosOnly, true)}, set("d1", "a2", noMedia, true), d1a1, 1},
        {"media without activate", {set("d1", "a1", photosOnly, true)}, set("d2", "a1", videosOnCellular, false), d1a1, 1},
        {"activate another pair with media", {set("d1", "a1", photosOnly, true), set("d2", "a1", photosOnly, false)},
         activate("d2", "a1"), d2a1, 1},
        {"activate a pair without a preference", {set("d1", "a1", photosOnly, true)}, activate("d2", "a1"), d1a1, 0},
        {"activate a pair of a known device without a preference", {set("d1", "a1", photosOnly, true)},
         activate("d1", "a2"), d1a1, 0},
        {"activate a pair without media", {set("d1", "a1", photosOnly, true), set("d2", "a1", noMedia, true)},
         activate("d2", "a1"), d1a1, 0},
        {"activate the active pair", {set("d1", "a1", photosOnly, true)}, activate("d1", "a1"), d1a1, 0},
        {"identifiers are case-sensitive", {set("d1", "a1", photosOnly, true)}, activate("D1", "a1"), d1a1, 0},
        {"remove the active device through another account", {set("d1", "a1", photosOnly, false), set("d1", "a2", photosOnly, true)},
         removeDevice("d1"), std::nullopt, 1},
        {"remove another device", {set("d1", "a2", photosOnly, true), set("d2", "a1", photosOnly, false)},
         removeDevice("d2"), d1a2, 1},
        {"remove an unknown device", {set("d1", "a1", photosOnly, true)}, removeDevice("d9"), d1a1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryHome home;
        UserDefaults defaults(suiteName);
        DefaultsWriteCounter writes;
        for (const auto& step : c.before)
            step(defaults);
        // Throws away the saves of the preparation, so that the next count covers the operation
        // alone.
        writes.take();
        c.operation(defaults);
        // The count is taken straight after the call without waiting, so the save has to be
        // complete when the operation returns.
        EXPECT_EQ(writes.take(), c.writes);
        EXPECT_EQ(PhotoBackupPreferenceStore::activeTarget(defaults), c.active);
        if (c.active)
            EXPECT_TRUE(PhotoBackupPreferenceStore::isActive(c.active->deviceId, c.active->accountId, defaults));
    }
}

TEST(PhotoBackupPreferenceStoreTest, PreferencesAreKeptPerDeviceAndAccount)
{
    testing::TemporaryHome home;
    UserDefaults defaults(suiteName);
    set("d1", "a1", photosOnly, true)(defaults);
    set("d1", "a2", videosOnCellular, false)(defaults);
    set("d2", "a1", noMedia, false)(defaults);
    set("d1", "a1", videosOnCellular, false)(defaults);
    // The second preference for d1 and a1 replaces the first as a whole: includesPhotos is false
    // again and not merged in.
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d1", "a1", defaults), videosOnCellular);
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d1", "a2", defaults), videosOnCellular);
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d2", "a1", defaults), noMedia);

    // Removing a device drops the preferences of all its accounts. The same account on d2 is
    // untouched.
    removeDevice("d1")(defaults);
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d1", "a2", defaults), PhotoBackupPreference{});
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d2", "a1", defaults), noMedia);
}

TEST(PhotoBackupPreferenceStoreTest, StoresCompactJsonUnderItsKey)
{
    testing::TemporaryHome home;
    UserDefaults defaults(suiteName);
    set("d1", "a1", noMedia, true)(defaults);
    // The key is spelled out here instead of taken from the constant, because changing it would
    // cut the store off from values saved earlier.
    auto bytes = defaults.data("photoBackupPreferences.v1");
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    // Activation was requested, but without media there is no target, and the member is left out
    // instead of written as null. Comparing parsed values keeps the order of members out of the
    // check.
    EXPECT_EQ(json::Json::parse(text), json::Json::parse(R"({"preferences":{"d1":{"a1":
        {"includesPhotos":false,"includesVideos":false,"allowsCellular":true}}}})"));

    set("d1", "a1", photosOnly, true)(defaults);
    // With media in the preference, the same call now records the pair as the target.
    EXPECT_EQ(storedJson(defaults)["activeTarget"], json::Json::parse(R"({"deviceId":"d1","accountId":"a1"})"));
}

TEST(PhotoBackupPreferenceStoreTest, UnreadableValuesReadAsEmptyAndStayUntilTheNextSave)
{
    struct Case {
        std::string_view stored;
        bool hasPreference;
        bool hasTarget;
    };
    // A target counts only beside readable preferences: with "preferences" missing or an array,
    // the whole value reads as empty. A null target reads the same as an absent one and does no
    // harm to the preferences.
    const std::vector<Case> cases = {
        {"not json", false, false},
        {R"({"activeTarget":{"deviceId":"d1","accountId":"a1"}})", false, false},
        {R"({"preferences":[],"activeTarget":{"deviceId":"d1","accountId":"a1"}})", false, false},
        {R"({"preferences":{"d1":{"a1":{"includesPhotos":true,"includesVideos":false,"allowsCellular":false}}}})", true, false},
        {R"({"preferences":{"d1":{"a1":{"includesPhotos":true,"includesVideos":false,"allowsCellular":false}}},
            "activeTarget":null})", true, false},
        {R"({"preferences":{"d1":{"a1":{"includesPhotos":true,"includesVideos":false,"allowsCellular":false}}},
            "activeTarget":{"deviceId":"d1","accountId":"a1"}})", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        testing::TemporaryHome home;
        UserDefaults defaults(suiteName);
        storeText(defaults, c.stored);
        // Each readable case has includesPhotos set, so this one field tells a decoded preference
        // from the all-false default.
        EXPECT_EQ(PhotoBackupPreferenceStore::preference("d1", "a1", defaults).includesPhotos, c.hasPreference);
        EXPECT_EQ(PhotoBackupPreferenceStore::activeTarget(defaults).has_value(), c.hasTarget);
        // Activation must not save when it finds no preference, so an unreadable text has to
        // survive it byte for byte. In the readable cases it may record a target, which is why the
        // text is not compared there.
        activate("d1", "a1")(defaults);
        auto bytes = defaults.data(PhotoBackupPreferenceStore::defaultsKey);
        if (!c.hasPreference)
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.stored) << "a value read as empty is left alone";
    }
    testing::TemporaryHome home;
    UserDefaults defaults(suiteName);
    // The key now holds a string value where the store reads data, and that counts as nothing
    // stored.
    defaults.setString(PhotoBackupPreferenceStore::defaultsKey, "{}");
    EXPECT_EQ(PhotoBackupPreferenceStore::activeTarget(defaults), std::nullopt) << "a text is no data value";
}

TEST(PhotoBackupPreferenceStoreTest, OneUndecodablePreferenceDoesNotEraseTheOthersOnTheNextSave)
{
    testing::TemporaryHome home;
    UserDefaults defaults(suiteName);
    // Two entries cannot be decoded: a2 of d1 has text where a boolean belongs, and d3 is a number
    // instead of a set of accounts.
    storeText(defaults, R"({"preferences":{
        "d1":{"a1":{"includesPhotos":true,"includesVideos":false,"allowsCellular":true},
              "a2":{"includesPhotos":"yes","includesVideos":false,"allowsCellular":false}},
        "d2":{"a1":{"includesPhotos":false,"includesVideos":true,"allowsCellular":false}},
        "d3":7},
        "activeTarget":{"deviceId":"d2","accountId":"a1"}})");
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d1", "a2", defaults), PhotoBackupPreference{});

    set("d4", "a1", photosOnly, false)(defaults);
    // Saving d4 rewrites the whole value from what could be decoded. The readable entries and the
    // target therefore have to come through, while a2 and d3 are gone from the stored JSON.
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d1", "a1", defaults),
              (PhotoBackupPreference{.includesPhotos = true, .allowsCellular = true}));
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d2", "a1", defaults), PhotoBackupPreference{.includesVideos = true});
    EXPECT_EQ(PhotoBackupPreferenceStore::activeTarget(defaults), (PhotoBackupPreferenceTarget{"d2", "a1"}));
    auto stored = storedJson(defaults)["preferences"];
    EXPECT_FALSE(stored["d1"].contains("a2"));
    EXPECT_FALSE(stored.contains("d3"));

    // The target lacks its accountId. That must not drag the readable preference down with it on
    // the next save.
    storeText(defaults, R"({"preferences":{"d1":{"a1":{"includesPhotos":true,"includesVideos":false,"allowsCellular":true}}},
        "activeTarget":{"deviceId":"d1"}})");
    set("d4", "a1", photosOnly, false)(defaults);
    EXPECT_EQ(PhotoBackupPreferenceStore::preference("d1", "a1", defaults).includesPhotos, true)
        << "an unreadable active target drops only itself";
    EXPECT_EQ(PhotoBackupPreferenceStore::activeTarget(defaults), std::nullopt);
}

TEST(PhotoBackupPreferenceStoreTest, AnIdentifierThatCannotBeEncodedChangesNothing)
{
    testing::TemporaryHome home;
    UserDefaults defaults(suiteName);
    set("d1", "a1", photosOnly, true)(defaults);
    // Built after the first save, so it sees only the attempt below. The byte 0xFF cannot occur in
    // UTF-8, which leaves that device identifier without a JSON form, and the earlier value and
    // target must stand.
    DefaultsWriteCounter writes;
    set("d\xff", "a1", photosOnly, true)(defaults);
    EXPECT_EQ(writes.take(), 0);
    EXPECT_EQ(PhotoBackupPreferenceStore::activeTarget(defaults), (PhotoBackupPreferenceTarget{"d1", "a1"}));
}

}
}
