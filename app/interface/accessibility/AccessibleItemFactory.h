#pragma once

namespace tovrin::interface {

// Makes the panel's items read to assistive technology as a desktop toolkit's own controls do:
// a disabled item, or one whose `actionable` property is false, says it is disabled, an item with
// a true `busy` property says it is busy, and a field that hides what was typed gives away none of
// its characters. A field names the text that labels it in a `labelledBy` property, and names
// are read without the marks that keep their parts' direction. An error's text is a notification (Accessible.Notification): Orca speaks one as
// it shows, and an alert only as a window of its own; it is shown once its text is set, and not
// at all if its screen goes with the same change. Once per process; later calls do nothing.
void installAccessibleItemFactory();

}
