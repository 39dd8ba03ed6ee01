#pragma once

namespace tovrin::interface {

// Keeps the second press of a double click off every control that was not under the pointer at
// the first, in every window of the application: where the first click changed what lies there
// (another screen or page, the next update step, a sheet), the second press is dropped with the
// rest of its click, so that it cannot act on what now stands where the control clicked stood.
// Past the double-click interval, a press is the user's own. Once per process; later calls do
// nothing.
void installDoubleClickGuard();

}
