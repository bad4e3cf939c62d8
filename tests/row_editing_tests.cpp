// The original-target guard and "Pick New".

#include "components/file_picker.hpp"
#include "doubles/session.hpp"
#include "window/design.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using namespace bm::window;
using components::FilePicker;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One path directly in a folder, one in a subfolder and one on a share, so the folder handed to
// the picker differs for each row.
const std::vector<std::u16string> ThreeRefs = {u"C:\\Parts\\A.ipt", u"C:\\Parts\\Sub\\B.ipt",
                                               u"\\\\srv\\share\\C.ipt"};

// typed is the whole text of the box after the edit, not just the characters added.
struct GuardCase {
    const char* name;
    std::u16string typed;
};

class OriginalGuard : public ::testing::TestWithParam<GuardCase> {};

// The guard acts inside the change event, so the text is already back on the line after userEdit.
// Events are counted from a baseline, since building the row has raised one before the step
// begins.
TEST_P(OriginalGuard, UndoesTheEditAtOnceWithTheCaretAtTheEnd) {
    Session s(u"C:\\D\\F.iam", ThreeRefs);
    FakeControl* box = nullptr;
    int before = 0;
    s.tk.then([&](FakeWindow& w) {
        box = &w.get(OrgFileBox, 2);
        before = box->changeEvents;
        box->userEdit(GetParam().typed);
        EXPECT_EQ(box->value, u"C:\\Parts\\Sub\\B.ipt");
        EXPECT_EQ(box->caret, static_cast<std::int32_t>(box->value.size()));
        // The user's edit and the undo; the guard's second assignment raises nothing.
        EXPECT_EQ(box->changeEvents - before, 2);
        // Neighbouring boxes stay as they were: the guard restores its own row only.
        EXPECT_EQ(w.get(OrgFileBox, 1).value, u"C:\\Parts\\A.ipt");
        EXPECT_EQ(w.get(NewFileBox, 2).value, u"C:\\Parts\\Sub\\B.ipt");
    });
    s.tk.closeWindow();
    s.run();
    // Shows that the step really ran; if it hadn't, the expectations inside it would have been
    // skipped unnoticed.
    ASSERT_NE(box, nullptr);
    EXPECT_THAT(s.tk.messages, IsEmpty());
}

// Growing, replacing, emptying and shortening the text all have to end in the same undo, the empty
// text included.
INSTANTIATE_TEST_SUITE_P(Edits, OriginalGuard,
                         ::testing::Values(GuardCase{"TypedCharacter", u"C:\\Parts\\Sub\\B.iptx"},
                                           GuardCase{"Pasted", u"D:\\Elsewhere\\Other.ipt"},
                                           GuardCase{"DeletedAll", u""},
                                           GuardCase{"DeletedOne", u"C:\\Parts\\Sub\\B.ip"}),
                         CaseName());

// A box keeps a text only up to a U+0000, so it can never hold such an original target. The
// guard's undo settles all the same, and the run goes on to its normal end.
TEST(OriginalGuard, EndsAfterOneUndoForAPathTheBoxCantHold) {
    // Joined from pieces because a string made from one plain literal would stop at the U+0000.
    // The whole has 21 characters, of which the box can keep the first 12.
    const std::u16string withNul = std::u16string(u"C:\\Parts\\Bra") + u'\0' + u"cket.ipt";
    Session s(u"C:\\D\\F.iam", {u"C:\\Parts\\A.ipt", withNul, u"C:\\Parts\\C.ipt"});
    int built = 0;
    s.tk.then([&](FakeWindow& w) {
        FakeControl& box = w.get(OrgFileBox, 2);
        built = box.changeEvents;
        // Appends to what the box really shows, C:\Parts\Bra, so the undo has a visible change to
        // reverse. Comparing the box with the full original would never find them equal, and the
        // guard must not keep trying.
        box.userEdit(box.value + u"x");
    });
    s.tk.closeWindow();
    EXPECT_EQ(s.run(), 0);
    const FakeControl& box = s.window().last(OrgFileBox, 2);
    EXPECT_EQ(built, 1);                // the builder's fill; the guard's undo changes nothing
    EXPECT_EQ(box.changeEvents, 1 + 2); // the user's edit and its undo
    EXPECT_EQ(box.value, u"C:\\Parts\\Bra");
    // The end of the 12 characters the box holds, not of the 21 in the original.
    EXPECT_EQ(box.caret, 12);
    // The row after the troublesome one was filled as usual.
    EXPECT_EQ(s.window().last(OrgFileBox, 3).value, u"C:\\Parts\\C.ipt");
    EXPECT_EQ(s.tk.handlerFailures, 0);
    EXPECT_THAT(s.tk.messages, IsEmpty());
    EXPECT_EQ(s.window().shows, 1);
    EXPECT_EQ(s.au.closes, 1);
    EXPECT_EQ(s.au.cadOpened.size(), 1u);
}

