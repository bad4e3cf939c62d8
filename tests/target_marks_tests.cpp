// The marks of missing targets: checked once the window is shown, answered through the pump,
// following what is typed, and harmless when the answers come too late.

#include "doubles/session.hpp"
#include "run/messages.hpp"
#include "window/design.hpp"
#include "window/target_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace bm::fakes {
namespace {

using namespace bm::window;
using filecheck::Answer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The references of rows 1 to 3, in that order. SampleSession lists only the first as an existing
// file at this place.
const std::vector<std::u16string> Sample = {u"C:\\Frame\\Plate.ipt", u"C:\\Frame\\Bracket.ipt",
                                            u"C:\\Frame\\Hardware\\Bolt.ipt"};

// How a control is drawn: as designed, in the alert colour, or in the caution colour.
enum class Drawn { Plain, Alert, Caution };

// The alert flag is looked at first, so a control with both flags set counts as Alert.
Drawn drawn(const FakeControl& c) {
    return c.isAlert ? Drawn::Alert : c.isCaution ? Drawn::Caution : Drawn::Plain;
}

// Lets a failed comparison print the word instead of raw bytes. It has to stay in the namespace of
// Drawn, where GoogleTest's printer finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, Drawn d) {
    return out << (d == Drawn::Plain ? "plain" : d == Drawn::Alert ? "alert" : "caution");
}

// What one row shows: the drawing of its number and of a box, and the note on that box.
struct Marked {
    Drawn number, box;
    std::u16string note;
};

// Reads the number and the original box of a row, counted from 1. The new box isn't included and
// has to be checked apart.
Marked originalMarks(FakeWindow& w, std::int16_t row) {
    return {drawn(w.get(NumLabel, row)), drawn(w.get(OrgFileBox, row)),
            w.get(OrgFileBox, row).noteText};
}

// Three references of which row 1 exists, while rows 2 and 3 are missing because their files lie
// under Moved. Typing a path from Moved is therefore how the tests fix a row.
struct SampleSession : Session {
    SampleSession() : Session(u"C:\\Frame\\Frame.iam", Sample) {
        fs.files = {u"C:\\Frame\\Plate.ipt", u"C:\\Frame\\Moved\\Bracket.ipt",
                    u"C:\\Frame\\Moved\\Bolt.ipt"};
    }
    // Only queues a step: the open checks are answered when run() gets to it, in its place among
    // the typing and clicks scripted before and after.
    void answer() {
        tk.then([this](FakeWindow&) { fs.answerAll(); });
    }
};

TEST(TargetMarks, ChecksStartOnlyOnceTheWindowIsShown) {
    SampleSession s;
    // A start value that the expected 0 can't be confused with: if "show" were never seen, 99
    // would remain and fail the test.
    std::size_t askedAtShow = 99;
    // The failure hook serves as a probe here. It notes the number of requests at "show" and
    // returns false, so no operation fails.
    s.tk.failWhen = [&](const std::string& op, std::u16string_view, std::int16_t) {
        if (op == "show") askedAtShow = s.fs.requests.size();
        return false;
    };
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(askedAtShow, 0u);
    // One check per row: each new target still holds its original and shares its answer.
    ASSERT_EQ(s.fs.requests.size(), 3u);
    // The paths must come in row order and with no delay, unlike a typed text, which waits for
    // TypingPause.
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(s.fs.requests[k].path, Sample[k]);
        EXPECT_EQ(s.fs.requests[k].after.count(), 0);
    }
}

struct AnswerCase {
    const char* name;
    Answer answer;
    Marked want;
};

class MarksOfTheAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Gives row 2 one chosen answer, whatever the fake file system lists, and compares its number and
// both boxes with the case. The new box still holds the original's text, so it takes the same mark
// and the same note.
TEST_P(MarksOfTheAnswer, DrawTheNumberAndBothBoxes) {
    SampleSession s;
    const AnswerCase& c = GetParam();
    s.tk.then([&](FakeWindow& w) {
        // The assertion leaves only this step when it fails; the session still goes on to close
        // the window.
        ASSERT_TRUE(s.fs.answer(Sample[1], c.answer));
        const Marked got = originalMarks(w, 2);
        EXPECT_EQ(got.number, c.want.number);
        EXPECT_EQ(got.box, c.want.box);
        EXPECT_EQ(got.note, c.want.note);
        EXPECT_EQ(drawn(w.get(NewFileBox, 2)), c.want.box);
        EXPECT_EQ(w.get(NewFileBox, 2).noteText, c.want.note);
        // Nothing else: the text, the caret and the other rows stay.
        EXPECT_EQ(w.get(OrgFileBox, 2).value, Sample[1]);
        EXPECT_EQ(drawn(w.get(NumLabel, 1)), Drawn::Plain);
        EXPECT_EQ(w.get(OrgFileBox, 3).noteText, u"");
    });
    s.tk.closeWindow();
    s.run();
    // The checks above run inside the pump, so this also makes sure that no handler failed while
    // the answer was being drawn.
    EXPECT_EQ(s.tk.handlerFailures, 0);
}

// CantTell and Unreachable are both drawn in caution and differ only by their note. Exists takes
// the plain drawing and an empty note.
INSTANTIATE_TEST_SUITE_P(
    Answers, MarksOfTheAnswer,
    ::testing::Values(
        AnswerCase{"Missing", Answer::Missing, {Drawn::Alert, Drawn::Alert, u"File not found"}},
        AnswerCase{"CantTell",
                   Answer::CantTell,
                   {Drawn::Caution, Drawn::Caution, u"File can't be checked"}},
        AnswerCase{"Unreachable",
                   Answer::Unreachable,
                   {Drawn::Caution, Drawn::Caution, u"Location can't be reached"}},
        AnswerCase{"Exists", Answer::Exists, {Drawn::Plain, Drawn::Plain, u""}}),
    CaseName());

// The same marks, but with the answers taken from the fake's file lists instead of being given by
// hand.
TEST(TargetMarks, TheSampleMarksRowsTwoAndThreeAndNotRowOne) {
    SampleSession s;
    s.answer();
    s.tk.then([](FakeWindow& w) {
        EXPECT_EQ(originalMarks(w, 1).box, Drawn::Plain);
        EXPECT_EQ(originalMarks(w, 2).box, Drawn::Alert);
        EXPECT_EQ(originalMarks(w, 3).number, Drawn::Alert);
    });
    s.tk.closeWindow();
    s.run();
    EXPECT_THAT(s.tk.messages, IsEmpty());
}

// The state of a row: its number goes with the new target, the original box with the original.
struct RowStateCase {
    const char* name;
    std::u16string original;           // row 2's reference
    // Empty when the new box is left holding the original.
    std::vector<std::u16string> typed; // into its new box, each answered in turn
    Drawn number, originalBox, newBox;
    std::u16string newNote;
};

class RowStates : public ::testing::TestWithParam<RowStateCase> {};

// Answers the original first, then types and answers the texts one by one, and checks only the
// state at the end. Row 1 exists in each case and must stay plain, which shows that row 2's
// changes don't spill over.
TEST_P(RowStates, NumberFollowsTheNewTargetAndTheOriginalBoxTheOriginal) {
    const RowStateCase& c = GetParam();
    Session s(u"C:\\Frame\\Frame.iam", {u"C:\\Frame\\Plate.ipt", c.original});
    // Together with the two sets below, this decides the answers: a path on none of the three
    // lists is missing, as Bracket is.
    s.fs.files = {u"C:\\Frame\\Plate.ipt", u"C:\\Frame\\Moved\\Bracket.ipt"};
    s.fs.unreachable = {u"\\\\Gone\\Share\\Bracket.ipt"};
    s.fs.uncertain = {u"C:\\Locked\\Bracket.ipt"};
    s.tk.then([&](FakeWindow&) { s.fs.answerAll(); });
    // Each text gets its own answering step before the next is typed. Without it, a later text
    // would replace the check of the earlier one, and the intermediate state would not occur.
    for (const auto& text : c.typed) {
        s.tk.type(NewFileBox, 2, text);
        s.tk.then([&](FakeWindow&) { s.fs.answerAll(); });
    }
    s.tk.then([&](FakeWindow& w) {
        EXPECT_EQ(drawn(w.get(NumLabel, 2)), c.number);
        EXPECT_EQ(drawn(w.get(OrgFileBox, 2)), c.originalBox);
        EXPECT_EQ(drawn(w.get(NewFileBox, 2)), c.newBox);
        EXPECT_EQ(w.get(NewFileBox, 2).noteText, c.newNote);
        EXPECT_EQ(drawn(w.get(NumLabel, 1)), Drawn::Plain);
    });
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(s.tk.handlerFailures, 0);
}

