#include "window/design.hpp"

namespace bm::window {

using toolkit::ControlKind;
using toolkit::FontDesign;

const toolkit::WindowDesign& design() {
    static const toolkit::WindowDesign d{
        u"ShowTargetForm",
        u"Velkmar: Change Referenced File Targets",
        8490,
        1665,
        {
            {ControlKind::Label, FileLabel, 0, u"File Label", 120, 0, 8295, 255, 1,
             FontDesign{u"MS Sans Serif", 9.75f, 700}},
            {ControlKind::Label, u"Label1", 0, u"Original Target", 480, 480, 3255, 195, 6,
             FontDesign{u"MS Sans Serif", 8.25f, 700}},
            {ControlKind::Label, u"Label2", 0, u"New Target", 3840, 480, 2775, 195, 7,
             FontDesign{u"MS Sans Serif", 8.25f, 700}},
            {ControlKind::Label, NumLabel, 1, u"1", 10, 720, 370, 345, 5,
             FontDesign{u"MS Sans Serif", 12.0f, 700}},
            {ControlKind::TextBox, OrgFileBox, 1, u"", 480, 720, 3200, 350, 0, std::nullopt,
             u"Reference %1, original target"},
            {ControlKind::TextBox, NewFileBox, 1, u"", 3840, 720, 3200, 350, 2, std::nullopt,
             u"Reference %1, new target", true},
            {ControlKind::Button, BrowseButton, 1, u"Pick New", 7200, 720, 1215, 350, 3,
             std::nullopt, u"Reference %1, Pick New"},
            {ControlKind::Button, SetButton, 0, u"Set And Close", 6600, 1200, 1815, 375, 4,
             std::nullopt},
        },
        // Missing targets in a dark red; those whose place can't be reached, or that can't be
        // checked, in a dark amber that reads apart from it and from the system's text.
        {{192, 0, 0}, {160, 96, 0}},
    };
    return d;
}

} // namespace bm::window
