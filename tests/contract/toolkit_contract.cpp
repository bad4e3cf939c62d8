// What every toolkit backend does, run against the fake natively and against Win32 under Wine,
// so that the fake can't drift from the backend it stands for.

#include "contract/toolkit_contract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace bm::contract {
namespace {

using toolkit::ControlKind;

// Checks a toolkit backend through one small form, with a table of cases that each get a fresh
// Bed: backend, recording sink and hidden window. A case acts either as the program, calling the
// window and its controls directly, or as the user, through the bed. User input waits until pump()
// delivers it, while a change made by the program reaches the sink inside setText() itself. The
// user's actions find their window by this title and their control by the text it shows, so these
// texts are part of how the cases work.
constexpr std::u16string_view Title = u"Brindlemark toolkit contract";

// The literals don't fit a signed 32-bit integer, so they are written unsigned and cast; the
// results are negative, the form in which failure() returns them.
constexpr auto ElementMissing = static_cast<std::int32_t>(0x800A0154u);
constexpr auto AlreadyLoaded = static_cast<std::int32_t>(0x800A0168u);
constexpr auto Unloaded = static_cast<std::int32_t>(0x800A016Cu);
constexpr auto InvalidValue = static_cast<std::int32_t>(0x800A017Cu);
constexpr auto NotSupported = static_cast<std::int32_t>(0x800A01B6u);

// Caption and Press have index 0 and stand alone, so control() reaches them; Box and Row start as
// groups with the one element 1, reached by element(). The cases rely on these names, indexes,
// texts and positions. The 1500 is the height inside the frame, which is why the window's own
// height() must come out larger.
toolkit::WindowDesign design() {
    return {u"ContractForm",
            std::u16string(Title),
            6000,
            1500,
            {
                {ControlKind::Label, u"Caption", 0, u"A label", 120, 0, 5000, 255, 3,
                 toolkit::FontDesign{u"MS Sans Serif", 8.25f, 700}},
                {ControlKind::TextBox, u"Box", 1, u"design text", 480, 480, 3000, 350, 0,
                 std::nullopt, u"", true},
                {ControlKind::Button, u"Row", 1, u"Pick", 3600, 480, 1200, 350, 1, std::nullopt},
                {ControlKind::Button, u"Press", 0, u"Press", 3600, 960, 1200, 375, 2, std::nullopt},
            }};
}

// Anything beyond ASCII becomes a question mark for each UTF-16 unit, so a surrogate pair gives
// two.
std::string ascii(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Each event is recorded before its handler runs, so it is in the list even when the handler
// throws. A handler that sets a text can re-enter change(), and the nested event then follows the
// outer one in the list.
class Sink final : public toolkit::EventSink {
  public:
    std::vector<std::string> events;
    std::function<void(std::u16string_view, std::int16_t)> onChange, onClick;
    // Holds the items of the latest drop only.
    std::vector<toolkit::DroppedItem> dropped;

    void click(std::u16string_view name, std::int16_t index) override {
        events.push_back("click " + ascii(name) + "(" + std::to_string(index) + ")");
        if (onClick) onClick(name, index);
    }
    void change(std::u16string_view name, std::int16_t index) override {
        events.push_back("change " + ascii(name) + "(" + std::to_string(index) + ")");
        if (onChange) onChange(name, index);
    }
    void drop(std::u16string_view name, std::int16_t index,
              const std::vector<toolkit::DroppedItem>& items) override {
        events.push_back("drop " + ascii(name) + "(" + std::to_string(index) + ")");
        dropped = items;
    }
};

// One case's backend, sink and window.
struct Bed {
    // The order of the members matters: the window is created from the backend and reports to the
    // sink, so both must be built before it and outlive it.
    std::unique_ptr<ToolkitBed> bed = makeToolkitBed();
    Sink sink;
    std::unique_ptr<toolkit::Window> window = bed->toolkit().createWindow(design(), sink);

    ~Bed() {
        // Unloads while the sink and the backend still exist. Cases that have already unloaded the
        // window rely on a second unload doing nothing.
        if (window) window->unload();
    }
    toolkit::Toolkit& tk() { return bed->toolkit(); }
    // Looks the element up on every call, so after an unload the lookup itself fails. A case that
    // tests a kept control must take its reference beforehand.
    toolkit::Control& box() { return window->element(u"Box", 1); }
    toolkit::Control& label() { return window->control(u"Caption"); }
    void pump() { tk().pump(); }
};

// The failure number of an action; 0 when it succeeds.
std::int32_t failure(const std::function<void()>& action) {
    // Only Failure is turned into a number; another exception passes through and fails the test.
    try {
        action();
    } catch (const Failure& f) {
        return f.number();
    }
    return 0;
}

using Events = std::vector<std::string>;

struct ToolkitCase {
    const char* name;
    std::function<void(Bed&)> check;
};

class ToolkitContract : public ::testing::TestWithParam<ToolkitCase> {};

TEST_P(ToolkitContract, Holds) {
    Bed b;
    GetParam().check(b);
}

// Joined from pieces because a string built from a plain literal would end at the U+0000. A
// control keeps the 12 units before it, C:\Parts\Bra, out of 21.
const std::u16string WithNul = std::u16string(u"C:\\Parts\\Bra") + u'\0' + u"cket.ipt";

const ToolkitCase Cases[] = {
    // The window's life.
    {"ANewWindowIsHidden", [](Bed& b) { EXPECT_FALSE(b.window->visible()); }},
    {"ShowAndHide",
     [](Bed& b) {
         b.window->show();
         EXPECT_TRUE(b.window->visible());
         b.window->hide();
         EXPECT_FALSE(b.window->visible());
         EXPECT_EQ(b.box().text(), u"design text"); // hidden, not gone
     }},
    {"UnloadingTwiceIsFineAndLeavesNothing",
     [](Bed& b) {
         b.window->show();
         b.window->unload();
         b.window->unload();
         EXPECT_FALSE(b.window->visible());
         EXPECT_EQ(failure([&] { b.window->control(u"Caption"); }), Unloaded);
         EXPECT_EQ(failure([&] { b.window->element(u"Box", 1); }), Unloaded);
         EXPECT_EQ(failure([&] { b.window->createElement(u"Box", 2); }), Unloaded);
         EXPECT_EQ(failure([&] { b.window->show(); }), Unloaded);
     }},
    {"AControlKeptAcrossAnUnloadFails",
     [](Bed& b) {
         // Taken before the unload, so that the failures below come from the control and not from
         // the lookup. The control object must therefore outlive the unload, at least as something
         // that can still report the failure.
         toolkit::Control& box = b.box();
         b.window->unload();
         EXPECT_EQ(failure([&] { box.text(); }), Unloaded);
         EXPECT_EQ(failure([&] { box.textLength(); }), Unloaded);
         EXPECT_EQ(failure([&] { box.setText(u"x"); }), Unloaded);
     }},
    {"ClosingFromTheTitleBarUnloadsAndRunsNothing",
     [](Bed& b) {
         toolkit::Control& label = b.label();
         b.window->show();
         // Only queues the close; the window goes when pump() handles it.
         b.bed->userClose(std::u16string(Title));
         b.pump();
         EXPECT_FALSE(b.window->visible());
         EXPECT_EQ(failure([&] { label.text(); }), Unloaded);
         EXPECT_TRUE(b.sink.events.empty());
     }},
    {"HeightGivesBackWhatWasSetAndIncludesTheFrame",
     [](Bed& b) {
         const float outer = b.window->height();
         EXPECT_GT(outer, 1500.0f);
         b.window->setHeight(outer + 460.0f);
         // Compared exactly, so a backend has to keep the value it was given: a height worked out
         // again from whole pixels would be rounded. It is repeated below with the window shown.
         EXPECT_EQ(b.window->height(), outer + 460.0f);
         b.window->show();
         b.window->setHeight(outer + 920.0f);
         EXPECT_EQ(b.window->height(), outer + 920.0f);
     }},
    {"AHeightBeyondAnyScreenFails",
     [](Bed& b) {
         // NaN compares false with every number, so a check that only asks whether the value is
         // too large would let it through.
         EXPECT_EQ(failure([&] { b.window->setHeight(std::numeric_limits<float>::quiet_NaN()); }),
                   hr::Overflow);
         // This value still fits a 32-bit integer, so the refusal has to come from a range check
         // and not from a failed conversion.
         EXPECT_EQ(failure([&] { b.window->setHeight(2.0e9f); }), hr::Overflow);
     }},

    // Controls and groups.
    {"UnknownNamesAndWrongUsesOfANameAreNotFound",
     [](Bed& b) {
         EXPECT_EQ(failure([&] { b.window->control(u"Nothing"); }), hr::MemberNotFound);
         // Box is a group and Caption is not, so asking for either in the other's way counts as an
         // unknown name, not as a missing element.
         EXPECT_EQ(failure([&] { b.window->control(u"Box"); }), hr::MemberNotFound);
         EXPECT_EQ(failure([&] { b.window->element(u"Caption", 1); }), hr::MemberNotFound);
         EXPECT_EQ(failure([&] { b.window->createElement(u"Nothing", 2); }), hr::MemberNotFound);
         EXPECT_EQ(failure([&] { b.window->lowestIndex(u"Nothing"); }), hr::MemberNotFound);
         EXPECT_EQ(failure([&] { b.window->highestIndex(u"Caption"); }), hr::MemberNotFound);
     }},
    {"AnElementThatWasNeverCreatedIsMissing",
     [](Bed& b) {
         // The group exists but the index doesn't, which is a different failure from an unknown
         // name. The indexes lie on both sides of the one element, 1.
         EXPECT_EQ(failure([&] { b.window->element(u"Box", 0); }), ElementMissing);
         EXPECT_EQ(failure([&] { b.window->element(u"Box", 2); }), ElementMissing);
         EXPECT_EQ(failure([&] { b.window->element(u"Box", -1); }), ElementMissing);
     }},
    {"CreatingAnElementTwiceFailsAndChangesNothing",
     [](Bed& b) {
         EXPECT_EQ(failure([&] { b.window->createElement(u"Box", 1); }), AlreadyLoaded);
         b.window->createElement(u"Box", 3);
         EXPECT_EQ(failure([&] { b.window->createElement(u"Box", 3); }), AlreadyLoaded);
         // Index 2 was never created: the bounds are the lowest and highest elements present and
         // say nothing about gaps between them.
         EXPECT_EQ(b.window->lowestIndex(u"Box"), 1);
         EXPECT_EQ(b.window->highestIndex(u"Box"), 3);
     }},
    {"ElementsFarApartAndBelowZeroAreFoundAndBoundTheGroup",
     [](Bed& b) {
         // Covers both ends of the 16-bit range, out of order, so the bounds can't be taken from
         // whichever element was created first or last.
         for (const std::int16_t i : {std::int16_t{32767}, std::int16_t{-1}, std::int16_t{-32768},
                                      std::int16_t{0}, std::int16_t{40}})
             b.window->createElement(u"Box", i);
         EXPECT_EQ(b.window->lowestIndex(u"Box"), -32768);
         EXPECT_EQ(b.window->highestIndex(u"Box"), 32767);
         for (const std::int16_t i : {std::int16_t{-32768}, std::int16_t{-1}, std::int16_t{0},
                                      std::int16_t{1}, std::int16_t{40}, std::int16_t{32767}})
             EXPECT_EQ(b.window->element(u"Box", i).text(), u"design text") << i;
         // The nearest free neighbours of the elements above, so a lookup that is off by one, or
         // settles for the closest index, is caught.
         for (const std::int16_t i : {std::int16_t{-32767}, std::int16_t{-2}, std::int16_t{2},
                                      std::int16_t{39}, std::int16_t{41}, std::int16_t{32766}})
             EXPECT_EQ(failure([&] { b.window->element(u"Box", i); }), ElementMissing) << i;
         EXPECT_EQ(failure([&] { b.window->createElement(u"Box", -32768); }), AlreadyLoaded);
     }},
    {"ANewElementCopiesTheDesignAndTheFirstElementsPlace",
     [](Bed& b) {
         // The element is changed in both text and place to tell the two sources apart: the copy
         // takes its text from the design, but its place from where the element stands now.
         b.box().setText(u"changed");
         b.box().setTop(900.0f);
         b.box().setLeft(500.0f);
         b.window->createElement(u"Box", 2);
         toolkit::Control& copy = b.window->element(u"Box", 2);
         EXPECT_EQ(copy.text(), u"design text");
         EXPECT_EQ(copy.top(), 900.0f);
         EXPECT_EQ(copy.left(), 500.0f);
         b.window->createElement(u"Row", 2);
         EXPECT_EQ(b.window->element(u"Row", 2).text(), u"Pick");
     }},
    {"PositionsGiveBackTheirTwips",
     [](Bed& b) {
         toolkit::Control& c = b.box();
         EXPECT_EQ(c.top(), 480.0f);
         EXPECT_EQ(c.left(), 480.0f);
         c.setTop(1180.5f);
         // At 96 DPI a pixel is 15 twips, so 10.25 is less than one pixel. It reads back exactly
         // only if the twips are kept beside whatever the screen uses.
         c.setLeft(10.25f);
         EXPECT_EQ(c.top(), 1180.5f);
         EXPECT_EQ(c.left(), 10.25f);
     }},
    {"APositionBeyondAnyScreenFails",
     [](Bed& b) {
         EXPECT_EQ(failure([&] { b.box().setTop(std::numeric_limits<float>::infinity()); }),
                   hr::Overflow);
         EXPECT_EQ(failure([&] { b.box().setLeft(-2.0e9f); }), hr::Overflow);
         // A refused position leaves the old one in place.
         EXPECT_EQ(b.box().top(), 480.0f);
     }},
    {"TheCaretIsForTextBoxesAndNeverNegative",
     [](Bed& b) {
         b.box().setText(u"abc");
         // 3 is the place after the last character of "abc", which is still a valid caret
         // position; failure() gives 0 for success.
         EXPECT_EQ(failure([&] { b.box().setCaret(3); }), 0);
         EXPECT_EQ(failure([&] { b.box().setCaret(-1); }), InvalidValue);
         // 0 would be valid in a text box, so this failure is about the kind of control and not
         // about the position.
         EXPECT_EQ(failure([&] { b.label().setCaret(0); }), NotSupported);
         EXPECT_EQ(failure([&] { b.window->control(u"Press").setCaret(0); }), NotSupported);
     }},

    // Texts and the change event.
    {"SettingABoxsTextRaisesOneChangeAndTheSameTextNone",
     [](Bed& b) {
         b.box().setText(u"C:\\a.ipt");
         // The box already holds this text, so no second change is raised. No pump() is needed
         // before the events are checked, because the first was raised during the assignment.
         b.box().setText(u"C:\\a.ipt");
         EXPECT_EQ(b.box().text(), u"C:\\a.ipt");
         EXPECT_EQ(b.sink.events, Events{"change Box(1)"});
     }},
    {"LabelsAndButtonsRaiseNoChange",
     [](Bed& b) {
         b.label().setText(u"C:\\a.ipt");
         b.window->control(u"Press").setText(u"Press me");
         EXPECT_EQ(b.label().text(), u"C:\\a.ipt");
         EXPECT_EQ(b.window->control(u"Press").text(), u"Press me");
         EXPECT_TRUE(b.sink.events.empty());
     }},
    {"LongAndNonBmpTextsAreKeptWhole",
     [](Bed& b) {
         // 40000 units is more than a signed 16-bit length can count.
         const std::u16string longText(40000, u'p');
         b.box().setText(longText);
         EXPECT_EQ(b.box().text(), longText);
         const std::u16string faces = u"Frame \xD83D\xDE00 \xD834\xDD1E.iam";
         b.box().setText(faces);
         EXPECT_EQ(b.box().text(), faces);
         EXPECT_EQ(b.box().textLength(), faces.size()); // in UTF-16 units
         b.label().setText(faces);
         EXPECT_EQ(b.label().text(), faces);
     }},
    {"AControlKeepsATextOnlyUpToAU0000",
     [](Bed& b) {
         b.box().setText(WithNul);
         EXPECT_EQ(b.box().text(), u"C:\\Parts\\Bra");
         EXPECT_EQ(b.box().textLength(), 12u);
         b.label().setText(WithNul);
         EXPECT_EQ(b.label().text(), u"C:\\Parts\\Bra");
     }},
    {"AChangeIsRaisedOnlyWhenWhatTheBoxHoldsChanged",
     [](Bed& b) {
         b.box().setText(WithNul);
         EXPECT_EQ(b.sink.events, Events{"change Box(1)"});
         // The comparison is with what the box would hold, not with the string passed in. Compared
         // whole, this text would differ from the shorter one in the box each time and raise a
         // change again.
         b.box().setText(WithNul); // the box still holds the part before U+0000
         b.box().setText(u"C:\\Parts\\Bra");
         EXPECT_EQ(b.sink.events, Events{"change Box(1)"});
         b.box().setText(u"");
         // Cut at its U+0000 this is empty, as the box already is, so the second change comes from
         // the line before.
         b.box().setText(std::u16string(1, u'\0'));
         EXPECT_EQ(b.sink.events, (Events{"change Box(1)", "change Box(1)"}));
     }},
    {"AGuardThatPutsBackATextTheBoxCantHoldEnds",
     [](Bed& b) {
         b.box().setText(WithNul);
         // Drops the change raised by the setup, so that only the events of the typing are
         // counted.
         b.sink.events.clear();
         // The typed x makes C:\Parts\Brax and raises the first change. The handler puts the text
         // back, which raises the second. The nested handler then sets what the box already holds,
         // so nothing more is raised and the recursion ends.
         b.sink.onChange = [&](std::u16string_view, std::int16_t) { b.box().setText(WithNul); };
         b.window->show();
         b.bed->userType(std::u16string(Title), b.box().text(), u'x');
         b.pump();
         EXPECT_EQ(b.box().text(), u"C:\\Parts\\Bra");
         EXPECT_EQ(b.sink.events, (Events{"change Box(1)", "change Box(1)"}));
     }},
    {"AFailingChangeHandlerFailsTheAssignment",
     [](Bed& b) {
         b.sink.onChange = [](std::u16string_view, std::int16_t) {
             // The program made this change, so the handler's failure travels back through
             // setText() to the caller, with its number intact. A failure during the user's input
             // ends at pump() instead.
             throw Failure(hr::BadIndex, u"x");
         };
         EXPECT_EQ(failure([&] { b.box().setText(u"y"); }), hr::BadIndex);
     }},

    // The user's events, through the pump.
    {"TypingRaisesTheBoxsChange",
     [](Bed& b) {
         b.window->show();
         // The box is found by the text it holds at this moment, and the character goes at the end
         // of it.
         b.bed->userType(std::u16string(Title), u"design text", u'!');
         b.pump();
         EXPECT_EQ(b.box().text(), u"design text!");
         EXPECT_EQ(b.sink.events, Events{"change Box(1)"});
     }},
    {"PressingAButtonRaisesItsClickWithTheElementsIndex",
     [](Bed& b) {
         b.window->createElement(u"Row", 2);
         // Element 1 also shows "Pick", so the new element needs a caption of its own for
         // userClick() to find it.
         b.window->element(u"Row", 2).setText(u"Pick 2");
         // Set explicitly, because the user can only press a button that is visible.
         b.window->element(u"Row", 2).setVisible(true);
         b.window->show();
         b.bed->userClick(std::u16string(Title), u"Pick 2");
         // The wait must also leave the press in the queue, because the pump() after it has to
         // deliver the click.
         b.tk().waitForEvent(); // returns: the press is waiting
         b.pump();
         b.bed->userClick(std::u16string(Title), u"Press");
         b.pump();
         EXPECT_EQ(b.sink.events, (Events{"click Row(2)", "click Press(0)"}));
     }},
    // Marks and questions.
    {"AMarkIsDataThatReadsBackAndChangesNothingElse",
     [](Bed& b) {
         EXPECT_FALSE(b.box().alert());
         EXPECT_EQ(b.box().note(), u"");
         // The marks are set while the window is hidden and cleared once it is shown, so both
         // states are covered.
         b.box().setAlert(true);
         b.box().setNote(u"File not found");
         b.label().setAlert(true);
         EXPECT_TRUE(b.box().alert());
         EXPECT_EQ(b.box().note(), u"File not found");
         EXPECT_TRUE(b.label().alert());
         EXPECT_EQ(b.box().text(), u"design text");
         b.window->show();
         b.box().setAlert(false);
         b.box().setNote(u"");
         EXPECT_FALSE(b.box().alert());
         EXPECT_EQ(b.box().note(), u"");
         EXPECT_TRUE(b.sink.events.empty());
     }},
    {"ACautionIsDataBesideTheAlertAndChangesNothingElse",
     [](Bed& b) {
         EXPECT_FALSE(b.box().caution());
         b.box().setCaution(true);
         b.label().setCaution(true);
         EXPECT_TRUE(b.box().caution());
         EXPECT_FALSE(b.box().alert());
         EXPECT_TRUE(b.label().caution());
         b.box().setAlert(true); // the alert goes first, the caution stays
         EXPECT_TRUE(b.box().caution());
         b.window->show();
         // The two marks are independent in this direction too: clearing the caution leaves the
         // alert set.
         b.box().setCaution(false);
         EXPECT_FALSE(b.box().caution());
         EXPECT_TRUE(b.box().alert());
         EXPECT_EQ(b.box().text(), u"design text");
         EXPECT_EQ(b.label().text(), u"A label");
         EXPECT_TRUE(b.sink.events.empty());
     }},
    {"OnlyATextBoxTakesANote",
     [](Bed& b) {
         EXPECT_EQ(failure([&] { b.label().setNote(u"x"); }), NotSupported);
         EXPECT_EQ(failure([&] { b.window->control(u"Press").setNote(u"x"); }), NotSupported);
         // Reading a note from a label is allowed and gives an empty one; only setting it fails.
         EXPECT_EQ(b.label().note(), u"");
     }},
    {"MarksFailOnceUnloaded",
     [](Bed& b) {
         toolkit::Control& box = b.box();
         b.window->unload();
         EXPECT_EQ(failure([&] { box.setAlert(true); }), Unloaded);
         EXPECT_EQ(failure([&] { box.setCaution(true); }), Unloaded);
         EXPECT_EQ(failure([&] { box.caution(); }), Unloaded);
         EXPECT_EQ(failure([&] { box.note(); }), Unloaded);
     }},

    // The status line and the focus.
    {"TheStatusReadsBackUpToAU0000AndLeavesTheWindowItsSize",
     [](Bed& b) {
         EXPECT_EQ(b.window->status(), u"");
         // Taken before any status is set. The last comparison comes after the line has been
         // filled, cut and emptied, so showing or dropping it may not resize the window.
         const float outer = b.window->height();
         b.window->setStatus(u"2 of 3 targets missing");
         EXPECT_EQ(b.window->status(), u"2 of 3 targets missing");
         b.window->show();
         b.window->setStatus(WithNul);
         EXPECT_EQ(b.window->status(), u"C:\\Parts\\Bra");
         b.window->setStatus(u"");
         EXPECT_EQ(b.window->status(), u"");
         EXPECT_EQ(b.window->height(), outer);
         EXPECT_EQ(b.box().text(), u"design text");
         EXPECT_TRUE(b.sink.events.empty());
     }},
    {"TheStatusFailsOnceUnloaded",
     [](Bed& b) {
         b.window->unload();
         EXPECT_EQ(failure([&] { b.window->status(); }), Unloaded);
         EXPECT_EQ(failure([&] { b.window->setStatus(u"x"); }), Unloaded);
     }},
    {"FocusingAnElementGivesItTheFocusInView",
     [](Bed& b) {
         b.window->createElement(u"Box", 2);
         // Both boxes would otherwise hold "design text" and focusedText() couldn't tell them
         // apart. This assignment also accounts for the single change expected at the end: moving
         // the focus raises none.
         b.window->element(u"Box", 2).setText(u"second box");
         b.window->element(u"Box", 2).setVisible(true);
         b.window->show();
         b.window->focusElement(u"Box", 2);
         EXPECT_EQ(b.bed->focusedText(std::u16string(Title)), u"second box");
         const toolkit::RowRange view = b.window->rowsInView();
         // The range includes both its ends, so a view of just row 2 passes.
         EXPECT_LE(view.first, 2);
         EXPECT_GE(view.last, 2);
         b.window->focusElement(u"Box", 1);
         EXPECT_EQ(b.bed->focusedText(std::u16string(Title)), u"design text");
         EXPECT_EQ(b.sink.events, Events{"change Box(2)"});
     }},
    {"FocusingAnElementThatIsntThereFails",
     [](Bed& b) {
         // Three different failures: a known group without this element, an unknown name, and then
         // a name and index that were valid until the unload.
         EXPECT_EQ(failure([&] { b.window->focusElement(u"Box", 5); }), ElementMissing);
         EXPECT_EQ(failure([&] { b.window->focusElement(u"Nothing", 1); }), hr::MemberNotFound);
         b.window->unload();
         EXPECT_EQ(failure([&] { b.window->focusElement(u"Box", 1); }), Unloaded);
     }},
    {"AQuestionGivesTheUsersAnswer",
     [](Bed& b) {
         b.window->show();
         // The answer has to be arranged first, because askYesNo() doesn't return until the
         // question is answered.
         b.bed->userAnswer(u"Brindlemark", true);
         EXPECT_TRUE(b.tk().askYesNo(u"Put this file into its row too?", u"Brindlemark"));
         b.bed->userAnswer(u"Brindlemark", false);
         EXPECT_FALSE(b.tk().askYesNo(u"Put this file into its row too?", u"Brindlemark"));
         EXPECT_TRUE(b.window->visible());
     }},
    {"ADropOntoABoxThatAcceptsFilesRaisesItsDrop",
     [](Bed& b) {
         b.window->show();
         b.bed->userDrop(std::u16string(Title), u"design text",
                         {u"C:\\Nowhere\\Bracket.ipt", u"C:\\Nowhere\\Bolt.ipt"});
         b.pump();
         // Two files dropped together make one event, and the sink gets both paths in the order
         // they were dropped.
         EXPECT_EQ(b.sink.events, Events{"drop Box(1)"});
         ASSERT_EQ(b.sink.dropped.size(), 2u);
         EXPECT_EQ(b.sink.dropped[0].path, u"C:\\Nowhere\\Bracket.ipt");
         EXPECT_FALSE(b.sink.dropped[0].folder);
         EXPECT_EQ(b.sink.dropped[1].path, u"C:\\Nowhere\\Bolt.ipt");
         EXPECT_EQ(b.box().text(), u"design text"); // the program decides what a drop does
     }},
    {"AHandlerThatFailsStopsAtThePump",
     [](Bed& b) {
         b.sink.onClick = [](std::u16string_view, std::int16_t) {
             throw Failure(hr::Fail, u"handler failed");
         };
         b.window->show();
         b.bed->userClick(std::u16string(Title), u"Press");
         // Nothing above the pump could handle the exception, so pump() ends it: it returns
         // normally and the window stays up.
         EXPECT_EQ(failure([&] { b.pump(); }), 0);
         EXPECT_EQ(b.sink.events, Events{"click Press(0)"});
         EXPECT_TRUE(b.window->visible());
     }},
};

// ValuesIn copies the table when the tests are registered. The case names become test names, so
// each must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ToolkitContract, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::contract