// Row 2's missing original; the same file name does exist under Moved.
const std::u16string Bracket = u"C:\\Frame\\Bracket.ipt";
// In FixedOnAnUnreachableShare the original stays missing, so its box keeps the alert, while the
// number and the new box turn to caution for the typed path. In TypedBackToTheMissingOriginal the
// row first becomes plain and must then take up the alert of the original again.
INSTANTIATE_TEST_SUITE_P(
    States, RowStates,
    ::testing::Values(
        RowStateCase{
            "Missing", Bracket, {}, Drawn::Alert, Drawn::Alert, Drawn::Alert, u"File not found"},
        RowStateCase{"Unreachable",
                     u"\\\\Gone\\Share\\Bracket.ipt",
                     {},
                     Drawn::Caution,
                     Drawn::Caution,
                     Drawn::Caution,
                     u"Location can't be reached"},
        RowStateCase{"CantTell",
                     u"C:\\Locked\\Bracket.ipt",
                     {},
                     Drawn::Caution,
                     Drawn::Caution,
                     Drawn::Caution,
                     u"File can't be checked"},
        RowStateCase{"Fixed",
                     Bracket,
                     {u"C:\\Frame\\Moved\\Bracket.ipt"},
                     Drawn::Plain,
                     Drawn::Alert,
                     Drawn::Plain,
                     u""},
        RowStateCase{"FixedOnAnUnreachableShare",
                     Bracket,
                     {u"\\\\Gone\\Share\\Bracket.ipt"},
                     Drawn::Caution,
                     Drawn::Alert,
                     Drawn::Caution,
                     u"Location can't be reached"},
        RowStateCase{"TypedBackToMissing",
                     Bracket,
                     {u"C:\\Frame\\Moved\\Bracket.ipt", u"C:\\Frame\\Nowhere.ipt"},
                     Drawn::Alert,
                     Drawn::Alert,
                     Drawn::Alert,
                     u"File not found"},
        RowStateCase{"TypedBackToTheMissingOriginal",
                     Bracket,
                     {u"C:\\Frame\\Moved\\Bracket.ipt", Bracket},
                     Drawn::Alert,
                     Drawn::Alert,
                     Drawn::Alert,
                     u"File not found"},
        RowStateCase{"AnUnreachableOriginalFixed",
                     u"\\\\Gone\\Share\\Bracket.ipt",
                     {u"C:\\Frame\\Moved\\Bracket.ipt"},
                     Drawn::Plain,
                     Drawn::Caution,
                     Drawn::Plain,
                     u""}),
    CaseName());

// What is left to fix: the status line counts the rows' new targets.
TEST(LeftToFix, TheTextCountsMissingAndUnreachableApart) {
    // The arguments are the missing, the unreachable and the total. With none missing, the
    // unreachable count takes the front place; with neither, the text is empty.
    EXPECT_EQ(run::message::leftToFix(2, 1, 60),
              u"2 of 60 targets missing, 1 unreachable \u2014 F8: next");
    EXPECT_EQ(run::message::leftToFix(12, 0, 60), u"12 of 60 targets missing \u2014 F8: next");
    EXPECT_EQ(run::message::leftToFix(0, 3, 60), u"3 of 60 targets unreachable \u2014 F8: next");
    // "target" is singular because the total is 1. A count of 1 isn't enough: 1 of 3 still reads
    // "targets".
    EXPECT_EQ(run::message::leftToFix(1, 0, 1), u"1 of 1 target missing \u2014 F8: next");
    EXPECT_EQ(run::message::leftToFix(0, 0, 60), u"");
}

