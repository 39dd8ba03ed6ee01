#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::interface {

// Where the panel's keyboard focus goes. A screen names the control it is for; that control takes
// the focus when the screen comes, whenever the screen names another, and when the panel is shown
// with none focused. When the focused control hides or goes, a control made anew under its name
// takes the focus back, else the screen's choice. A sheet that opens takes the focus to its
// default control and keeps it; once it closes, the control that opened it has it again. A panel
// without the keyboard waits until it has it.
class PanelFocusRules {
public:
    // The name the default control of a sheet gives itself.
    static constexpr const char* sheetDefault = "sheetDefault";

    struct Situation {
        // Which screen is shown: another value, another screen.
        std::uint64_t screen = 0;
        // The screen's choice; empty: its first control.
        std::string target;
        // The panel is shown and has the keyboard.
        bool active = false;
        // A sheet of the panel is open, and whether a control of it has the focus.
        bool sheetShown = false;
        bool sheetFocused = false;
        // Some shown control has the focus.
        bool controlFocused = false;
        // The control that had the focus last, kept while none has it; empty for one without a name.
        std::string lastFocused;
    };
    // The control named `name`; with `orFirst`, the screen's first control when none has that name.
    struct Placement {
        std::string name;
        bool orFirst = true;
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    // What the panel shows now. The places to try in order until one takes the focus; none leaves
    // the focus where it is.
    std::vector<Placement> follow(const Situation& now);

private:
    std::uint64_t screen_ = 0;
    std::string target_;
    // The screen's choice has not had the focus since it was made.
    bool owed_ = false;
    bool sheetShown_ = false;
    // The control that had the focus when the sheet opened, until it has it again.
    std::string opener_;
};

}
