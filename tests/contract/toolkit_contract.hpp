#pragma once
// The toolkit contract: one table of cases that every backend of the toolkit seam must pass, the
// fake toolkit natively and the Win32 backend under Wine. Each runner supplies the bed.

#include "platform/toolkit.hpp"

#include <memory>
#include <string>
#include <vector>

namespace bm::contract {

// A backend and the user's hand on it. The user's actions wait, as the user's input does, until
// the toolkit's pump() handles them.
class ToolkitBed {
  public:
    virtual ~ToolkitBed() = default;
    virtual toolkit::Toolkit& toolkit() = 0;
    // Presses the button that shows this caption, in the window with this title.
    virtual void userClick(const std::u16string& title, const std::u16string& caption) = 0;
    // Types one character at the end of the text box that holds this text.
    virtual void userType(const std::u16string& title, const std::u16string& boxText,
                          char16_t character) = 0;
    // Closes the window with this title from its title bar.
    virtual void userClose(const std::u16string& title) = 0;
    // Answers the next Yes/No box with this title that opens, with Yes or No.
    virtual void userAnswer(const std::u16string& title, bool yes) = 0;
    // Drops these files (none of them a folder) onto the text box that holds this text.
    virtual void userDrop(const std::u16string& title, const std::u16string& boxText,
                          const std::vector<std::u16string>& paths) = 0;
    // The text of the control that has the keyboard focus, in the window with this title; empty
    // when none of its controls has it.
    virtual std::u16string focusedText(const std::u16string& title) = 0;
};

// Defined by each runner.
std::unique_ptr<ToolkitBed> makeToolkitBed();

} // namespace bm::contract
