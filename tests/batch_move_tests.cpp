// move: the plan's refusals, a folder that holds documents, a renamed file and its users, a move
// to another volume, the rollback after a failure, the dry run, and undo of a move.

#include "doubles/batch_session.hpp"
#include "journal/journal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;
using Records = std::vector<std::vector<std::string>>;

// Frame stays where it is and Kit lies inside the folder that most tests move, so targets must be
// rewritten both in a document that stays and in one whose own path changes.
const std::u16string Frame = u"C:\\P\\Frame.iam";
const std::u16string Kit = u"C:\\P\\Hardware\\Kit.iam";
const std::u16string Other = u"C:\\P\\Other.iam";

// Frame uses a part inside Hardware and one outside; Kit, inside Hardware, uses both of its
// neighbours; Other uses only a look-alike folder's part.
void project(FakeVault& v) {
    // Kit writes Bolt's path in lower case with forward slashes, so comparing paths letter by
    // letter would miss this use. Hardware2 begins with the same text as Hardware, so a prefix
    // matched without its closing backslash would drag Other into the move. notes.txt is no
    // document and shows that the folder moves whole. Library is there to hold DEST.
    v.document(Frame, {u"C:\\P\\Hardware\\Bolt.ipt", u"C:\\P\\Plate.ipt"})
        .document(Kit, {u"c:/p/hardware/Bolt.ipt", u"C:\\P\\Hardware\\Nut.ipt"})
        .document(u"C:\\P\\Hardware\\Bolt.ipt", {})
        .document(u"C:\\P\\Hardware\\Nut.ipt", {})
        .document(u"C:\\P\\Plate.ipt", {})
        .document(Other, {u"C:\\P\\Hardware2\\x.ipt"})
        .document(u"C:\\P\\Hardware2\\x.ipt", {})
        .file(u"C:\\P\\Hardware\\notes.txt", "torque 25 Nm")
        .folder(u"C:\\P\\Library");
}

// The project's files and folders, without the journals and the reports.
std::map<std::u16string, std::string> projectDisk(const FakeVault& v) {
    auto d = v.disk();
    // A journal goes below C:\Users and a relative report path lands in C:\Work, so both trees may
    // change while the project hasn't. E: isn't filtered, so a copy left on the other volume still
    // shows.
    std::erase_if(d, [](const auto& e) {
        return e.first.starts_with(u"C:\\Users") || e.first.starts_with(u"C:\\Work") ||
               e.first == u"C:\\" || e.first == u"C:\\\\";
    });
    return d;
}

// The text must match the log exactly, argument types included: callers expect 0, which a misspelt
// name would give as well.
std::size_t replaceCalls(const BatchSession& s) {
    const auto calls = s.au.calls();
    return static_cast<std::size_t>(
        std::count(calls.begin(), calls.end(), "ref.ReplaceTarget(str)"));
}

