/*
 * Keeps three values for QML about the focus of an item's window, and moves the focus among
 * controls. A change of window leads to a new focused item to follow, and both end in one
 * recomputation, which also runs when the item's focus, the input modality or the focused item's
 * visibility changes. It signals only what differs from the stored values. The moves share one
 * walk along the Tab order and check ancestry to tell controls inside the item from those outside.
 */
#include "app/interface/focus/KeyboardFocus.h"

#include "app/interface/focus/InputModality.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tovrin::interface {

namespace {

// A focus chain has no more links than a window has items; this only ends a walk that loops.
constexpr int longestWalk = 100000;

// A control that can take the focus now.
bool isControl(const QQuickItem* item)
{
    return item && item->activeFocusOnTab() && item->isVisible() && item->isEnabled();
}

// A control that holds the focus: one that is dimmed for a moment (a share row while it mounts, a
// button while its work runs) keeps it, one that hides or goes does not.
bool holdsFocus(const QQuickItem* item)
{
    return item && item->activeFocusOnTab() && item->isVisible();
}

// Searches depth first, a parent before its children. A match that is hidden or disabled does not
// end the search, so a usable control of the same name further on is still found.
QQuickItem* named(QQuickItem& item, const QString& name)
{
    for (auto* below : item.childItems()) {
        // Passing false looks up the attached object without creating one, so a search leaves
        // unnamed items as they were.
        const auto* attached = qobject_cast<KeyboardFocusAttached*>(qmlAttachedPropertiesObject<KeyboardFocus>(below, false));
        if (attached && attached->name() == name && isControl(below))
            return below;
        if (auto* found = named(*below, name))
            return found;
    }
    return nullptr;
}

// The control after (or before) `from` in the window's Tab order; none when the walk comes round
// to where it began.
QQuickItem* nextControl(QQuickItem& from, bool forward)
{
    QQuickItem* next = &from;
    // Meeting `from` again ends the usual walk; the bound ends one caught in a loop that does not
    // include `from`.
    for (int steps = 0; steps < longestWalk; ++steps) {
        next = next->nextItemInFocusChain(forward);
        if (!next || next == &from)
            return nullptr;
        if (isControl(next))
            return next;
    }
    return nullptr;
}

}

KeyboardFocusAttached::KeyboardFocusAttached(QObject* item) : QObject(item), item_(qobject_cast<QQuickItem*>(item))
{
    if (!item_)
        return;
    connect(item_, &QQuickItem::windowChanged, this, &KeyboardFocusAttached::followWindow);
    connect(item_, &QQuickItem::activeFocusChanged, this, &KeyboardFocusAttached::focusMoved);
    followWindow(item_->window());
}

void KeyboardFocusAttached::followWindow(QQuickWindow* window)
{
    // The old window and modality are disconnected before the pointers change; otherwise their
    // signals would still arrive here after the item moved.
    if (window_)
        disconnect(window_, nullptr, this, nullptr);
    if (modality_)
        disconnect(modality_, nullptr, this, nullptr);
    window_ = window;
    modality_ = window ? &InputModality::of(*window) : nullptr;
    if (window_)
        connect(window_, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocusAttached::followFocusedItem);
    if (modality_)
        connect(modality_, &InputModality::changed, this, &KeyboardFocusAttached::focusMoved);
    followFocusedItem();
}

void KeyboardFocusAttached::followFocusedItem()
{
    // Only the item focused now is watched. Hiding it may leave the window's focused item
    // unchanged, so its visibility needs a connection of its own.
    disconnect(focusedVisibility_);
    if (auto* focused = window_ ? window_->activeFocusItem() : nullptr)
        focusedVisibility_ = connect(focused, &QQuickItem::visibleChanged, this, &KeyboardFocusAttached::focusMoved);
    focusMoved();
}

void KeyboardFocusAttached::focusMoved()
{
    const bool ring = item_ && item_->hasActiveFocus() && modality_ && modality_->keyboard();
    auto* focused = window_ ? window_->activeFocusItem() : nullptr;
    const bool control = holdsFocus(focused);
    if (control) {
        const auto* attached = qobject_cast<KeyboardFocusAttached*>(qmlAttachedPropertiesObject<KeyboardFocus>(focused, false));
        const QString name = attached ? attached->name() : QString();
        // A focused control without a name clears the stored one; only the lack of a focused
        // control keeps it.
        if (name != focusedName_) {
            focusedName_ = name;
            Q_EMIT focusedNameChanged();
        }
    }
    if (ring != ringShown_) {
        // Stored before the signal, so a handler that reads the property gets the new value.
        ringShown_ = ring;
        Q_EMIT ringShownChanged();
    }
    if (control != controlFocused_) {
        controlFocused_ = control;
        Q_EMIT controlFocusedChanged();
    }
}

bool KeyboardFocusAttached::ringShown() const
{
    return ringShown_;
}

bool KeyboardFocusAttached::controlFocused() const
{
    return controlFocused_;
}

void KeyboardFocusAttached::setName(const QString& name)
{
    if (name_ == name)
        return;
    name_ = name;
    Q_EMIT nameChanged();
}

bool KeyboardFocusAttached::place(const QString& name, bool orFirst)
{
    if (!item_)
        return false;
    // An empty name skips the search, as it would match any control whose attached object was
    // never named.
    auto* target = name.isEmpty() ? nullptr : named(*item_, name);
    if (!target && !orFirst)
        return false;
    if (!target) {
        target = nextControl(*item_, true);
        // With no control inside the item, the walk goes on to one outside it, which must not take
        // the focus.
        if (!target || !item_->isAncestorOf(target))
            return false;
    }
    target->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool KeyboardFocusAttached::step(bool forward)
{
    auto* focused = window_ ? window_->activeFocusItem() : nullptr;
    if (!item_ || !focused || !item_->isAncestorOf(focused))
        return false;
    auto* next = nextControl(*focused, forward);
    if (!next || !item_->isAncestorOf(next))
        return false;
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool KeyboardFocusAttached::leave(bool forward)
{
    if (!item_)
        return false;
    auto* next = nextControl(*item_, forward);
    // Each call stops only at its own start. With two controls inside the item and none outside,
    // the walk alternates between them until the bound makes `next` null and the move returns
    // false.
    for (int steps = 0; next && item_->isAncestorOf(next); ++steps)
        next = steps < longestWalk ? nextControl(*next, forward) : nullptr;
    if (!next)
        return false;
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

}
