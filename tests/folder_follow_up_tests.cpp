// The rest of a folder follows a picked or dropped file: which rows qualify, the one question,
// and what Yes and No do.

#include "doubles/fake_file_system.hpp"
#include "doubles/session.hpp"
#include "window/design.hpp"
#include "window/folder_move.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace bm::fakes {
namespace {

using namespace bm::window;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The file picked or dropped for row 2. FollowUp puts it on the fake disk itself, so a case lists
// just the other files.
const std::u16string Picked = u"D:\\Moved\\Bracket.ipt";

// One situation at the moment of the pick. The trailing members have defaults, so a test that
// needs just references and files can write {"", refs, files}.
struct FollowUpCase {
    const char* name;
    std::vector<std::u16string> refs; // row 2 is the one picked
    std::vector<std::u16string> files;
    std::vector<std::int16_t> touched = {}; // rows whose new target the user typed over
    // With false, no check result is delivered, so whether an original is missing stays unknown
    // and its row must not be offered.
    bool answered = true;                   // the checks have come back before the pick
    // The rows listed in the question, "Row k: name" each; none: no question at all.
    std::vector<std::u16string> listed = {};
};

// Builds a session and queues its steps before run() plays them: the check results first, then the
// typed targets, then whatever the test adds. The queued lambda holds this, so a FollowUp must
// stay where it was constructed.
struct FollowUp {
    Session s;
    explicit FollowUp(const FollowUpCase& c, bool yes = false) : s(u"C:\\Old\\Frame.iam", c.refs) {
        s.fs.files.insert(c.files.begin(), c.files.end());
        s.fs.files.insert(Picked);
        s.au.pickers[u"UserAccounts.CommonDialog"] = PickerScript{Picked, {}, {}};
        // One answer is queued, since a pick is expected to raise at most one question, even when
        // a moved folder adds rows to it.
        s.tk.answers.push_back(yes);
        if (c.answered) s.tk.then([this](FakeWindow&) { s.fs.answerAll(); });
        for (const std::int16_t row : c.touched)
            s.tk.type(NewFileBox, row, u"E:\\Typed.ipt");
    }
    void pickAndClose() {
        s.tk.click(BrowseButton, 2);
        s.tk.closeWindow();
        s.run();
    }
    // Reads the last recorded state of the box, so it works after the window has closed.
    std::u16string newTarget(std::int16_t row) { return s.window().last(NewFileBox, row).value; }
};

// Cuts each UTF-16 unit down to one char, which is right for the ASCII paths here and serves just
// to print the text when a check fails.
std::string u8(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

class RowsThatQualify : public ::testing::TestWithParam<FollowUpCase> {};

// Row 2 must receive Picked in each case, whatever happens to the other rows. The answer defaults
// to No, so nothing else is filled here.
TEST_P(RowsThatQualify, AreTheOnesTheQuestionNames) {
    const FollowUpCase& c = GetParam();
    FollowUp f(c);
    f.pickAndClose();
    EXPECT_EQ(f.newTarget(2), Picked);
    if (c.listed.empty()) {
        EXPECT_THAT(f.s.tk.questions, IsEmpty());
        return;
    }
    ASSERT_EQ(f.s.tk.questions.size(), 1u);
    const MessageRecord& question = f.s.tk.questions[0];
    EXPECT_EQ(question.title, u"Brindlemark");
    EXPECT_TRUE(question.ownedByWindow);
    std::u16string lines;
    for (const auto& row : c.listed)
        lines += u"\r\n" + row;
    // The rows are searched as one block that must be followed by a blank line, so a row missing
    // from the middle, out of order or added at the end makes the search fail.
    EXPECT_NE(question.text.find(lines + u"\r\n\r\n"), std::u16string::npos) << u8(question.text);
    // rfind with position 0 can match just at the start, which makes this a starts-with test.
    EXPECT_EQ(question.text.rfind(u"The folder D:\\Moved\\ also holds ", 0), 0u)
        << u8(question.text);
}

// Row 3 lies in a Hardware subfolder, so D:\Moved\Bolt.ipt can match it by file name but not by
// its place below C:\Old.
const std::vector<std::u16string> ThreeRows = {u"C:\\Old\\Plate.ipt", u"C:\\Old\\Bracket.ipt",
                                               u"C:\\Old\\Hardware\\Bolt.ipt"};

INSTANTIATE_TEST_SUITE_P(
    Cases, RowsThatQualify,
    ::testing::Values(
        FollowUpCase{"MissingUntouchedAndInTheFolder",
                     ThreeRows,
                     {u"C:\\Old\\Plate.ipt", u"D:\\Moved\\Bolt.ipt"},
                     {},
                     true,
                     {u"Row 3: Bolt.ipt"}},
        FollowUpCase{"NamesCompareWithoutCase",
                     {u"C:\\Old\\Plate.ipt", u"C:\\Old\\Bracket.ipt", u"C:\\Old\\BOLT.IPT"},
                     {u"D:\\Moved\\bolt.ipt"},
                     {},
                     true,
                     {u"Row 3: bolt.ipt"}},
        FollowUpCase{"AnOriginalWrittenWithSlashes",
                     {u"C:\\Old\\Plate.ipt", u"C:\\Old\\Bracket.ipt", u"C:/Old/Hardware/Bolt.ipt"},
                     {u"C:\\Old\\Plate.ipt", u"D:\\Moved\\Bolt.ipt"},
                     {},
                     true,
                     {u"Row 3: Bolt.ipt"}},
        FollowUpCase{"AnOriginalThatExistsStays",
                     ThreeRows,
                     {u"C:\\Old\\Hardware\\Bolt.ipt", u"D:\\Moved\\Bolt.ipt"},
                     {},
                     true,
                     {}},
        FollowUpCase{"ATouchedRowStays", ThreeRows, {u"D:\\Moved\\Bolt.ipt"}, {3}, true, {}},
        FollowUpCase{"ANameNotInTheFolderStays",
                     ThreeRows,
                     {u"D:\\Moved\\Nut.ipt", u"D:\\Moved\\Sub\\Bolt.ipt"},
                     {},
                     true,
                     {}},
        FollowUpCase{"ARowNotYetCheckedStays", ThreeRows, {u"D:\\Moved\\Bolt.ipt"}, {}, false, {}},
        FollowUpCase{"SeveralRowsOfTheSameName",
                     {u"C:\\Old\\Bolt.ipt", u"C:\\Old\\Bracket.ipt", u"C:\\Old\\A\\Bolt.ipt",
                      u"C:\\Old\\Plate.ipt", u"C:\\Old\\B\\Bolt.ipt"},
                     {u"C:\\Old\\Plate.ipt", u"D:\\Moved\\Bolt.ipt"},
                     {},
                     true,
                     {u"Row 1: Bolt.ipt", u"Row 3: Bolt.ipt", u"Row 5: Bolt.ipt"}},
        FollowUpCase{"NoOtherRowIsMissing",
                     {u"C:\\Old\\Plate.ipt", u"C:\\Old\\Bracket.ipt"},
                     {u"C:\\Old\\Plate.ipt", u"D:\\Moved\\Plate.ipt"},
                     {},
                     true,
                     {}}),
    CaseName());

TEST(FollowUp, WithNoCandidateTheFolderIsNotEvenRead) {
    FollowUp f({"", ThreeRows, {u"C:\\Old\\Plate.ipt", u"C:\\Old\\Hardware\\Bolt.ipt"}});
    f.pickAndClose();
    EXPECT_THAT(f.s.fs.listed, IsEmpty());
    EXPECT_THAT(f.s.tk.questions, IsEmpty());
    EXPECT_THAT(f.s.tk.messages, IsEmpty());
}

TEST(FollowUp, TheWholeQuestionForOneRow) {
    FollowUp f({"", ThreeRows, {u"C:\\Old\\Plate.ipt", u"D:\\Moved\\Bolt.ipt"}});
    f.pickAndClose();
    ASSERT_EQ(f.s.tk.questions.size(), 1u);
    EXPECT_EQ(f.s.tk.questions[0].text,
              u"The folder D:\\Moved\\ also holds the missing file of another row:\r\n"
              u"Row 3: Bolt.ipt\r\n\r\nPut this file into its row too?");
}

// Rows 3 to 15 are 13 candidates: the first ten, rows 3 to 12, are listed and 13 - 10 = 3 are
// counted. Row 1 is missing too, but D:\Moved has no P.ipt, so it adds nothing to the count.
TEST(FollowUp, TenRowsAreListedThenHowManyMore) {
    std::vector<std::u16string> refs = {u"C:\\Old\\P.ipt", u"C:\\Old\\Bracket.ipt"};
    std::vector<std::u16string> files;
    // refs already holds two entries, so F3.ipt lands in row 3 and so on, and the row numbers can
    // be read from the names.
    for (int k = 3; k <= 15; ++k) {
        refs.push_back(u"C:\\Old\\F" + u16(std::to_string(k)) + u".ipt");
        files.push_back(u"D:\\Moved\\F" + u16(std::to_string(k)) + u".ipt");
    }
    FollowUp f({"", refs, files});
    f.pickAndClose();
    ASSERT_EQ(f.s.tk.questions.size(), 1u);
    const std::u16string& text = f.s.tk.questions[0].text;
    EXPECT_NE(text.find(u"\r\nRow 12: F12.ipt\r\nand 3 more\r\n\r\nPut these files into their rows "
                        u"too?"),
              std::u16string::npos);
    EXPECT_EQ(text.find(u"Row 13"), std::u16string::npos);
}

// Looks at the boxes between the answer and the Set click, when nothing may have been replaced
// yet. Set And Close then re-points all three rows in order, including row 1, whose target is
// still its original.
TEST(FollowUp, YesFillsTheRowsAndRepointsNothingUntilSetAndClose) {
    FollowUp f({"", ThreeRows, {u"C:\\Old\\Plate.ipt", u"D:\\Moved\\Bolt.ipt"}}, true);
    f.s.tk.click(BrowseButton, 2);
    f.s.tk.then([&](FakeWindow& w) {
        EXPECT_EQ(w.get(NewFileBox, 3).value, u"D:\\Moved\\Bolt.ipt");
        // The caret stands at the end of the filled text: D:\Moved\Bolt.ipt has 17 characters.
        EXPECT_EQ(w.get(NewFileBox, 3).caret, 17);
        EXPECT_EQ(w.get(OrgFileBox, 3).value, u"C:\\Old\\Hardware\\Bolt.ipt");
        EXPECT_EQ(w.get(NewFileBox, 1).value, u"C:\\Old\\Plate.ipt");
        EXPECT_THAT(f.s.au.replaced, IsEmpty());
        // The filled box is checked like any other.
        EXPECT_THAT(f.s.fs.openPaths(), ::testing::Contains(u"D:\\Moved\\Bolt.ipt"));
    });
    f.s.tk.click(SetButton);
    f.s.run();
    EXPECT_THAT(f.s.au.replaced,
                ElementsAre(std::pair<std::int32_t, std::u16string>{1, u"C:\\Old\\Plate.ipt"},
                            std::pair<std::int32_t, std::u16string>{2, Picked},
                            std::pair<std::int32_t, std::u16string>{3, u"D:\\Moved\\Bolt.ipt"}));
    EXPECT_THAT(f.s.tk.messages, IsEmpty());
}

TEST(FollowUp, NoChangesNothingElse) {
    FollowUp f({"", ThreeRows, {u"C:\\Old\\Plate.ipt", u"D:\\Moved\\Bolt.ipt"}}, false);
    f.pickAndClose();
    ASSERT_EQ(f.s.tk.questions.size(), 1u);
    EXPECT_EQ(f.newTarget(2), Picked);
    EXPECT_EQ(f.newTarget(3), u"C:\\Old\\Hardware\\Bolt.ipt");
    // A box filled and then put back would show the same text, so the events are counted as well.
    EXPECT_EQ(f.s.window().last(NewFileBox, 3).changeEvents, 1); // the builder's fill alone
}

TEST(FollowUp, AFolderThatCantBeReadAsksNothing) {
    FollowUp f({"", ThreeRows, {u"D:\\Moved\\Bolt.ipt"}}, true);
    // Spelled in lower case, the entry still has to match D:\Moved\; otherwise the folder would be
    // read and row 3 would qualify.
    f.s.fs.unreadableFolders = {u"d:\\moved\\"};
    f.pickAndClose();
    EXPECT_THAT(f.s.tk.questions, IsEmpty());
    EXPECT_EQ(f.newTarget(3), u"C:\\Old\\Hardware\\Bolt.ipt");
    // The read failure must be dealt with inside the handler rather than escape from it.
    EXPECT_EQ(f.s.tk.handlerFailures, 0);
}

// A folder that moved: the part before the longest common tail of components, swapped.
struct SwapCase {
    const char* name;
    std::u16string original, chosen;
    // Empty when the two paths give no usable swap; other and moved are then not looked at.
    std::optional<PrefixSwap> swap;
    std::u16string other;                // another row's original
    std::optional<std::u16string> moved; // where it is under the new folder
};

// Compares two names without case, unit by unit. std::equal gets no end for b, so the size check
// has to come first to keep it within bounds.
bool sameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) {
               return foldCase(x) == foldCase(y);
           });
}

