#pragma once

#include <QAccessible>

namespace tovrin::interface {

// Every event that assistive technology is to hear passes here: a field that hides its text has
// each character masked in the events of its edits, as in its text, and a notification shows
// once the change that shows it is through, reading its text then. Once per process.
void installAccessibilityEventFilter();

// Where the events go once they have passed: the platform's bridge, or, where a test listens as
// assistive technology would, `listener` (nullptr gives them back to the bridge).
void sendAccessibilityEventsTo(QAccessible::UpdateHandler listener);

}
