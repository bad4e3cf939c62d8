// One writer per document: the window and the batch program hold a document's lock from its
// opening to after its save, and a run that finds it held by another saves nothing.

#include "batch/text.hpp"
#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"
#include "run/messages.hpp"
#include "window/design.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace bm::fakes {
namespace {

using ::testing::ElementsAre;

const std::u16string Doc = u"C:\\D\\F.iam";

// ---- the window ----

struct WindowLockCase {
    std::string name;
    // Another run holds the document's lock when the window opens it.
    bool inUseAtOpen;
    // That other run lets go at the first ReplaceTarget call, before the save.
    bool freedBeforeSetAndClose;
    // No lock can be had for the document, which is different from one held by another run.
    bool unlockable;
    bool saves;
};

class WindowLock : public ::testing::TestWithParam<WindowLockCase> {};

// Drops the three calls that make up a save and keeps the rest in order, which gives the call list
// expected of a run that may not save.
std::vector<std::string> withoutSave(std::vector<std::string> calls) {
    std::vector<std::string> out;
    for (auto& c : calls)
        if (c != "server.SaveSet" && c != "saveset.AddDocument(obj,str&)" &&
            c != "saveset.PerformSave()")
            out.push_back(std::move(c));
    return out;
}

TEST_P(WindowLock, IsTakenAtOpenHeldThroughTheSaveAndAnotherRunsLockPreventsTheSave) {
    const auto& c = GetParam();
    // A run with a free lock, whose calls are the measure for the run under test.
    Session baseline(Doc);
    baseline.tk.click(window::SetButton);
    baseline.run();

    Session s(Doc);
    if (c.inUseAtOpen) s.locks.inUse.insert(Doc);
    if (c.unlockable) s.locks.unlockable.insert(Doc);
    // Stays -1 if PerformSave is not reached.
    int heldAtSave = -1;
    // Used as a hook and not to inject failures: the double calls it as a call is recorded, before
    // the member's handler runs. So held is read just ahead of the save, and asked just ahead of
    // the opening.
    s.au.failWhen = [&](const Call& call) {
        // The other run lets go while the window is open.
        if (call.member == "ReplaceTarget" && c.freedBeforeSetAndClose) s.locks.inUse.clear();
        if (call.member == "PerformSave") heldAtSave = s.locks.held;
        if (call.member == "OpenDocument") {
            EXPECT_FALSE(s.locks.asked.empty());
        }
        // True would make the recorded call fail.
        return false;
    };
    s.tk.click(window::SetButton);
    EXPECT_EQ(s.run(), 0);

    EXPECT_EQ(s.locks.asked.front(), Doc);
    EXPECT_EQ(s.locks.held, 0) << "the lock outlived the run";
    if (c.saves) {
        EXPECT_EQ(s.au.saves, 1);
        EXPECT_EQ(s.au.calls(), baseline.au.calls());
        EXPECT_TRUE(s.tk.messages.empty());
        // Where no lock can be had, the save goes ahead with none held, so 0 is expected;
        // otherwise this run must hold exactly one.
        EXPECT_EQ(heldAtSave, c.unlockable ? 0 : 1);
    } else {
        EXPECT_EQ(s.au.saves, 0);
        EXPECT_TRUE(s.au.addedPaths.empty());
        // Everything else as always: the re-pointing, the hand-off, the closing.
        EXPECT_EQ(s.au.calls(), withoutSave(baseline.au.calls()));
        EXPECT_THAT(s.messageTexts(),
                    ElementsAre(run::message::saveFailed(run::message::DocumentInUse)));
        EXPECT_EQ(s.au.cadOpened.size(), 1u);
    }
}

// In FreedBeforeSetAndClose the lock is in use at the opening, freed at ReplaceTarget and held
// once at PerformSave, so a refusal at the opening must not be final: the run has to ask again
// before it saves.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowLock,
    ::testing::Values(WindowLockCase{"Free", false, false, false, true},
                      WindowLockCase{"HeldByAnotherRunThroughout", true, false, false, false},
                      WindowLockCase{"FreedBeforeSetAndClose", true, true, false, true},
                      WindowLockCase{"NoLockCanBeHadStillSaves", false, false, true, true}),
    CaseName());