class PrefixSwaps : public ::testing::TestWithParam<SwapCase> {};

// Tails are matched from the end: for C:\Old\Sub\a.ipt and D:\New\Sub\a.ipt, a.ipt and Sub agree
// and Old and New differ, which leaves C:\Old to become D:\New. Applied to
// C:\Old\Other\Deep\b.ipt, that gives D:\New\Other\Deep\b.ipt.
TEST_P(PrefixSwaps, SwapTheFolderAndTakeOnlyWhatLiesInIt) {
    const SwapCase& c = GetParam();
    const auto swap = prefixSwap(c.original, c.chosen, sameName);
    EXPECT_EQ(swap, c.swap);
    if (!swap) return;
    EXPECT_EQ(swapped(c.other, *swap, sameName), c.moved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixSwaps,
    ::testing::Values(
        SwapCase{"Subfolders", u"C:\\Old\\Sub\\a.ipt", u"D:\\New\\Sub\\a.ipt",
                 PrefixSwap{u"C:\\Old", u"D:\\New"}, u"C:\\Old\\Other\\Deep\\b.ipt",
                 u"D:\\New\\Other\\Deep\\b.ipt"},
        SwapCase{"TheSameFolder", u"C:\\Old\\a.ipt", u"D:\\New\\a.ipt",
                 PrefixSwap{u"C:\\Old", u"D:\\New"}, u"C:\\Old\\b.ipt", u"D:\\New\\b.ipt"},
        SwapCase{"CaseOfTheTailAndOfTheOther", u"C:\\Old\\SUB\\A.IPT", u"D:\\New\\sub\\a.ipt",
                 PrefixSwap{u"C:\\Old", u"D:\\New"}, u"c:\\OLD\\x\\b.ipt", u"D:\\New\\x\\b.ipt"},
        SwapCase{"WholeComponentsOnly", u"C:\\Work\\a.ipt", u"E:\\Work\\a.ipt",
                 PrefixSwap{u"C:\\", u"E:\\"}, u"C:\\Workshop\\b.ipt", u"E:\\Workshop\\b.ipt"},
        SwapCase{"WorkIsNotWorkshop", u"C:\\Work\\Sub\\a.ipt", u"D:\\Moved\\Sub\\a.ipt",
                 PrefixSwap{u"C:\\Work", u"D:\\Moved"}, u"C:\\Workshop\\b.ipt", std::nullopt},
        SwapCase{"TheFolderItselfIsNoFileInIt", u"C:\\Work\\Sub\\a.ipt", u"D:\\Moved\\Sub\\a.ipt",
                 PrefixSwap{u"C:\\Work", u"D:\\Moved"}, u"C:\\Work", std::nullopt},
        SwapCase{"ADriveChange", u"C:\\Proj\\a.ipt", u"E:\\Proj\\a.ipt",
                 PrefixSwap{u"C:\\", u"E:\\"}, u"C:\\Lib\\b.ipt", u"E:\\Lib\\b.ipt"},
        SwapCase{"AnotherDriveIsNotIn", u"C:\\Proj\\a.ipt", u"E:\\Proj\\a.ipt",
                 PrefixSwap{u"C:\\", u"E:\\"}, u"D:\\Proj\\b.ipt", std::nullopt},
        SwapCase{"FromAUncShare", u"\\\\srv\\share\\Proj\\a.ipt", u"C:\\Local\\Proj\\a.ipt",
                 PrefixSwap{u"\\\\srv\\share", u"C:\\Local"}, u"\\\\SRV\\Share\\Lib\\b.ipt",
                 u"C:\\Local\\Lib\\b.ipt"},
        SwapCase{"ToAUncShare", u"C:\\Proj\\Sub\\a.ipt", u"\\\\srv\\share\\Sub\\a.ipt",
                 PrefixSwap{u"C:\\Proj", u"\\\\srv\\share"}, u"C:\\Proj\\b.ipt",
                 u"\\\\srv\\share\\b.ipt"},
        SwapCase{"EitherSeparatorAndDots", u"C:/Old/./Sub/a.ipt", u"D:\\New\\Sub\\a.ipt",
                 PrefixSwap{u"C:\\Old", u"D:\\New"}, u"C:/Old/x/../b.ipt", u"D:\\New\\b.ipt"},
        SwapCase{"NoCommonTail", u"C:\\Old\\a.ipt", u"D:\\New\\b.ipt", std::nullopt, u"", {}},
        SwapCase{"NothingMoved", u"C:\\Old\\a.ipt", u"c:\\old\\A.ipt", std::nullopt, u"", {}},
        SwapCase{"ARelativePath", u"Old\\a.ipt", u"D:\\New\\a.ipt", std::nullopt, u"", {}}),
    CaseName());

// A project folder moved with two subfolders: the rows under it follow, with those of the
// chosen file's own folder, in one question.
const std::vector<std::u16string> Project = {
    u"C:\\Old\\Sub1\\A.ipt", u"C:\\Old\\Bracket.ipt", u"C:\\Old\\Sub2\\Deep\\B.ipt",
    u"c:\\old\\SUB1\\C.ipt", u"C:\\Oldies\\D.ipt",    u"C:\\Old\\Sub1\\Gone.ipt",
    u"C:\\Old\\Plate.ipt",   u"C:\\Old\\Sub1\\E.ipt"};
// Oldies\D.ipt is present although C:\Oldies is not part of C:\Old, so row 5 must stay as it is.
// Sub1\E.ipt belongs to row 8, which the tests type over. There is no Sub1\Gone.ipt, so row 6 is
// looked for and not found.
const std::vector<std::u16string> ProjectMoved = {
    u"D:\\Moved\\Sub1\\A.ipt",   u"D:\\Moved\\Sub2\\Deep\\B.ipt", u"D:\\Moved\\Sub1\\C.ipt",
    u"D:\\Moved\\Oldies\\D.ipt", u"D:\\Moved\\Plate.ipt",         u"D:\\Moved\\Sub1\\E.ipt"};

TEST(FollowUpOfAMovedFolder, TheRowsUnderItJoinTheOneQuestion) {
    FollowUp f({"", Project, ProjectMoved, {8}});
    f.pickAndClose();
    ASSERT_EQ(f.s.tk.questions.size(), 1u);
    EXPECT_EQ(f.s.tk.questions[0].text,
              u"The folder D:\\Moved\\ also holds the missing file of another row:\r\n"
              u"Row 7: Plate.ipt\r\n\r\n"
              u"The folder C:\\Old seems to have moved to D:\\Moved, which holds the missing "
              u"files of other rows:\r\n"
              u"Row 1: D:\\Moved\\Sub1\\A.ipt\r\n"
              u"Row 3: D:\\Moved\\Sub2\\Deep\\B.ipt\r\n"
              u"Row 4: D:\\Moved\\SUB1\\C.ipt\r\n\r\n"
              u"Put these files into their rows too?");
    // Only the rows that qualify are looked for, each once: not the touched one, not the row of
    // the same folder, not one outside the old folder.
    EXPECT_THAT(f.s.fs.looked,
                ElementsAre(u"D:\\Moved\\Sub1\\A.ipt", u"D:\\Moved\\Sub2\\Deep\\B.ipt",
                            u"D:\\Moved\\SUB1\\C.ipt", u"D:\\Moved\\Sub1\\Gone.ipt"));
}

TEST(FollowUpOfAMovedFolder, YesFillsEveryRowThatQualifies) {
    FollowUp f({"", Project, ProjectMoved, {8}}, true);
    f.pickAndClose();
    EXPECT_EQ(f.newTarget(1), u"D:\\Moved\\Sub1\\A.ipt");
    EXPECT_EQ(f.newTarget(3), u"D:\\Moved\\Sub2\\Deep\\B.ipt");
    EXPECT_EQ(f.newTarget(4), u"D:\\Moved\\SUB1\\C.ipt");
    // Yes still leaves three rows alone: row 5 lies in C:\Oldies, row 6 has no file at the new
    // place, and row 8 was typed over.
    EXPECT_EQ(f.newTarget(5), u"C:\\Oldies\\D.ipt");
    EXPECT_EQ(f.newTarget(6), u"C:\\Old\\Sub1\\Gone.ipt");
    EXPECT_EQ(f.newTarget(7), u"D:\\Moved\\Plate.ipt");
    EXPECT_EQ(f.newTarget(8), u"E:\\Typed.ipt");
}

TEST(FollowUpOfAMovedFolder, AloneItAsksItsOwnQuestion) {
    FollowUp f(
        {"", {u"C:\\Old\\Sub1\\A.ipt", u"C:\\Old\\Bracket.ipt"}, {u"D:\\Moved\\Sub1\\A.ipt"}});
    f.pickAndClose();
    ASSERT_EQ(f.s.tk.questions.size(), 1u);
    EXPECT_EQ(f.s.tk.questions[0].text,
              u"The folder C:\\Old seems to have moved to D:\\Moved, which holds the missing "
              u"file of another row:\r\nRow 1: D:\\Moved\\Sub1\\A.ipt\r\n\r\n"
              u"Put this file into its row too?");
}

TEST(FollowUpOfAMovedFolder, TenRowsInAllAreListedThenHowManyMore) {
    std::vector<std::u16string> refs = {u"C:\\Old\\P.ipt", u"C:\\Old\\Bracket.ipt"};
    std::vector<std::u16string> files;
    for (int k = 3; k <= 8; ++k) {
        refs.push_back(u"C:\\Old\\F" + u16(std::to_string(k)) + u".ipt");
        files.push_back(u"D:\\Moved\\F" + u16(std::to_string(k)) + u".ipt");
    }
    for (int k = 9; k <= 15; ++k) {
        refs.push_back(u"C:\\Old\\S\\F" + u16(std::to_string(k)) + u".ipt");
        files.push_back(u"D:\\Moved\\S\\F" + u16(std::to_string(k)) + u".ipt");
    }
    FollowUp f({"", refs, files});
    f.pickAndClose();
    ASSERT_EQ(f.s.tk.questions.size(), 1u);
    const std::u16string& text = f.s.tk.questions[0].text;
    EXPECT_NE(text.find(u"\r\nRow 12: D:\\Moved\\S\\F12.ipt\r\nand 3 more\r\n\r\nPut these files "
                        u"into their rows too?"),
              std::u16string::npos)
        << u8(text);
    EXPECT_EQ(text.find(u"Row 13"), std::u16string::npos);
}

// The swap from C:\Old to D:\Moved can be worked out, but D:\Moved\Sub1\A.ipt does not exist, and
// a path with no file behind it must not be offered.
TEST(FollowUpOfAMovedFolder, WithNoFileUnderTheNewFolderNothingIsAsked) {
    FollowUp f({"", {u"C:\\Old\\Sub1\\A.ipt", u"C:\\Old\\Bracket.ipt"}, {}});
    f.pickAndClose();
    EXPECT_THAT(f.s.tk.questions, IsEmpty());
    EXPECT_EQ(f.newTarget(1), u"C:\\Old\\Sub1\\A.ipt");
}

struct DropCase {
    const char* name;
    std::u16string target; // the group dropped onto
    // Each item is a path and whether it is a folder.
    std::vector<toolkit::DroppedItem> items;
    // False means that the drop is ignored as a whole: row 2 keeps its original and no question is
    // asked.
    bool taken;
};

class Dropping : public ::testing::TestWithParam<DropCase> {};

// A taken drop has the same effect as a pick, so the Yes queued here also fills row 3. The window
// is closed without Set, so nothing is replaced.
TEST_P(Dropping, OneFileIsTakenAsAChosenOne) {
    const DropCase& c = GetParam();
    FollowUp f({"", ThreeRows, {u"C:\\Old\\Plate.ipt", u"D:\\Moved\\Bolt.ipt"}}, true);
    f.s.tk.drop(c.target, 2, c.items);
    f.s.tk.closeWindow();
    f.s.run();
    if (!c.taken) {
        EXPECT_EQ(f.newTarget(2), u"C:\\Old\\Bracket.ipt");
        EXPECT_THAT(f.s.tk.questions, IsEmpty());
        return;
    }
    EXPECT_EQ(f.newTarget(2), Picked);
    // The caret goes to the end of the path, here 20.
    EXPECT_EQ(f.s.window().last(NewFileBox, 2).caret, static_cast<std::int32_t>(Picked.size()));
    EXPECT_EQ(f.s.tk.questions.size(), 1u);
    EXPECT_EQ(f.newTarget(3), u"D:\\Moved\\Bolt.ipt");
    EXPECT_THAT(f.s.au.replaced, IsEmpty());
}

// Two files are refused even though the first is the one that OneFile takes. That same file is
// refused too when it is dropped on OrgFileBox.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dropping,
    ::testing::Values(
        DropCase{"OneFile", NewFileBox, {{Picked, false}}, true},
        DropCase{"TwoFiles", NewFileBox, {{Picked, false}, {u"D:\\Moved\\Bolt.ipt", false}}, false},
        DropCase{"AFolder", NewFileBox, {{u"D:\\Moved", true}}, false},
        DropCase{"OntoTheOriginal", OrgFileBox, {{Picked, false}}, false}),
    CaseName());

} // namespace
} // namespace bm::fakes
