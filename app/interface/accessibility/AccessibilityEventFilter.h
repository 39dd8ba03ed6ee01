#pragma once

#include <QAccessible>

namespace tovrin::interface {

// Every event that assistive technology is to hear passes here: a field that hides its text has
// each character masked in the events of its edits, as in its text; a notification shows, and the
// focus is told where it rests, once the change that moves them is through; a caret that moves in
// a field without the focus is not told. Once per process.
void installAccessibilityEventFilter();

// Where the events go once they have passed: the platform's bridge, or, where a test listens as
// assistive technology would, `listener` (nullptr gives them back to the bridge).
void sendAccessibilityEventsTo(QAccessible::UpdateHandler listener);

}