TEST(WindowLock, ClosingFromTheTitleBarLetsTheLockGo) {
    Session s(Doc);
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(s.locks.taken, 1);
    EXPECT_EQ(s.locks.held, 0);
    EXPECT_EQ(s.au.saves, 0);
}

// ---- the batch program ----

void vault(FakeVault& v) {
    // Under C:\V, a.iam and b.iam each have one reference below C:\Old, and c.ipt has none. The
    // target C:\New\p.ipt exists but lies outside the folder that the runs are given.
    v.document(u"C:\\V\\a.iam", {u"C:\\Old\\p.ipt"})
        .document(u"C:\\V\\b.iam", {u"C:\\Old\\p.ipt", u"C:\\V\\c.ipt"})
        .document(u"C:\\V\\c.ipt", {})
        .document(u"C:\\New\\p.ipt", {});
}

// The parameter is the number given to --jobs; the outcome must be the same for one job and for
// three.
class BatchLock : public ::testing::TestWithParam<int> {};

TEST_P(BatchLock, EverySavedDocumentWasLockedFromItsOpeningToItsSave) {
    BatchSession s;
    vault(s.vault);
    const auto jobs = u16(std::to_string(GetParam()));
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"--jobs", jobs, u"C:\\V"}), 0);
    // Two saves, for a.iam and b.iam, but three openings under a lock: c.ipt has nothing to
    // change, which is not known before it is opened.
    EXPECT_EQ(s.vault.saves.size(), 2u);
    EXPECT_EQ(s.vault.savesWithoutLock, 0);
    EXPECT_EQ(s.vault.opensWhileLocked, 3);
    EXPECT_EQ(s.vault.heldNow, 0);
}

TEST_P(BatchLock, ADocumentInUseByAnotherRunIsSaveFailedAndLeftAsItWas) {
    BatchSession s;
    vault(s.vault);
    // Held under another name of the same file: the lock goes by the file.
    s.vault.link(u"C:\\Elsewhere\\b-link.iam", u"C:\\V\\b.iam");
    s.vault.inUse.insert(u"C:\\Elsewhere\\b-link.iam");
    const auto jobs = u16(std::to_string(GetParam()));
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"--jobs", jobs, u"C:\\V"}), 1);
    const auto rows = s.rows();
    ASSERT_EQ(rows.size(), 3u);
    // The fifth field is the outcome, after the document, a number, the old path and the new path;
    // a message follows it.
    EXPECT_EQ(rows[0][4], "changed");
    EXPECT_EQ(rows[1], (std::vector<std::string>{"C:\\V\\b.iam", "1", "C:\\Old\\p.ipt",
                                                 "C:\\New\\p.ipt", "save-failed",
                                                 batch::toUtf8(run::message::DocumentInUse)}));
    EXPECT_EQ(rows[2][4], "unchanged");
    EXPECT_EQ(s.vault.refsOf(u"C:\\V\\b.iam"),
              (std::vector<std::u16string>{u"C:\\Old\\p.ipt", u"C:\\V\\c.ipt"}));
    // One refused document does not stop the others: a.iam is saved once, and b.iam does not
    // appear at all.
    EXPECT_EQ(s.vault.saves, (std::map<std::u16string, int>{{u"C:\\V\\a.iam", 1}}));
    EXPECT_THAT(s.con.stderrText(), ::testing::HasSubstr("1 save-failed"));
}

INSTANTIATE_TEST_SUITE_P(Jobs, BatchLock, ::testing::Values(1, 3));

TEST(BatchLock, RunsThatSaveNothingTakeNoLock) {
    for (const std::vector<std::u16string>& args :
         {std::vector<std::u16string>{u"list", u"C:\\V"},
          std::vector<std::u16string>{u"repoint", u"--dry-run", u"--replace", u"C:\\Old=C:\\New",
                                      u"C:\\V"}}) {
        BatchSession s;
        vault(s.vault);
        // Put in use so that a run that did ask for the lock would show it in its output.
        s.vault.inUse.insert(u"C:\\V\\a.iam");
        s.run(args);
        EXPECT_TRUE(s.vault.locked.empty());
        EXPECT_EQ(s.con.stdoutText().find("in use"), std::string::npos);
    }
}

} // namespace
} // namespace bm::fakes
