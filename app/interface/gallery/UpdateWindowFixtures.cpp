/*
 * Supplies the states of the update window as named closures, each replaying the engine's calls on
 * the driver it is given. Small helpers build an update item and play the shared openings, so a
 * later step such as unpacking starts from a found and downloading update. The callbacks handed to
 * the driver do nothing: a picture ends at its step, and no choice leads any further. The order of
 * calls inside a closure matters, because each one acts on what the calls before it have shown.
 */
#include "app/interface/gallery/UpdateWindowFixtures.h"

#include "app/updates/TovrinUpdateUserDriver.h"

#include <string>

namespace tovrin::interface::gallery {

namespace {

using namespace platform::updates;
using updates::TovrinUpdateUserDriver;

// Builds an update from its version alone: "120" gives the short version "1.120" and an address
// ending in "120.tar". The bullet count decides the notes, and with zero the description and its
// format stay unset.
UpdateItem item(const std::string& version, std::size_t bullets = 0)
{
    UpdateItem item;
    item.version = version;
    item.shortVersion = "1." + version;
    item.url = "https://updates.tovrin.test/" + version + ".tar";
    if (bullets == 0)
        return item;
    // The opening sentence carries bold, italic and a link, and each bullet below carries code, so
    // one text exercises several kinds of inline markdown.
    std::string notes = "This version makes **sign-in** faster and shares *more* of your [Tovrin](https://tovrin.test).";
    for (std::size_t index = 0; index < bullets; ++index)
        notes += "\n- Fix " + std::to_string(index + 1) + ": a `share` that would not mount again after the Tovrin woke up";
    // Raw HTML ends a text declared as markdown, so the notes view also has to deal with markup
    // embedded in it.
    item.description = notes + "\n<script>alert(1)</script>";
    item.descriptionFormat = "markdown";
    return item;
}

// Plays a found update as the answer to a check the user asked for. The stage is how far the
// update had already come when it was found, and it sets apart pictures that use the same item.
void found(TovrinUpdateUserDriver& driver, const UpdateItem& update, UpdateStage stage = UpdateStage::notDownloaded)
{
    driver.onUpdateFound(update, {.userInitiated = true, .stage = stage}, Once<UserUpdateChoice>([](UserUpdateChoice) {}));
}

// Needs a step that has already given the driver its window controller, since the pointer is used
// unchecked. It toggles rather than opens, so call it once, on notes that are still closed.
void openNotes(TovrinUpdateUserDriver& driver)
{
    driver.windowController()->toggleNotes();
}

// Plays a download up to a given point: 1000 expected and 500 received stands half way. With
// nothing received no progress is reported at all, and an expected length of 0 is still passed on,
// which is how the indeterminate picture differs from the one at 0 of 1000.
void download(TovrinUpdateUserDriver& driver, std::uint64_t expected, std::uint64_t received)
{
    found(driver, item("120"));
    driver.onDownloadStarted(Once<>([] {}));
    if (received)
        driver.onDownloadProgress(received);
    // Last, so that the bar fills to the part received at once rather than at its next turn.
    driver.onDownloadExpectedLength(expected);
}

}

// The order here is the order in which the pictures are taken. A new state needs a name of its
// own, because the name becomes the file name and a repeated one would write to the same file.
std::vector<UpdateWindowFixture> updateWindowFixtures()
{
    const UpdaterError longError(
        "The update could not be installed because a very long explanation of what went wrong keeps going and going "
        "well past what four lines of this window can hold, so it has to stop somewhere with an ellipsis at the end of "
        "the fourth line rather than pushing the buttons off the bottom of the window.",
        "Please try again later.");
    // This and the long error are captured by value below: the closures run after this function
    // has returned, when references to its locals would dangle.
    const UpdateNotFoundError upToDate("You\u2019re up to date!", "Tovrin 1.18 is currently the newest version available.",
                                       UpdateNotFoundError::onLatestVersion, std::nullopt);
    return {
        {"update-start-failure",
         [](TovrinUpdateUserDriver& driver) {
             driver.showStartFailure(UpdaterError("The update configuration of this build is not valid."));
         }},
        {"update-checking", [](TovrinUpdateUserDriver& driver) { driver.onUserInitiatedCheck(Once<>([] {})); }},
        {"update-found", [](TovrinUpdateUserDriver& driver) { found(driver, item("120")); }},
        {"update-found-notes-closed", [](TovrinUpdateUserDriver& driver) { found(driver, item("120", 2)); }},
        {"update-found-notes-open",
         [](TovrinUpdateUserDriver& driver) {
             found(driver, item("120", 2));
             openNotes(driver);
         }},
        {"update-found-notes-scrolling",
         [](TovrinUpdateUserDriver& driver) {
             // Plays the same steps as the picture before, with twelve bullets in place of two.
             found(driver, item("120", 12));
             openNotes(driver);
         }},
        {"update-found-downloaded",
         [](TovrinUpdateUserDriver& driver) { found(driver, item("120"), UpdateStage::downloaded); }},
        {"update-found-installing",
         [](TovrinUpdateUserDriver& driver) { found(driver, item("120"), UpdateStage::installing); }},
        {"update-found-information-only",
         [](TovrinUpdateUserDriver& driver) {
             // Turns the copy into an update that can only be read about: no download address, the
             // flag set, and a page to visit instead.
             auto information = item("120");
             information.url.clear();
             information.informationOnly = true;
             information.informationURL = "https://tovrin.test/news";
             found(driver, information);
         }},
        {"update-up-to-date",
         [upToDate](TovrinUpdateUserDriver& driver) { driver.onUpdateNotFound(upToDate, Once<>([] {})); }},
        {"update-up-to-date-with-notes-open",
         [](TovrinUpdateUserDriver& driver) {
             // Unlike the shared error, this one carries the item of the current version, whose
             // eight bullets are the notes opened next.
             driver.onUpdateNotFound(UpdateNotFoundError("You\u2019re up to date!",
                                                         "Tovrin 1.18 is currently the newest version available.",
                                                         UpdateNotFoundError::onLatestVersion, item("118", 8)),
                                     Once<>([] {}));
             openNotes(driver);
         }},
        {"update-error", [longError](TovrinUpdateUserDriver& driver) { driver.onUpdaterError(longError, Once<>([] {})); }},
        {"update-download-indeterminate", [](TovrinUpdateUserDriver& driver) { download(driver, 0, 0); }},
        {"update-download-0", [](TovrinUpdateUserDriver& driver) { download(driver, 1000, 0); }},
        {"update-download-50", [](TovrinUpdateUserDriver& driver) { download(driver, 1000, 500); }},
        {"update-preparing",
         [](TovrinUpdateUserDriver& driver) {
             // Unpacking follows a complete download, 1000 of 1000, and is then reported as three
             // tenths done.
             download(driver, 1000, 1000);
             driver.onExtractionStarted();
             driver.onExtractionProgress(0.3);
         }},
        {"update-ready",
         [](TovrinUpdateUserDriver& driver) { driver.onReadyToInstall(Once<UserUpdateChoice>([](UserUpdateChoice) {})); }},
        {"update-installing-waiting", [](TovrinUpdateUserDriver& driver) { driver.onInstalling(false, [] {}); }},
        {"update-installing", [](TovrinUpdateUserDriver& driver) { driver.onInstalling(true, [] {}); }},
        {"update-installed", [](TovrinUpdateUserDriver& driver) { driver.onUpdateInstalled(false, Once<>([] {})); }},
    };
}

}
