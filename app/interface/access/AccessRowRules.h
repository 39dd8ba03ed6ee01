#pragma once

#include "app/interface/access/BrowserAccessRules.h"
#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/UrlOpener.h"

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace tovrin::interface {

// One browser-access row: opens its URL, copies it with a short confirmation, and says how
// available its address is.
class AccessRowRules {
public:
    // `changed` is called whenever what the row shows changed.
    AccessRowRules(AccessRow row, Timers& timers, UrlOpener& opener, std::function<void()> changed);

    void update(const AccessRow& row);
    const AccessRow& row() const { return row_; }

    void openInBrowser();
    // Puts the URL on the clipboard and confirms it for 1.5 s. Each copy's confirmation ends on
    // its own: the first to end ends the check mark, even after later copies.
    void copyAddress();
    bool copied() const { return copied_; }

    bool showsTailscaleBadge() const;
    double opacity() const;
    std::string accessibleName() const;
    std::string accessibleValue() const;
    std::string copySymbol() const;
    std::string copyAccessibleName() const;
    std::string copyToolTip() const;

private:
    AccessRow row_;
    Timers& timers_;
    UrlOpener& opener_;
    std::function<void()> changed_;
    bool copied_ = false;
    struct Confirmation {
        std::unique_ptr<Timers::Timer> timer;
        bool ended = false;
    };
    std::list<Confirmation> confirmations_;
};

}