// Follows the count through four steps: rows 2 and 3 missing, then only row 3, then row 3 with row
// 1 unreachable, then nothing left.
TEST(LeftToFix, TheStatusLineFollowsTypingAndGoesWhenNothingIsLeft) {
    SampleSession s;
    s.fs.unreachable = {u"\\\\Gone\\Share\\Plate.ipt"};
    s.tk.then([&](FakeWindow& w) {
        EXPECT_EQ(w.statusText, u""); // nothing is known before the answers
        s.fs.answerAll();
        EXPECT_EQ(w.statusText, u"2 of 3 targets missing \u2014 F8: next");
    });
    s.tk.type(NewFileBox, 2, u"C:\\Frame\\Moved\\Bracket.ipt");
    s.tk.then([&](FakeWindow& w) {
        // Until the typed text is answered, the row counts as it was.
        EXPECT_EQ(w.statusText, u"2 of 3 targets missing \u2014 F8: next");
        s.fs.answerAll();
        EXPECT_EQ(w.statusText, u"1 of 3 targets missing \u2014 F8: next");
    });
    // Row 1 was fine until now. Pointing it at the unreachable share adds the second count, while
    // row 3 remains the one missing target.
    s.tk.type(NewFileBox, 1, u"\\\\Gone\\Share\\Plate.ipt");
    s.tk.then([&](FakeWindow& w) {
        s.fs.answerAll();
        EXPECT_EQ(w.statusText, u"1 of 3 targets missing, 1 unreachable \u2014 F8: next");
    });
    // Row 1 returns to its original, which is known to exist, and row 3 gets its moved file, so
    // both counts fall to zero and the text is cleared.
    s.tk.type(NewFileBox, 1, u"C:\\Frame\\Plate.ipt");
    s.tk.type(NewFileBox, 3, u"C:\\Frame\\Moved\\Bolt.ipt");
    s.tk.then([&](FakeWindow& w) {
        s.fs.answerAll();
        EXPECT_EQ(w.statusText, u"");
    });
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(s.tk.handlerFailures, 0);
}

// An empty text isn't enough here: with all three originals present, the status operation must not
// be called at all.
TEST(LeftToFix, WithNothingMissingNoStatusIsEverSet) {
    SampleSession s;
    s.fs.files.insert(Sample.begin(), Sample.end());
    bool set = false;
    s.tk.failWhen = [&](const std::string& op, std::u16string_view, std::int16_t) {
        // Once true, the flag stays true, so one call anywhere in the run is caught.
        set = set || op == "setStatus";
        return false;
    };
    s.answer();
    s.tk.closeWindow();
    s.run();
    EXPECT_FALSE(set);
}

// The mark on row 2 is checked after the failure, so a status line that can't be shown must not
// stop the rows from being drawn.
TEST(LeftToFix, AStatusLineThatCantBeShownFailsNothing) {
    SampleSession s;
    s.tk.failWhen = [](const std::string& op, std::u16string_view, std::int16_t) {
        return op == "setStatus";
    };
    s.answer();
    s.tk.then([](FakeWindow& w) { EXPECT_EQ(drawn(w.get(NumLabel, 2)), Drawn::Alert); });
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(s.tk.handlerFailures, 0);
}

