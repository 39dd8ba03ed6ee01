/*
 * Reduces state snapshots to what the section shows, and starts share operations from its clicks.
 * A snapshot becomes a Listed value, which take stores, calling changed_ only where it differs
 * from what is held. An operation goes to the bridge as a coroutine on the state with a handler
 * for its end, while the shares' new statuses arrive through later snapshots.
 */
#include "app/interface/shares/ShareSectionRules.h"

#include "app/interface/bridge/ErrorText.h"
#include "app/state/Mounter.h"
#include "core/IsolatedName.h"

#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

#include <QObject>

namespace tovrin::interface {

namespace {

// A folder ejected outside the application is listed as mounted until the state notices; it
// would open nothing, so it reconnects instead.
asio::awaitable<void> openOrReconnect(std::shared_ptr<AppState> state, ShareOperations::Operation reconnect,
                                      std::string deviceId, std::string path, std::shared_ptr<bool> stillMounted)
{
    *stillMounted = Mounter::isMountPoint(path);
    // The flag also tells the completion handler in activate which way this went: true to open the
    // folder, false where a reconnect ran instead.
    if (!*stillMounted)
        co_await reconnect(std::move(state), std::move(deviceId));
}

// Holds the operation in its frame for as long as it runs.
asio::awaitable<void> runOperation(ShareOperations::Operation operation, std::shared_ptr<AppState> state,
                                   std::string deviceId)
{
    co_await operation(std::move(state), std::move(deviceId));
}

}

ShareRowView shareRowAt(const ShareList& shares, std::size_t index)
{
    const auto& share = shares[index];
    ShareRowView row;
    // activate compares its argument with the raw Share::sharename, so this name stays unfolded
    // and only the shown texts use the folded one.
    row.sharename = share.sharename;
    // As the device's other texts: drawn and read without the marks a name could hide in it.
    const std::string shown = foldedName(share.sharename);
    row.shownName = shown;
    row.hasDivider = index != 0;
    switch (share.status) {
    case MountStatus::mounted:
        row.trailingText = "Open Folder \u203A";
        row.clickable = true;
        // The text follows the status alone; a mounted share without a folder reconnects.
        row.accessibleName = share.mountPath ? "Open " + shown + " in the file manager" : "Reconnect " + shown;
        break;
    case MountStatus::unmounted:
        row.trailingText = "Reconnect \u203A";
        row.clickable = true;
        row.accessibleName = "Reconnect " + shown;
        break;
    case MountStatus::mounting:
        row.trailingText = "Mounting\u2026";
        row.showsProgress = true;
        break;
    case MountStatus::unmounting:
        row.trailingText = "Unmounting\u2026";
        row.showsProgress = true;
        break;
    }
    // A row that is busy does nothing when pressed: it is read by its name, and its state beside it.
    if (row.showsProgress)
        row.accessibleName = shown;
    return row;
}

ShareSectionRules::ShareSectionRules(StateBridge& bridge, std::string deviceId, UrlOpener& opener,
                                     std::function<void()> changed, ShareOperations operations)
    : bridge_(bridge), deviceId_(std::move(deviceId)), opener_(opener), changed_(std::move(changed)),
      operations_(std::move(operations)), receiver_(std::make_unique<QObject>())
{
    // Stored directly rather than through take, so that changed_ is not called from within the
    // constructor.
    auto listed = listedIn(bridge.snapshot());
    shown_ = listed.shown;
    area_ = listed.area;
    shares_ = std::move(listed.shares);
}

ShareSectionRules::~ShareSectionRules() = default;

void ShareSectionRules::update(const StateSnapshot& snapshot)
{
    take(listedIn(snapshot));
}

ShareSectionRules::Listed ShareSectionRules::listedIn(const StateSnapshot& snapshot) const
{
    const auto& answers = snapshot.answersFor(deviceId_);
    const auto device = std::ranges::find(snapshot.devices, deviceId_, &Device::id);
    Listed listed;
    listed.shown = answers.isFileSharingEnabled;
    // A device missing from the snapshot counts as one without shares.
    if (device != snapshot.devices.end())
        listed.shares = device->shares;
    // Tested first, since an empty list before the answer only means that the shares are not known
    // yet, and must not bring up the home prompt.
    if (!answers.hasShareList)
        listed.area = Area::checking;
    else if (listed.shares.empty())
        listed.area = Area::homePrompt;
    else
        listed.area = Area::rows;
    // Shares listed before the answer came are dropped, so outside the rows area activate finds
    // nothing to act on.
    if (listed.area != Area::rows)
        listed.shares = {};
    return listed;
}

void ShareSectionRules::take(Listed listed)
{
    if (listed.shown == shown_ && listed.area == area_ && listed.shares == shares_)
        return;
    // Worked out before the members are overwritten. Hiding the section also counts as leaving the
    // prompt, even where the area stays homePrompt.
    const bool promptLeft = area_ == Area::homePrompt && (listed.area != Area::homePrompt || !listed.shown);
    shown_ = listed.shown;
    area_ = listed.area;
    shares_ = std::move(listed.shares);
    if (promptLeft) {
        // A request started at generation 3 finds 4 when it ends, and leaves the progress and
        // error of a later prompt alone.
        ++promptGeneration_;
        sharingHome_ = false;
        homeShareError_.reset();
    }
    changed_();
}

void ShareSectionRules::activate(const std::string& sharename)
{
    // Looked up by name at the click, so a share that has gone since is ignored.
    const auto share = std::ranges::find(shares_, sharename, &Share::sharename);
    if (share == shares_.end())
        return;
    // Past this check and the next, only a mounted share with a path remains, so mountPath can be
    // dereferenced below.
    if (share->status == MountStatus::unmounted || (share->status == MountStatus::mounted && !share->mountPath)) {
        reconnect();
        return;
    }
    if (share->status != MountStatus::mounted)
        return;
    // Shared by the coroutine that writes it and the handler that reads it, as both may run after
    // this function has returned.
    auto stillMounted = std::make_shared<bool>(false);
    bridge_.run(
        receiver_.get(),
        [reconnect = operations_.reconnect, deviceId = deviceId_, path = *share->mountPath,
         stillMounted](std::shared_ptr<AppState> state) {
            return openOrReconnect(std::move(state), reconnect, deviceId, path, stillMounted);
        },
        [this, path = *share->mountPath, stillMounted](std::exception_ptr failure) {
            // A successful reconnect ends without a failure too, so the flag is needed to tell it
            // from a folder that can be opened.
            if (!failure && *stillMounted)
                opener_.open(QUrl::fromLocalFile(QString::fromStdString(path)));
        });
}

void ShareSectionRules::reconnect()
{
    // Reports nothing: the rows show the outcome through their statuses.
    bridge_.run(
        receiver_.get(),
        [reconnect = operations_.reconnect, deviceId = deviceId_](std::shared_ptr<AppState> state) {
            return runOperation(reconnect, std::move(state), deviceId);
        },
        [](std::exception_ptr) {});
}

void ShareSectionRules::shareHomeFolder()
{
    // A second press starts nothing while a request runs, unless the prompt was left meanwhile,
    // which clears the flag.
    if (sharingHome_)
        return;
    sharingHome_ = true;
    homeShareError_.reset();
    changed_();
    bridge_.run(
        receiver_.get(),
        [share = operations_.shareHomeFolder, deviceId = deviceId_](std::shared_ptr<AppState> state) {
            return runOperation(share, std::move(state), deviceId);
        },
        [this, generation = promptGeneration_](std::exception_ptr failure) {
            if (generation != promptGeneration_)
                return;
            sharingHome_ = false;
            // Success only ends the progress; the prompt itself goes when a snapshot lists shares
            // or hides the section.
            if (failure)
                homeShareError_ = localizedDescription(failure);
            changed_();
        });
}

std::string ShareSectionRules::homeShareTitle() const
{
    return sharingHome_ ? "Sharing\u2026" : "Share your entire Home folder";
}

}