// The two change events are the builder's fill and the typing. A third would mean that some
// handler had written to the box. Closing without the commit button replaces nothing.
TEST(NewTargetBox, KeepsWhatTheUserTypesAndRunsNoCode) {
    Session s;
    s.tk.type(NewFileBox, 1, u"D:\\New\\A.ipt");
    s.tk.then([](FakeWindow& w) { EXPECT_EQ(w.get(NewFileBox, 1).value, u"D:\\New\\A.ipt"); });
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(s.window().last(NewFileBox, 1).changeEvents, 2);
    EXPECT_THAT(s.au.replaced, IsEmpty());
}

// A session whose user presses "Pick New" on one row, with the given pickers.
struct Pick {
    Session s{u"C:\\D\\F.iam", ThreeRefs};
    std::int16_t row = 2;

    // Runs the whole session, so it comes last in a test and once per object. Pickers must be
    // scripted before it, and steps already queued are played ahead of the click.
    void press(std::int16_t r) {
        row = r;
        s.tk.click(BrowseButton, r);
        s.tk.closeWindow();
        s.run();
    }
    // Keeps the calls made on the picker and the attempts to create one, in order. Interface
    // queries are left out because they say nothing about the sequence of steps.
    std::vector<std::string> pickerCalls() const {
        std::vector<std::string> out;
        for (const auto& c : s.au.log)
            if (c.type != Call::Type::QueryInterface &&
                (c.target == "picker" || c.type == Call::Type::CreateProgId ||
                 c.type == Call::Type::NativePicker))
                out.push_back(c.describe());
        return out;
    }
    FakeControl& box(std::u16string_view g, int i) {
        return s.window().last(g, static_cast<std::int16_t>(i));
    }
};

// Only the second ProgID is registered, so the first attempt fails and the search stops at the
// second. FileName is read twice: once to test for an empty choice and once to copy it.
TEST(PickNew, TriesTheProgIdsInOrderAndWritesEveryMemberOnce) {
    Pick p;
    p.s.au.pickers[u"UserAccounts.CommonDialog.1"] = PickerScript{u"D:\\New\\B2.ipt", {}, {}};
    p.press(2);
    EXPECT_THAT(p.pickerCalls(),
                ElementsAre("create UserAccounts.CommonDialog",
                            "create UserAccounts.CommonDialog.1", "picker.Filter=str",
                            "picker.DialogTitle=str", "picker.Flags=i4", "picker.InitDir=str",
                            "picker.ShowOpen()", "picker.FileName", "picker.FileName"));
    EXPECT_THAT(p.s.au.pickerMembersPut,
                ElementsAre(std::u16string(u"Filter=") + FilePicker::Filter,
                            u"DialogTitle=Multiple Open", u"Flags=817717",
                            u"InitDir=C:\\Parts\\Sub\\"));
    EXPECT_EQ(p.box(NewFileBox, 2).value, u"D:\\New\\B2.ipt");
    // D:\New\B2.ipt has 13 characters, so the caret stands at its end.
    EXPECT_EQ(p.box(NewFileBox, 2).caret, 13);
    EXPECT_THAT(p.s.tk.messages, IsEmpty());
}