// Takes the typed text through a missing path, a fixed one and a return to the original, and
// watches which checks are open at each point.
TEST(TargetMarks, FollowTheTypedTextWithOneCheckAfterThePause) {
    SampleSession s;
    s.answer();
    // Two changes with no answering step between them, so the first check is still open when the
    // second text arrives.
    s.tk.type(NewFileBox, 1, u"C:\\Frame\\Pl");
    s.tk.type(NewFileBox, 1, u"C:\\Frame\\Plate.ip");
    s.tk.then([&](FakeWindow& w) {
        // Each keystroke replaced the check before it: only the last text is asked about.
        EXPECT_THAT(s.fs.openPaths(), ElementsAre(u"C:\\Frame\\Plate.ip"));
        EXPECT_EQ(s.fs.requests.back().after, TargetChecks::TypingPause);
        s.fs.answerAll();
        EXPECT_TRUE(w.get(NewFileBox, 1).isAlert);
        EXPECT_EQ(w.get(NewFileBox, 1).noteText, u"File not found");
        EXPECT_FALSE(w.get(OrgFileBox, 1).isAlert); // the original is still there
    });
    // The new target exists, but the original doesn't: the two boxes of row 2 now have to differ.
    s.tk.type(NewFileBox, 2, u"C:\\Frame\\Moved\\Bracket.ipt");
    s.tk.then([&](FakeWindow& w) {
        s.fs.answerAll();
        EXPECT_FALSE(w.get(NewFileBox, 2).isAlert);
        EXPECT_EQ(w.get(NewFileBox, 2).noteText, u"");
        EXPECT_TRUE(w.get(OrgFileBox, 2).isAlert);
    });
    // Typed back to the original: its answer holds, with no new check.
    s.tk.type(NewFileBox, 1, u"C:\\Frame\\Plate.ipt");
    s.tk.then([&](FakeWindow& w) {
        EXPECT_THAT(s.fs.openPaths(), IsEmpty());
        EXPECT_FALSE(w.get(NewFileBox, 1).isAlert);
    });
    s.tk.closeWindow();
    s.run();
    // The window was closed without the Set button, so none of the typed texts may have reached a
    // reference.
    EXPECT_THAT(s.au.replaced, IsEmpty());
}

// An answer counts only while the box still holds the text that was asked about. The typed path is
// missing, so without that comparison the box, which by now holds an existing file, would turn to
// alert.
TEST(TargetMarks, AnAnswerForATextTheBoxNoLongerHoldsMarksNothing) {
    SampleSession s;
    s.answer();
    s.tk.type(NewFileBox, 1, u"C:\\Nowhere.ipt");
    s.tk.then([&](FakeWindow& w) {
        // The box changes behind the check's back, raising no change: the answer is stale.
        w.get(NewFileBox, 1).value = u"C:\\Frame\\Plate.ipt";
        s.fs.answerAll();
        EXPECT_FALSE(w.get(NewFileBox, 1).isAlert);
    });
    s.tk.closeWindow();
    s.run();
}

// A file chosen through the picker is a finished path, so its check has no delay, unlike one for
// typed text.
TEST(TargetMarks, APickedFileIsCheckedAtOnce) {
    SampleSession s;
    s.au.pickers[u"UserAccounts.CommonDialog"] = PickerScript{u"C:\\Frame\\Typo.ipt", {}, {}};
    s.tk.click(BrowseButton, 2);
    s.tk.then([&](FakeWindow& w) {
        // The three row checks haven't been answered yet and are open as well, so the test looks
        // for the picked path among them.
        ASSERT_THAT(s.fs.openPaths(), ::testing::Contains(u"C:\\Frame\\Typo.ipt"));
        EXPECT_EQ(s.fs.requests.back().after.count(), 0);
        s.fs.answerAll();
        EXPECT_TRUE(w.get(NewFileBox, 2).isAlert);
    });
    s.tk.closeWindow();
    s.run();
}

// The window closes and the answers arrive within the same step, while the run is still on. They
// must cause neither a failure nor a message.
TEST(TargetMarks, AnswersAfterTheWindowClosedAreIgnored) {
    SampleSession s;
    s.tk.then([&](FakeWindow& w) {
        w.closeFromTitleBar();
        s.fs.answerAll(); // still on their way when the window went
    });
    s.run();
    EXPECT_EQ(s.tk.handlerFailures, 0);
    EXPECT_THAT(s.tk.messages, IsEmpty());
    // Row 2's original is missing, so a late answer that was still applied would show here as an
    // alert.
    EXPECT_FALSE(s.window().last(OrgFileBox, 2).isAlert);
    EXPECT_EQ(s.au.closes, 1);
}

