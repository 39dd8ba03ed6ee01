#pragma once

#include <map>
#include <string>
#include <vector>

namespace tovrin::interface::testing {

class AtSpiReader;

// What a screen reader says of the events that reach it over the bus, by the rules Orca follows
// for them. It holds the role of each object as it first met it, and learns of a new role only
// from an event that says the role changed. A new focus is said with its name, role and description; a notification is said as
// it shows; a change of the focused control's checked, pressed or expanded state is said; a caret
// that moves in a control that is not the focus yet makes it the focus without a word, so that
// its focus event is then no news; every other event (a name that changes, an edit) is silent.
class ReaderSpeech {
public:
    // Meets every object of the application's tree, and the focus among them, as a reader does
    // as it starts.
    explicit ReaderSpeech(AtSpiReader& reader);

    // What the reader said of the events heard since the last call, in order.
    std::vector<std::string> said();

private:
    void meet(const std::string& path);
    const std::string& roleOf(const std::string& path);

    AtSpiReader& reader_;
    std::map<std::string, std::string> roles_;
    // The object the reader holds as the focus.
    std::string focus_;
};

}