// Each pair is a description and its patterns, both ended by a bar. The flag values add up to
// 817717, the number that the recorded calls show being written.
TEST(PickNew, FilterIsTheFivePairsWithATrailingBar) {
    EXPECT_EQ(std::u16string(FilePicker::Filter),
              u"All Types (*.ipt;*.iam;*.idw;*.stp;*.step)|*.ipt;*.iam;*.idw;*.stp;*.step|Parts "
              u"(*.ipt)|*.ipt|Assemblies (*.iam)|*.iam|Drawings (*.idw)|*.idw|STEP Files "
              u"(*.stp;*.step)|*.stp;*.step|");
    EXPECT_EQ(FilePicker::Flags, 0x1 + 0x4 + 0x10 + 0x20 + 0x200 + 0x800 + 0x1000 + 0x2000 +
                                     0x4000 + 0x40000 + 0x80000);
}

// An empty file name stands for a cancelled dialog.
TEST(PickNew, CancellingLeavesTheBoxButStillMovesTheCaret) {
    Pick p;
    p.s.au.pickers[u"UserAccounts.CommonDialog"] = PickerScript{u"", {}, {}};
    // Building the row has already left the caret at the end. Moving it to 0 first makes sure that
    // the 18 seen later, the length of the unchanged path, comes from the press.
    p.s.tk.then([](FakeWindow& w) { w.get(NewFileBox, 2).caret = 0; });
    p.press(2);
    EXPECT_EQ(p.box(NewFileBox, 2).value, u"C:\\Parts\\Sub\\B.ipt");
    EXPECT_EQ(p.box(NewFileBox, 2).caret, 18);
    const auto calls = p.pickerCalls();
    // One read only: the test found the name empty, so the copy was skipped.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "picker.FileName"), 1);
}

// Typing happens before the press, so the choice has to overwrite it in row 3 and leave row 1's
// text alone.
TEST(PickNew, AChoiceReplacesTypedTextInThatRowOnly) {
    Pick p;
    p.s.au.pickers[u"UserAccounts.CommonDialog"] = PickerScript{u"E:\\Z.ipt", {}, {}};
    p.s.tk.type(NewFileBox, 3, u"typed by the user");
    p.s.tk.type(NewFileBox, 1, u"row one typed");
    p.press(3);
    EXPECT_EQ(p.box(NewFileBox, 3).value, u"E:\\Z.ipt");
    EXPECT_EQ(p.box(NewFileBox, 1).value, u"row one typed");
    EXPECT_EQ(p.box(NewFileBox, 2).value, u"C:\\Parts\\Sub\\B.ipt");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(p.box(OrgFileBox, i).value, ThreeRefs[static_cast<std::size_t>(i - 1)]);
    // The starting folder comes from the row's original target, not from what was typed into the
    // new one. InitDir is the last member written, so it is at the back.
    EXPECT_EQ(p.s.au.pickerMembersPut.back(), u"InitDir=\\\\srv\\share\\");
}

// An absent initDir and an empty one are different results: the first means that the member was
// not written, the second that it was written with no text.
struct InitDirCase {
    const char* name;
    std::u16string original;
    std::optional<std::u16string> initDir; // none: not written
    bool unreachable = false;              // the original's location can't be reached
};

class PickNewInitDir : public ::testing::TestWithParam<InitDirCase> {};

// Queues a step ahead of the click that has the file system double answer, so the press finds the
// reachability of the original settled. Registering only the last of the four ProgIDs also sends
// every case through the full search.
TEST_P(PickNewInitDir, StartsInTheFolderPartOfTheOriginalTarget) {
    Session s(u"C:\\D\\F.iam", {GetParam().original});
    s.au.pickers[u"MSComDlg.CommonDialog"] = PickerScript{u"", {}, {}};
    if (GetParam().unreachable) s.fs.unreachable = {GetParam().original};
    s.tk.then([&](FakeWindow&) { s.fs.answerAll(); });
    s.tk.click(BrowseButton, 1).closeWindow();
    s.run();
    std::optional<std::u16string> initDir;
    // "InitDir=" has 8 characters, so the value begins at index 8. If no entry matches, the
    // optional stays empty, which is what the unwritten case expects.
    for (const auto& m : s.au.pickerMembersPut)
        if (m.rfind(u"InitDir=", 0) == 0) initDir = m.substr(8);
    EXPECT_EQ(initDir, GetParam().initDir);
    // Steps after a skipped InitDir still run.
    EXPECT_EQ(s.au.pickerMembersPut.size(), GetParam().initDir ? 4u : 3u);
    EXPECT_THAT(s.tk.messages, IsEmpty());
}