// Here the answers come after run() has returned. That needs the sink taken back and the open
// checks cancelled by then.
TEST(TargetMarks, AnswersAfterTheRunEndedReachNoOne) {
    SampleSession s;
    s.tk.type(NewFileBox, 1, u"C:\\Nowhere.ipt");
    s.tk.closeWindow();
    s.run();
    // The form is gone: it left no sink behind and cancelled what it had asked.
    EXPECT_EQ(s.fs.sink(), nullptr);
    EXPECT_THAT(s.fs.openPaths(), IsEmpty());
    // The three row checks and the one for the typed text, none of which was answered.
    EXPECT_EQ(s.fs.cancelled.size(), 4u);
    EXPECT_NO_THROW(s.fs.answerAll());
}

// With both the alert and the note failing, the typed text still has to stay in its box and no
// handler may fail.
TEST(TargetMarks, ABoxThatCantBeMarkedFailsNothingElse) {
    SampleSession s;
    s.tk.failWhen = [](const std::string& op, std::u16string_view, std::int16_t) {
        return op == "setAlert" || op == "setNote";
    };
    s.answer();
    s.tk.type(NewFileBox, 1, u"C:\\Nowhere.ipt");
    s.answer();
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(s.tk.handlerFailures, 0);
    EXPECT_EQ(s.window().last(NewFileBox, 1).value, u"C:\\Nowhere.ipt");
}

// A long list: the checks are asked a slice at a time, the rows in view first and then outward,
// more as answers come back, in the order of the view as it is then.
struct LongSession : Session {
    // Makes n different paths numbered from 1, so a path tells which row it belongs to.
    static std::vector<std::u16string> parts(int n) {
        std::vector<std::u16string> out;
        for (int i = 1; i <= n; ++i)
            out.push_back(u"C:\\Parts\\P" + u16(std::to_string(i)) + u".ipt");
        return out;
    }
    explicit LongSession(int n = 1000) : Session(u"C:\\Frame\\Long.iam", parts(n)) {}
    // Rows count from 1 and the paths from 0, so row must be at least 1.
    std::u16string path(int row) const {
        return au.referencePaths[static_cast<std::size_t>(row - 1)];
    }
    // The row numbers of the checks asked, from the k-th on.
    std::vector<std::int32_t> askedRows(std::size_t from = 0) const {
        std::vector<std::int32_t> out;
        for (std::size_t k = from; k < fs.requests.size(); ++k)
            out.push_back(fs.requests[k].order.row);
        return out;
    }
};

// Sets the view before the first checks go out and compares the start of the batch with it.
TEST(TargetMarksOfALongList, TheRowsInViewAreAskedFirstAndASliceAtATime) {
    LongSession s;
    s.tk.failWhen = [&](const std::string& op, std::u16string_view, std::int16_t) {
        // The view has to be in place at "show", because the first slice is chosen by it once the
        // window is up. A later change would affect only the checks that follow.
        if (op == "show") s.tk.window->view = {500, 503};
        return false;
    };
    s.tk.closeWindow();
    s.run();
    ASSERT_EQ(s.fs.requests.size(), TargetChecks::Slice);
    const auto rows = s.askedRows();
    // The visible rows 500 to 503 come first, then the rows alternate outward, starting below:
    // 504, 499, 505, 498.
    EXPECT_EQ(std::vector<std::int32_t>(rows.begin(), rows.begin() + 8),
              (std::vector<std::int32_t>{500, 501, 502, 503, 504, 499, 505, 498}));
    EXPECT_EQ(s.fs.requests[0].path, s.path(500));
    EXPECT_FALSE(s.fs.requests[0].order.urgent);
    ASSERT_FALSE(s.fs.views.empty());
    EXPECT_EQ(s.fs.views.front(), (std::pair<std::int32_t, std::int32_t>{500, 503}));
}

TEST(TargetMarksOfALongList, EveryRowIsMarkedAsAnswersComeBack) {
    LongSession s;
    s.tk.then([&](FakeWindow& w) {
        // Each round answers what is open, which makes room for further checks. The limit on the
        // rounds ends the loop even if checks kept coming, and the test after it then fails.
        for (int round = 0; round < 1000 && !s.fs.openPaths().empty(); ++round) {
            // No more than a slice is ever waiting.
            ASSERT_LE(s.fs.openPaths().size(), TargetChecks::Slice);
            s.fs.answerAll();
        }
        EXPECT_TRUE(s.fs.openPaths().empty());
        for (std::int16_t row = 1; row <= 1000; ++row)
            ASSERT_TRUE(w.get(OrgFileBox, row).isAlert) << row;
    });
    s.tk.closeWindow();
    s.run();
    // One request per row: the two boxes of a row share an answer, and no row is asked twice.
    EXPECT_EQ(s.fs.requests.size(), 1000u);
}

