#pragma once

namespace tovrin::interface {

// Makes the panel's items read to assistive technology as a desktop toolkit's own controls do:
// a disabled item, or one whose `actionable` property is false, says it is disabled, an item with
// a true `busy` property says it is busy, and a field that hides what was typed gives away none of
// its characters. Once per process; later calls do nothing.
void installItemAccessibility();

}