// A.ipt has no folder part, so an empty text is written, while an empty original skips the step.
// For the unreachable share the folder of the session's own document, C:\D\, is used instead.
INSTANTIATE_TEST_SUITE_P(
    Originals, PickNewInitDir,
    ::testing::Values(InitDirCase{"FullPath", u"C:\\Parts\\A.ipt", u"C:\\Parts\\"},
                      InitDirCase{"NoBackslash", u"A.ipt", u""},
                      InitDirCase{"EmptyOriginal", u"", std::nullopt},
                      // The dialog would open at the Desktop.
                      InitDirCase{"UnreachableShare", u"\\\\Gone\\Share\\A.ipt", u"C:\\D\\", true}),
    CaseName());

// The four ProgIDs take indexes 0 to 3 and the native picker follows at 4. From there on it gets
// the same member calls as the others. The size is asserted first because the lines below index
// into the list.
TEST(PickNew, WithoutTheFourProgIdsThePlatformDialogStandsIn) {
    Pick p;
    p.s.au.nativePicker = PickerScript{u"D:\\Native\\N.ipt", {}, {}};
    p.press(1);
    const auto calls = p.pickerCalls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0], "create UserAccounts.CommonDialog");
    EXPECT_EQ(calls[3], "create MSComDlg.CommonDialog");
    EXPECT_EQ(calls[4], "create native picker");
    EXPECT_EQ(calls[5], "picker.Filter=str");
    EXPECT_EQ(p.box(NewFileBox, 1).value, u"D:\\Native\\N.ipt");
    EXPECT_THAT(p.s.tk.messages, IsEmpty());
}

// The first three attempts fail by themselves, as no picker is registered, and only the fourth
// gets the injected description. Finding that text in the message shows which failure is reported.
TEST(PickNew, WithNoDialogAtAllOneMessageNamesTheFourthFailure) {
    Pick p;
    int attempts = 0;
    // Counts creations by ProgID only; other calls return early and don't disturb the count.
    p.s.au.failWhen = [&](const Call& c) {
        if (c.type != Call::Type::CreateProgId) return false;
        ++attempts;
        return attempts == 4; // the fourth attempt fails with its own, distinct description
    };
    // The cast is needed because the value is above what a signed 32-bit number holds when written
    // as unsigned.
    p.s.au.injectedNumber = static_cast<std::int32_t>(0x800401F3u);
    p.press(2);
    ASSERT_EQ(p.s.tk.messages.size(), 1u);
    EXPECT_EQ(p.s.tk.messages[0].text,
              u"Error: Injected failure of create MSComDlg.CommonDialog\r\nCan't find Common "
              u"Dialog Library");
    EXPECT_EQ(p.s.tk.messages[0].title, u"Brindlemark");
    EXPECT_TRUE(p.s.tk.messages[0].ownedByWindow);
    EXPECT_EQ(p.box(NewFileBox, 2).value, u"C:\\Parts\\Sub\\B.ipt");
    EXPECT_EQ(p.box(OrgFileBox, 2).value, u"C:\\Parts\\Sub\\B.ipt");
    EXPECT_THAT(p.s.au.pickerMembersPut, IsEmpty());
}

// One click is queued here and press() adds another. The second message shows that a failed press
// neither ends the session nor silences the next one.
TEST(PickNew, EachPressIsOneMessageWhenNothingCanBeCreated) {
    Pick p;
    p.s.tk.click(BrowseButton, 1);
    p.press(1);
    EXPECT_EQ(p.s.tk.messages.size(), 2u);
    EXPECT_EQ(p.s.tk.messages[0].text,
              u"Error: Invalid class string\r\nCan't find Common Dialog Library");
}

