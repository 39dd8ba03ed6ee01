#pragma once

#include "app/updates/ReleaseNotes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::updates {

// One button of a step. Return marks the default button, Escape the one that backs out.
struct UpdateWindowButton {
    enum class Key { none, returnKey, escape };

    std::string title;
    Key key = Key::none;
    // Pressing it first disables every button and clears the close action, so that its answer
    // is the step's only one.
    bool disablesAfterAction = true;
    std::function<void()> action;
};

// No bar, a moving bar, or a bar filled to a fraction from 0 to 1.
struct UpdateProgress {
    enum class Kind { none, indeterminate, determinate };

    Kind kind = Kind::none;
    double value = 0;

    static UpdateProgress none() { return {}; }
    static UpdateProgress indeterminate() { return {.kind = Kind::indeterminate, .value = 0}; }
    // Held within 0…1.
    static UpdateProgress determinate(double value);

    bool operator==(const UpdateProgress&) const = default;
};

// What the update window shows for one step of an update.
struct UpdateWindowStep {
    std::string title;
    std::optional<std::string> message;
    UpdateProgress progress;
    std::vector<UpdateWindowButton> buttons;
    std::optional<std::string> notesTitle;
    std::optional<ReleaseNotes> notes;
    // Whether the window has a close button; closing it runs `closeAction`.
    bool closable = false;
    // The window's height; nothing: the height its content needs.
    std::optional<int> height;
    std::function<void()> closeAction;
};

}
