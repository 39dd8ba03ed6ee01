/*
 * Holds the data of one access row and carries out its open and copy actions. New data and the
 * copy confirmation both report through the same callback. The texts, symbol and opacity are
 * worked out from the row and the copied flag on each call, so no derived value can fall out of
 * step.
 */
#include "app/interface/access/AccessRowRules.h"

#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace tovrin::interface {

using namespace std::chrono_literals;

AccessRowRules::AccessRowRules(AccessRow row, Timers& timers, UrlOpener& opener, std::function<void()> changed)
    : row_(std::move(row)), timers_(timers), opener_(opener), changed_(std::move(changed))
{
}

void AccessRowRules::update(const AccessRow& row)
{
    if (row == row_)
        return;
    row_ = row;
    changed_();
}

void AccessRowRules::openInBrowser()
{
    opener_.open(QUrl(QString::fromStdString(row_.url)));
}

void AccessRowRules::copyAddress()
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(row_.url));
    // A timer must not be destroyed from its own action, so the ended ones go only now.
    std::erase_if(confirmations_, [](const Confirmation& confirmation) { return confirmation.ended; });
    // A list keeps its elements in place, so the reference held by the timer's action stays valid
    // while entries are added or others erased; a vector could move them.
    auto& confirmation = confirmations_.emplace_back();
    // With copies at 0 ms and 1000 ms, the mark goes at 1500 ms; the second timer clears it again
    // at 2500 ms.
    confirmation.timer = timers_.singleShot(1500ms, [this, &confirmation] {
        confirmation.ended = true;
        copied_ = false;
        changed_();
    });
    copied_ = true;
    changed_();
}

bool AccessRowRules::showsTailscaleBadge() const
{
    // A row without an access type compares unequal and gets no badge.
    return row_.accessType == "Tailscale";
}

// An unknown availability lies between the two known ones. It is tested first, because an empty
// optional must not be dereferenced.
double AccessRowRules::opacity() const
{
    if (!row_.isAvailable)
        return 0.65;
    return *row_.isAvailable ? 1.0 : 0.4;
}

std::string AccessRowRules::accessibleName() const
{
    return "Open " + row_.label + " in your browser";
}

std::string AccessRowRules::accessibleValue() const
{
    if (!row_.isAvailable)
        return "Checking availability";
    return *row_.isAvailable ? "Available" : "Unavailable";
}

std::string AccessRowRules::copySymbol() const
{
    return copied_ ? "checkmark" : "doc.on.doc";
}

std::string AccessRowRules::copyAccessibleName() const
{
    // Each row has one: the name says which address it copies.
    return copied_ ? "Address " + row_.label + " copied" : "Copy address " + row_.label;
}

std::string AccessRowRules::copyToolTip() const
{
    return copied_ ? "Copied" : "Copy address";
}

}