std::vector<std::u16string> moveArgs(std::vector<std::u16string> extra = {}) {
    std::vector<std::u16string> a{u"move", u"--in", u"C:\\P"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

struct Refusal {
    std::string name;
    // Runs after project(), so it can spoil documents that are already there. It's empty where the
    // arguments alone cause the refusal.
    std::function<void(BatchSession&)> arrange;
    std::vector<std::u16string> args;
    // 2 where the arguments are refused, 1 where a document or a folder stops the plan. Rows are
    // compared for 1 alone.
    int exit;
    std::string message;
    // The report's rows (document, index, action), where the plan names a document.
    std::vector<std::vector<std::string>> rows;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class MoveRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(MoveRefusal, TouchesNothing) {
    const Refusal& c = GetParam();
    BatchSession s;
    project(s.vault);
    if (c.arrange) c.arrange(s);
    // Taken after arrange, so that what the case set up belongs to the state that must survive.
    const auto before = projectDisk(s.vault);
    EXPECT_EQ(s.run(c.args), c.exit) << s.con.stderrText();
    EXPECT_THAT(s.con.stderrText(), HasSubstr(c.message));
    EXPECT_EQ(projectDisk(s.vault), before);
    EXPECT_TRUE(s.vault.saves.empty());
    EXPECT_EQ(replaceCalls(s), 0u);
    EXPECT_EQ(s.vault.servers, s.vault.closes);
    EXPECT_EQ(s.vault.heldNow, 0);
    // No journal is left of a run that changed nothing.
    EXPECT_FALSE(journal::newest(s.vault, u"C:\\Users\\me\\AppData\\Local\\Brindlemark\\journal"));
    if (c.exit == 1) {
        Records got;
        // Document, index and action are compared. Kit shows up under its old path, since a
        // refused plan has moved nothing. FolderCannotBeSearched expects no rows, as its failure
        // belongs to no document.
        for (const auto& r : s.rows())
            got.push_back({r[0], r[1], r[4]});
        EXPECT_EQ(got, c.rows);
    }
}

// Library exists and holds no Hardware, so this DEST passes the checks that DestExists and
// DestFolderMissing fail on.
const std::u16string Dest = u"C:\\P\\Library\\Hardware";

// The first six cases are refused on their arguments; the last four get as far as the project's
// documents and folders. DestInsideSource spells the folder C:\p\HARDWARE, so the check must
// ignore case. ReadOnlyDocument has one row because Frame's second target lies outside Hardware;
// LockedDocument has two because both of Kit's targets move. Other uses nothing in Hardware, yet
// it stops the move when it doesn't open, since its references can't be known.
INSTANTIATE_TEST_SUITE_P(
    Plan, MoveRefusal,
    ::testing::Values(
        Refusal{"SourceMissing", {}, moveArgs({u"C:\\P\\Nothing", Dest}), 2, "does not exist", {}},
        Refusal{"DestExists",
                {},
                moveArgs({u"C:\\P\\Hardware", u"C:\\P\\Plate.ipt"}),
                2,
                "exists already",
                {}},
        Refusal{"DestInsideSource",
                {},
                moveArgs({u"C:\\P\\Hardware", u"C:\\p\\HARDWARE\\Sub"}),
                2,
                "lies inside SOURCE",
                {}},
        Refusal{"DestFolderMissing",
                {},
                moveArgs({u"C:\\P\\Hardware", u"C:\\P\\No\\Hardware"}),
                2,
                "that is to hold DEST",
                {}},
        Refusal{"ReportInsideSource",
                {},
                moveArgs({u"--report", u"C:\\P\\Hardware\\r.csv", u"C:\\P\\Hardware", Dest}),
                2,
                "lies inside SOURCE",
                {}},
        Refusal{"ReportIsADocument",
                {},
                moveArgs({u"--report", Frame, u"C:\\P\\Hardware", Dest}),
                2,
                "of this run",
                {}},
        Refusal{"ReadOnlyDocument",
                [](BatchSession& s) { s.vault.edit(Frame)->readOnly = true; },
                moveArgs({u"C:\\P\\Hardware", Dest}),
                1,
                "must change but can't be written: The document is read-only.",
                {{"C:\\P\\Frame.iam", "1", "save-failed"}}},
        Refusal{"LockedDocument",
                [](BatchSession& s) { s.vault.inUse.insert(Kit); },
                moveArgs({u"C:\\P\\Hardware", Dest}),
                1,
                "in use by another run",
                {{"C:\\P\\Hardware\\Kit.iam", "1", "save-failed"},
                 {"C:\\P\\Hardware\\Kit.iam", "2", "save-failed"}}},
        Refusal{"DocumentDoesNotOpen",
                [](BatchSession& s) { s.vault.unopenable.insert(Other); },
                moveArgs({u"C:\\P\\Hardware", Dest}),
                1,
                "did not open",
                {{"C:\\P\\Other.iam", "", "open-failed"}}},
        Refusal{"FolderCannotBeSearched",
                [](BatchSession& s) { s.vault.unreadableFolders.insert(u"C:\\P\\Hardware2"); },
                moveArgs({u"C:\\P\\Hardware", Dest}),
                1,
                "could not be searched",
                {}}),
    [](const auto& p) { return p.param.name; });

TEST(Move, AFolderMovesWithItsDocumentsAndEveryUseIsRepointed) {
    BatchSession s;
    project(s.vault);
    ASSERT_EQ(s.run(moveArgs({u"C:\\P\\Hardware", Dest})), 0) << s.con.stderrText();
    // Kit is listed under its new path, with the old target as the document spelled it. References
    // that didn't change, such as Frame's Plate, get no row, unlike in a repoint report.
    EXPECT_EQ(s.rows(),
              (Records{{"C:\\P\\Frame.iam", "1", "C:\\P\\Hardware\\Bolt.ipt",
                        "C:\\P\\Library\\Hardware\\Bolt.ipt", "changed", ""},
                       {"C:\\P\\Library\\Hardware\\Kit.iam", "1", "c:/p/hardware/Bolt.ipt",
                        "C:\\P\\Library\\Hardware\\Bolt.ipt", "changed", ""},
                       {"C:\\P\\Library\\Hardware\\Kit.iam", "2", "C:\\P\\Hardware\\Nut.ipt",
                        "C:\\P\\Library\\Hardware\\Nut.ipt", "changed", ""}}));
    EXPECT_EQ(
        s.vault.refsOf(Frame),
        (std::vector<std::u16string>{u"C:\\P\\Library\\Hardware\\Bolt.ipt", u"C:\\P\\Plate.ipt"}));
    EXPECT_EQ(s.vault.refsOf(u"C:\\P\\Library\\Hardware\\Kit.iam"),
              (std::vector<std::u16string>{u"C:\\P\\Library\\Hardware\\Bolt.ipt",
                                           u"C:\\P\\Library\\Hardware\\Nut.ipt"}));
    EXPECT_EQ(s.vault.find(Kit), nullptr);
    EXPECT_EQ(s.vault.find(u"C:\\P\\Library\\Hardware\\notes.txt")->bytes, "torque 25 Nm");
    EXPECT_EQ(s.vault.refsOf(Other), std::vector<std::u16string>{u"C:\\P\\Hardware2\\x.ipt"});
    EXPECT_EQ(s.vault.savesWithoutLock, 0);
    EXPECT_EQ(s.vault.heldNow, 0);
    EXPECT_EQ(s.vault.servers, s.vault.closes);
    EXPECT_THAT(s.con.stderrText(), HasSubstr("; journal \""));
}

TEST(Move, ADocumentFoundThroughALongFormPathMovesToItsPlaceInDest) {
    BatchSession s;
    project(s.vault);
    // Documents are found below \\?\C:\P while SOURCE is given in the plain form. Unless both are
    // brought to one form, Kit isn't recognised as lying in SOURCE. moveArgs isn't used because it
    // fixes --in to the plain form.
    ASSERT_EQ(s.run({u"move", u"--in", u"\\\\?\\C:\\P", u"C:\\P\\Hardware", Dest}), 0)
        << s.con.stderrText();
    EXPECT_EQ(s.vault.refsOf(u"C:\\P\\Library\\Hardware\\Kit.iam"),
              (std::vector<std::u16string>{u"C:\\P\\Library\\Hardware\\Bolt.ipt",
                                           u"C:\\P\\Library\\Hardware\\Nut.ipt"}));
    EXPECT_EQ(s.rows().size(), 3u);
}

TEST(Move, ARenamedFileIsRepointedInEachOfItsThreeUsers) {
    BatchSession s;
    const std::u16string Bolt = u"C:\\P\\Bolt.ipt";
    // The users name one file in three ways: a full path, a bare name in another case from a
    // document beside the file, and a long-form path. All three must be matched to C:\P\Bolt.ipt.
    s.vault.document(Bolt, {})
        .document(u"C:\\P\\A.iam", {Bolt})
        .document(u"C:\\P\\B.iam", {u"C:\\P\\Plate.ipt", u"bolt.IPT"})
        .document(u"C:\\P\\Sub\\C.iam", {u"\\\\?\\C:\\P\\Bolt.ipt"})
        .document(u"C:\\P\\Plate.ipt", {});
    ASSERT_EQ(s.run(moveArgs({Bolt, u"C:\\P\\Bolt M8.ipt"})), 0) << s.con.stderrText();
    // The old column keeps each document's own spelling, while the new one is the same full path
    // for all three, so a bare or long-form target becomes a plain absolute one.
    EXPECT_EQ(
        s.rows(),
        (Records{{"C:\\P\\A.iam", "1", "C:\\P\\Bolt.ipt", "C:\\P\\Bolt M8.ipt", "changed", ""},
                 {"C:\\P\\B.iam", "2", "bolt.IPT", "C:\\P\\Bolt M8.ipt", "changed", ""},
                 {"C:\\P\\Sub\\C.iam", "1", "\\\\?\\C:\\P\\Bolt.ipt", "C:\\P\\Bolt M8.ipt",
                  "changed", ""}}));
    // back() fits each user: B.iam has Plate first and the bolt second, the other two have a
    // single reference.
    for (const auto& d : {u"C:\\P\\A.iam", u"C:\\P\\B.iam", u"C:\\P\\Sub\\C.iam"})
        EXPECT_EQ(s.vault.refsOf(d).back(), u"C:\\P\\Bolt M8.ipt");
    EXPECT_EQ(s.vault.find(Bolt), nullptr);
    EXPECT_NE(s.vault.find(u"C:\\P\\Bolt M8.ipt"), nullptr);
}

TEST(Move, ToAnotherVolumeCopiesAndRemovesTheSourceOnlyAfterEverySave) {
    BatchSession s;
    project(s.vault);
    // E: gets a volume number of its own, so the folder isn't simply renamed: it is copied, the
    // documents are saved, and then the source is removed.
    s.vault.volumes[u"E:"] = 9;
    s.vault.folder(u"E:\\Lib");
    const auto before = projectDisk(s.vault);
    ASSERT_EQ(s.run(moveArgs({u"C:\\P\\Hardware", u"E:\\Lib\\Hardware"})), 0) << s.con.stderrText();
    EXPECT_EQ(s.vault.refsOf(u"E:\\Lib\\Hardware\\Kit.iam"),
              (std::vector<std::u16string>{u"E:\\Lib\\Hardware\\Bolt.ipt",
                                           u"E:\\Lib\\Hardware\\Nut.ipt"}));
    EXPECT_EQ(s.vault.refsOf(Frame).front(), u"E:\\Lib\\Hardware\\Bolt.ipt");
    EXPECT_EQ(s.vault.type(u"C:\\P\\Hardware"), files::Type::Missing);
    EXPECT_EQ(s.vault.find(u"E:\\Lib\\Hardware\\notes.txt")->bytes, "torque 25 Nm");
    // The source goes after the last save.
    const auto calls = s.au.calls();
    const auto lastSave = std::find(calls.rbegin(), calls.rend(), "saveset.PerformSave()");
    const auto firstRemove = std::find(calls.begin(), calls.end(), "files.remove(str)");
    // Without this check a removal that never happened would pass the comparison below, because
    // end() lies after every save.
    ASSERT_NE(firstRemove, calls.end());
    // Turns the reverse iterator into a forward index: with 10 calls and the last save at index 6,
    // the search from the back stops after 3 steps, and 10 - 3 - 1 = 6.
    EXPECT_LT(calls.rend() - lastSave - 1, firstRemove - calls.begin());

    // undo copies it back and removes the copy.
    ASSERT_EQ(s.run({u"undo", u"--last"}), 0) << s.con.stderrText();
    EXPECT_EQ(projectDisk(s.vault), before);
}

TEST(Move, AFailureAfterTheMoveRollsEverythingBack) {
    // Rollback has two forms to prove: moving the folder back on the same volume, and removing the
    // copy from another one while the source is still there.
    for (const bool otherVolume : {false, true}) {
        BatchSession s;
        project(s.vault);
        std::u16string dest = Dest;
        if (otherVolume) {
            s.vault.volumes[u"E:"] = 9;
            s.vault.folder(u"E:\\Lib");
            dest = u"E:\\Lib\\Hardware";
        }
        // The last document's new target is refused by the server, after Frame was saved.
        s.vault.refusedTargets[dest + u"\\Nut.ipt"] = u"Not a similar part.";
        const auto before = projectDisk(s.vault);
        EXPECT_EQ(s.run(moveArgs({u"--report", u"out.csv", u"C:\\P\\Hardware", dest})), 1);
        EXPECT_EQ(projectDisk(s.vault), before) << otherVolume;
        // saves is keyed by document: Frame was saved before Kit's target was refused, and Kit
        // wasn't saved at all.
        EXPECT_EQ(s.vault.saves.size(), 1u);
        const auto rows = BatchSession::records(s.vault.find(u"C:\\Work\\out.csv")->bytes);
        ASSERT_EQ(rows.size(), 4u);
        // Starts past the header. Frame's own row also reads rolled-back and carries the reason
        // from Kit, because one failure takes back the whole move.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][4], "rolled-back");
            EXPECT_THAT(rows[i][5], HasSubstr("Not a similar part."));
        }
        EXPECT_EQ(s.vault.servers, s.vault.closes);
        EXPECT_EQ(s.vault.heldNow, 0);
        EXPECT_THAT(s.con.stderrText(), HasSubstr("rolled back"));
        // Nothing is left to undo.
        EXPECT_FALSE(
            journal::newest(s.vault, u"C:\\Users\\me\\AppData\\Local\\Brindlemark\\journal"));
    }
}

TEST(Move, TheDryRunIsThePlanAlone) {
    BatchSession s;
    project(s.vault);
    const auto before = projectDisk(s.vault);
    ASSERT_EQ(s.run(moveArgs({u"--dry-run", u"C:\\P\\Hardware", Dest})), 0);
    ASSERT_EQ(s.rows().size(), 3u);
    for (const auto& r : s.rows())
        EXPECT_EQ(r[4], "would-change");
    EXPECT_EQ(replaceCalls(s), 0u);
    EXPECT_EQ(projectDisk(s.vault), before);
    // Compares the whole disk, including the C:\Users and C:\Work trees that projectDisk leaves
    // out, with that of a session that ran nothing. So the dry run may not leave a journal either.
    EXPECT_EQ(s.vault.disk(), [&] {
        BatchSession fresh;
        project(fresh.vault);
        return fresh.vault.disk();
    }());
}

TEST(Move, UndoPutsTheDocumentsBackAndMovesTheFolderBack) {
    for (const bool keep : {true, false}) {
        BatchSession s;
        project(s.vault);
        const auto before = projectDisk(s.vault);
        auto args = moveArgs({u"C:\\P\\Hardware", Dest});
        if (!keep) args.insert(args.begin() + 1, u"--no-journal");
        ASSERT_EQ(s.run(args), 0) << s.con.stderrText();
        // Proves that the move did something; otherwise the comparison after undo would hold
        // without any undo.
        ASSERT_NE(projectDisk(s.vault), before);
        if (!keep) {
            // The temporary journal that rollback needed is gone.
            EXPECT_EQ(s.run({u"undo", u"--last"}), 2);
            continue;
        }
        ASSERT_EQ(s.run({u"undo", u"--last"}), 0) << s.con.stderrText();
        EXPECT_EQ(projectDisk(s.vault), before);
        // Undoing once more finds everything in place: it succeeds and changes nothing.
        EXPECT_EQ(s.run({u"undo", u"--last"}), 0) << s.con.stdoutText();
        EXPECT_EQ(projectDisk(s.vault), before);
    }
}

} // namespace
} // namespace bm::fakes