// The first slice was asked for the view at the start and is already out. Scrolling can only
// change what is asked after it.
TEST(TargetMarksOfALongList, ScrollingChangesWhichRowsAreAskedNext) {
    LongSession s;
    s.tk.scroll(900, 903);
    s.tk.then([&](FakeWindow&) {
        EXPECT_EQ(s.fs.views.back(), (std::pair<std::int32_t, std::int32_t>{900, 903}));
        // Two answers free two places, and the new view fills them with rows 900 and 901. The
        // number of answers given here thus sets the length of the expected list.
        s.fs.answer(s.path(1), Answer::Exists);
        s.fs.answer(s.path(2), Answer::Exists);
        EXPECT_EQ(s.askedRows(TargetChecks::Slice), (std::vector<std::int32_t>{900, 901}));
    });
    s.tk.closeWindow();
    s.run();
}

// The typed check goes out although the first slice is still unanswered, so it doesn't wait for a
// free place. It is marked urgent but still has the typing pause.
TEST(TargetMarksOfALongList, ATypedTargetGoesAheadOfTheRows) {
    LongSession s;
    s.tk.type(NewFileBox, 999, u"C:\\Typo.ipt");
    s.tk.then([&](FakeWindow&) {
        const auto& typed = s.fs.requests.back();
        EXPECT_EQ(typed.path, u"C:\\Typo.ipt");
        EXPECT_TRUE(typed.order.urgent);
        EXPECT_EQ(typed.order.row, 999);
        EXPECT_EQ(typed.after, TargetChecks::TypingPause);
        // The reference typed points into the request list, which can grow as answers come back,
        // so it is read before this call.
        s.fs.answerAll();
    });
    // Row 999's own check comes in its turn and leaves the typed box's mark alone.
    s.tk.then([&](FakeWindow& w) {
        for (int round = 0; round < 1000 && !s.fs.openPaths().empty(); ++round)
            s.fs.answerAll();
        EXPECT_TRUE(w.get(NewFileBox, 999).isAlert);
        // One check for each of the 1000 originals and one for the typed text.
        EXPECT_EQ(s.fs.requests.size(), 1001u);
    });
    s.tk.closeWindow();
    s.run();
}

// Counts the open checks at the moment of the first re-point; they must be gone by then, not
// merely by the end of the run.
TEST(TargetMarksOfALongList, SetAndCloseCancelsEveryCheckBeforeItRepoints) {
    LongSession s(300);
    std::size_t openAtFirstReplace = 99;
    s.au.failWhen = [&](const Call& c) {
        // 99 means "not recorded yet", so only the first ReplaceTarget stores its count and the
        // later ones leave it alone.
        if (c.member == "ReplaceTarget" && openAtFirstReplace == 99)
            openAtFirstReplace = s.fs.openPaths().size();
        return false;
    };
    s.tk.click(SetButton);
    s.run();
    EXPECT_EQ(openAtFirstReplace, 0u);
    // The click comes before any answer, so the whole first slice is open and all of it has to be
    // cancelled.
    EXPECT_EQ(s.fs.cancelled.size(), TargetChecks::Slice);
    EXPECT_EQ(s.fs.requests.size(), TargetChecks::Slice); // nothing asked after the click
    EXPECT_EQ(s.au.replaced.size(), 300u);
}

} // namespace
} // namespace bm::fakes

