/*
 * Turns recorded bus events into the phrases a screen reader would speak. The constructor walks
 * the object tree once to learn roles and the current focus, and said() then works through new
 * events in order, updating both as it goes. Names and descriptions are asked for when an event is
 * handled, so they are the current ones and not those from when it was sent.
 */
#include "tests/app/interface/accessibility/ReaderSpeech.h"

#include "tests/app/interface/accessibility/AtSpiReader.h"

namespace tovrin::interface::testing {

namespace {

// One move of the focus may be reported in either form or in both; "focused" with value 0 is a
// loss and does not count.
bool focusArrives(const BusEvent& event)
{
    return event.kind == "Focus" || (event.kind == "StateChanged" && event.detail == "focused" && event.value == 1);
}

// The state changes of a control that a reader says while it has the focus, and their words.
const char* stateWord(const BusEvent& event)
{
    // Null means the change is silent. For example, "expanded" with value 0 gives "collapsed",
    // while "showing" gives null.
    if (event.kind != "StateChanged")
        return nullptr;
    if (event.detail == "checked")
        return event.value ? "checked" : "not checked";
    if (event.detail == "pressed")
        return event.value ? "pressed" : "not pressed";
    if (event.detail == "expanded")
        return event.value ? "expanded" : "collapsed";
    return nullptr;
}

}

ReaderSpeech::ReaderSpeech(AtSpiReader& reader) : reader_(reader) { meet(reader_.rootPath()); }

void ReaderSpeech::meet(const std::string& path)
{
    // A path already in the map ends the walk there, so an object reached twice, or a cycle,
    // cannot make it recurse forever.
    if (!roles_.emplace(path, reader_.roleName(path)).second)
        return;
    // Tests bit 12 of the states. If several objects report the focus, the last one visited is
    // kept.
    if (const auto states = reader_.states(path); states && (*states & (std::uint64_t(1) << atSpiFocused)))
        focus_ = path;
    for (const auto& child : reader_.childrenOf(path))
        meet(child);
}

// Asks the bus only for an object not met before. The returned reference stays valid as roles are
// added, because a map does not move its entries.
const std::string& ReaderSpeech::roleOf(const std::string& path)
{
    auto known = roles_.find(path);
    if (known == roles_.end())
        known = roles_.emplace(path, reader_.roleName(path)).first;
    return known->second;
}

std::vector<std::string> ReaderSpeech::said()
{
    std::vector<std::string> said;
    // Asking the reader runs the event loop, so new events may arrive meanwhile. They go to the
    // reader's own list and wait for the next call.
    for (const auto& event : reader_.heard()) {
        if (focusArrives(event)) {
            // Drops the second report of the same move, so a Focus event followed by a "focused"
            // change is said once.
            if (event.path == focus_)
                continue;
            focus_ = event.path;
            const auto name = reader_.name(event.path);
                // "Save" with role "button" and description "Stores it" becomes "Save, button,
                // Stores it".
                auto words = name + ", " + roleOf(event.path);
            // A description that only repeats the name is not said again.
            if (const auto description = reader_.description(event.path); !description.empty() && description != name)
                words += ", " + description;
            said.push_back(std::move(words));
        } else if (event.kind == "PropertyChange" && event.detail == "accessible-role") {
            // Assigns instead of using emplace, which would leave the old role in place.
            roles_[event.path] = reader_.roleName(event.path);
        } else if (event.kind == "TextCaretMoved") {
            focus_ = event.path;
        } else if (event.kind == "StateChanged" && event.detail == "showing" && event.value == 1) {
            if (const auto& role = roleOf(event.path); role == "notification" || role == "alert")
                said.push_back(reader_.name(event.path));
        } else if (const char* word = stateWord(event); word && event.path == focus_) {
            // Reached only for the focused object, so a checkbox that changes elsewhere is not
            // spoken.
            said.push_back(reader_.name(event.path) + ", " + word);
        }
    }
    return said;
}

}