struct PickerFaultCase {
    const char* name;
    // Its parts are the chosen file name, the members that exist but fail, and the members the
    // picker doesn't have.
    PickerScript script;
    std::u16string expected; // NewFileBox(1) afterwards
};

class PickNewPickerFault : public ::testing::TestWithParam<PickerFaultCase> {};

// The caret goes to the end of whatever text the box ends up with, whether or not a choice was
// copied.
TEST_P(PickNewPickerFault, FailingMembersAreSkippedSilently) {
    Session s(u"C:\\D\\F.iam", {u"C:\\Parts\\A.ipt"});
    s.au.pickers[u"UserAccounts.CommonDialog"] = GetParam().script;
    s.tk.click(BrowseButton, 1).closeWindow();
    s.run();
    EXPECT_THAT(s.tk.messages, IsEmpty());
    EXPECT_EQ(s.window().last(NewFileBox, 1).value, GetParam().expected);
    EXPECT_EQ(s.window().last(NewFileBox, 1).caret,
              static_cast<std::int32_t>(GetParam().expected.size()));
}

// Failing to set an option doesn't stop the dialog, so the choice still arrives. With ShowOpen
// failing, the script still holds D:\X.ipt, yet the box must keep its old text: a name is not
// taken from a dialog that wasn't shown.
INSTANTIATE_TEST_SUITE_P(
    Pickers, PickNewPickerFault,
    ::testing::Values(
        PickerFaultCase{"NoDialogTitle", {u"D:\\X.ipt", {}, {"DialogTitle"}}, u"D:\\X.ipt"},
        PickerFaultCase{"NoInitDir", {u"D:\\X.ipt", {}, {"InitDir"}}, u"D:\\X.ipt"},
        PickerFaultCase{"FilterFails", {u"D:\\X.ipt", {"Filter"}, {}}, u"D:\\X.ipt"},
        PickerFaultCase{"ShowOpenFails", {u"D:\\X.ipt", {"ShowOpen"}, {}}, u"C:\\Parts\\A.ipt"},
        PickerFaultCase{
            "FileNameUnreadable", {u"D:\\X.ipt", {"FileName"}, {}}, u"C:\\Parts\\A.ipt"}),
    CaseName());

// A failed test for an empty name doesn't count as "empty": execution goes on with the copy, whose
// own read succeeds.
TEST(PickNew, AFailedFileNameTestStillRunsTheCopy) {
    Session s(u"C:\\D\\F.iam", {u"C:\\Parts\\A.ipt"});
    s.au.pickers[u"UserAccounts.CommonDialog"] = PickerScript{u"D:\\Chosen.ipt", {}, {}};
    int reads = 0;
    // The member is compared first, so reads goes up for FileName only and just the first of those
    // reads fails.
    s.au.failWhen = [&](const Call& c) { return c.member == "FileName" && ++reads == 1; };
    s.tk.click(BrowseButton, 1).closeWindow();
    s.run();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(s.window().last(NewFileBox, 1).value, u"D:\\Chosen.ipt");
}

// Looks in the step right after the click, while the window is still open, so a picker kept until
// the session's end would be noticed. The flag starts as true, so the test also fails if that step
// never runs.
TEST(PickNew, ThePickerIsReleasedWhenThePressEnds) {
    Session s(u"C:\\D\\F.iam", {u"C:\\Parts\\A.ipt"});
    s.au.pickers[u"UserAccounts.CommonDialog"] = PickerScript{u"", {}, {}};
    bool aliveAfterPress = true;
    s.tk.click(BrowseButton, 1);
    s.tk.then([&](FakeWindow&) { aliveAfterPress = !s.au.lastPicker.expired(); });
    s.tk.closeWindow();
    s.run();
    EXPECT_FALSE(aliveAfterPress);
}

} // namespace
} // namespace bm::fakes