namespace bm::fakes {
namespace {

using namespace bm::window;

// F8 and Shift+F8 over a long list: rows 5 and 90 missing, row 40 unreachable, row 60 can't be
// told and row 70 fixed; the focus goes round in row order and the row is brought into view.
TEST(NextToFix, F8AndShiftF8GoRoundTheRowsLeftToFixInOrder) {
    // Sets up the five special rows, walks forward four times and back four times, and compares
    // the rows visited. Row 60, which can't be told, and row 70, which is fixed, must not appear.
    LongSession s(100);
    s.fs.files.clear();
    for (int row = 1; row <= 100; ++row)
        if (row != 5 && row != 90 && row != 40 && row != 60 && row != 70)
            s.fs.files.insert(s.path(row));
    s.fs.unreachable = {s.path(40)};
    s.fs.uncertain = {s.path(60)};
    s.fs.files.insert(u"C:\\Moved\\P70.ipt");
    s.tk.then([&](FakeWindow&) { s.fs.answerAll(); });
    s.tk.type(NewFileBox, 70, u"C:\\Moved\\P70.ipt");
    s.tk.then([&](FakeWindow& w) {
        s.fs.answerAll();
        // Rows 5 and 90 are missing and row 40 is unreachable. Row 60 is in neither count, just as
        // F8 passes it by.
        EXPECT_EQ(w.statusText, u"2 of 100 targets missing, 1 unreachable \u2014 F8: next");
    });
    std::vector<std::int16_t> visited;
    // Runs after each key press. It expects the focus in a new-target box and its row inside the
    // view as it stands at that moment.
    auto record = [&](FakeWindow& w) {
        ASSERT_EQ(w.focused.first, NewFileBox);
        visited.push_back(w.focused.second);
        EXPECT_GE(w.focused.second, w.view.first);
        EXPECT_LE(w.focused.second, w.view.last);
    };
    for (int k = 0; k < 4; ++k)
        s.tk.pressF8().then(record);
    for (int k = 0; k < 4; ++k)
        s.tk.pressF8(true).then(record);
    s.tk.closeWindow();
    s.run();
    // Forward, the third step reaches 90 and the fourth wraps to 5. Backwards, it goes from 5
    // round to 90, then 40 and 5, and round to 90 again.
    EXPECT_EQ(visited, (std::vector<std::int16_t>{5, 40, 90, 5, 90, 40, 5, 90}));
    // Each move brought its row into view, and the checks heard of the view.
    EXPECT_FALSE(s.fs.views.empty());
}

// With no row left to fix, no control may receive the focus, so its name stays empty.
TEST(NextToFix, F8WithNothingLeftMovesNothing) {
    LongSession s(10);
    s.fs.files.insert(s.au.referencePaths.begin(), s.au.referencePaths.end());
    s.tk.then([&](FakeWindow&) { s.fs.answerAll(); });
    s.tk.pressF8();
    s.tk.then([](FakeWindow& w) { EXPECT_TRUE(w.focused.first.empty()); });
    s.tk.closeWindow();
    s.run();
}

// Rows 5, 40 and 90 are left to fix. The starting row needn't be one of them: from 6 forward comes
// 40, from 41 backwards comes 40, and from 99 forward the search wraps to 5.
TEST(NextToFix, TheOrderAsATable) {
    // From a row, from no row (0), and round both ends.
    struct Case {
        std::int16_t from;
        bool backwards;
        std::int16_t want;
    } cases[] = {{0, false, 5},  {0, true, 90}, {5, false, 40}, {6, false, 40}, {90, false, 5},
                 {99, false, 5}, {5, true, 90}, {40, true, 5},  {41, true, 40}, {1, true, 90}};
    LongSession s(100);
    s.fs.files.clear();
    for (int row = 1; row <= 100; ++row)
        if (row != 5 && row != 90 && row != 40) s.fs.files.insert(s.path(row));
    s.tk.then([&](FakeWindow&) { s.fs.answerAll(); });
    s.tk.then([&](FakeWindow& w) {
        for (const Case& c : cases) {
            // The starting row is passed in directly, so the focus left by the case before has no
            // influence and the table can be put in any order.
            w.sink.nextToFix(c.from, c.backwards);
            // The label printed on failure gives the starting row and the direction, such as "41
            // back", since all cases share this one check.
            EXPECT_EQ(w.focused.second, c.want) << c.from << (c.backwards ? " back" : "");
        }
    });
    s.tk.closeWindow();
    s.run();
}

} // namespace
} // namespace bm::fakes
