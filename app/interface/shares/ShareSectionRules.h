#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/bridge/UrlOpener.h"
#include "app/interface/shares/ShareOperations.h"
#include "app/state/ShareList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;

namespace tovrin::interface {

// One share row as the view shows it.
struct ShareRowView {
    std::string sharename;  // as the device names it, which opens it
    std::string shownName;
    std::string trailingText;
    bool showsProgress = false;  // mounting or unmounting
    bool clickable = false;      // and highlighted under the pointer
    bool hasDivider = false;
    std::string accessibleName;  // empty for a row that is not clickable

    friend bool operator==(const ShareRowView&, const ShareRowView&) = default;
};

// The row of share `index` of a device's list.
ShareRowView shareRowAt(const ShareList& shares, std::size_t index);

// The File Sharing section of one signed-in device: its shares with their mount states, or the
// offer to share the Home folder when there are none. A mounted share opens in the file manager,
// any other reconnects every share of the device.
class ShareSectionRules {
public:
    enum class Area {
        checking,    // no share list recorded for the device yet
        homePrompt,  // the device offers no shares
        rows,
    };

    // `changed` is called whenever what the section shows changed.
    ShareSectionRules(StateBridge& bridge, std::string deviceId, UrlOpener& opener, std::function<void()> changed,
                      ShareOperations operations = ShareOperations::ofState());
    ~ShareSectionRules();
    ShareSectionRules(const ShareSectionRules&) = delete;
    ShareSectionRules& operator=(const ShareSectionRules&) = delete;

    void update(const StateSnapshot& snapshot);

    // Whether the account may use file sharing: without it the section is not shown at all.
    bool isShown() const { return shown_; }
    Area area() const { return area_; }
    // The shares the rows show: none but in the rows' area.
    const ShareList& shares() const { return shares_; }

    // A click on the share's row. A mounted share opens once its folder is found still mounted;
    // otherwise, and for a share that is not mounted, the device's shares are synchronised anew.
    void activate(const std::string& sharename);

    void shareHomeFolder();
    bool isSharingHome() const { return sharingHome_; }
    const std::optional<std::string>& homeShareError() const { return homeShareError_; }
    std::string homeShareTitle() const;

private:
    struct Listed {
        bool shown = false;
        Area area = Area::checking;
        ShareList shares;
    };
    Listed listedIn(const StateSnapshot& snapshot) const;
    void take(Listed listed);
    void reconnect();

    StateBridge& bridge_;
    std::string deviceId_;
    UrlOpener& opener_;
    std::function<void()> changed_;
    ShareOperations operations_;
    std::unique_ptr<QObject> receiver_;  // the work's receiver: its completions end with the model
    bool shown_ = false;
    Area area_ = Area::checking;
    ShareList shares_;
    bool sharingHome_ = false;
    std::optional<std::string> homeShareError_;
    // The prompt's state ends when it leaves the screen; a request answered later is dropped.
    std::uint64_t promptGeneration_ = 0;
};

}
