// Every outside call of a full session is made to fail in turn. Whatever fails, the run ends,
// closes down in order, shows exactly the messages that belong to that failure, and never saves
// after the user closed the window from its title bar.

#include "doubles/session.hpp"
#include "window/design.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using namespace bm::window;

enum class Ending { SetAndClose, TitleBar };

const std::vector<std::u16string> Refs = {u"C:\\P\\1.ipt", u"C:\\P\\2.ipt", u"C:\\P\\3.ipt"};

// Three references; the user edits row 1, picks a file for row 2, then ends the session.
void arrange(Session& s, Ending ending) {
    s.au.referencePaths = Refs;
    s.au.pickers[u"UserAccounts.CommonDialog"] = PickerScript{u"D:\\Picked\\2.ipt", {}, {}};
    s.au.nativePicker = PickerScript{u"D:\\Picked\\2.ipt", {}, {}};
    s.tk.type(NewFileBox, 1, u"D:\\Typed\\1.ipt");
    s.tk.click(BrowseButton, 2);
    if (ending == Ending::SetAndClose)
        s.tk.click(SetButton);
    else
        s.tk.closeWindow();
}

std::vector<std::string> baseline(Ending ending) {
    Session s(u"C:\\D\\F.iam");
    arrange(s, ending);
    s.run();
    return s.au.calls();
}

const std::vector<std::string> Gathering = {
    "create {C343ED84-A129-11D3-B799-0060B0F159EF}", // 0
    "server.OpenDocument(str&)",                     // 1
    "doc.ReferencedFiles",
    "list.Count", // 2-3: the count test
    "doc.ReferencedFiles",
    "list.Count", // 4-5: sizing the array
    "doc.ReferencedFiles",
    "list.Count", // 6-7: the gathering loop's bound
    "doc.ReferencedFiles",
    "list.Item(i4)",
    "ref.FilePath", // 8-10
    "doc.ReferencedFiles",
    "list.Item(i4)",
    "ref.FilePath", // 11-13
    "doc.ReferencedFiles",
    "list.Item(i4)",
    "ref.FilePath", // 14-16
    "doc.ReferencedFiles",
    "list.Count",                       // 17-18: the row builder
    "create UserAccounts.CommonDialog", // 19
    "picker.Filter=str",
    "picker.DialogTitle=str",
    "picker.Flags=i4",
    "picker.InitDir=str",
    "picker.ShowOpen()", // 20-24
    "picker.FileName",
    "picker.FileName", // 25-26
};
const std::vector<std::string> Committing = {
    "doc.ReferencedFiles",    "list.Item(i4)",
    "ref.ReplaceTarget(str)", // 27-29
    "doc.ReferencedFiles",    "list.Item(i4)",
    "ref.ReplaceTarget(str)", // 30-32
    "doc.ReferencedFiles",    "list.Item(i4)",
    "ref.ReplaceTarget(str)", // 33-35
    "server.SaveSet",         "saveset.AddDocument(obj,str&)",
    "server.SaveSet",
    "saveset.PerformSave()", // 36-39
};
const std::vector<std::string> Closing = {"attach Inventor.Application", "cad.Documents",
                                          "documents.Open(str&,bool)", "server.CloseServer()"};

std::vector<std::string> expectedBaseline(Ending ending) {
    auto v = Gathering;
    if (ending == Ending::SetAndClose) v.insert(v.end(), Committing.begin(), Committing.end());
    v.insert(v.end(), Closing.begin(), Closing.end());
    return v;
}

std::u16string injected(const std::string& call) {
    return u16("Injected failure of " + call);
}

std::u16string rowMessage(int k, const std::u16string& description) {
    return u"Error: File " + u16(std::to_string(k)) + u" has not been changed:\r\n" + description +
           u"\r\nFile might not be a similiar part.";
}

// The messages a run shows when the call at `position` of its baseline fails.
std::vector<std::u16string> expectedMessages(Ending ending, std::size_t position,
                                             const std::string& call) {
    const bool commits = ending == Ending::SetAndClose;
    const std::u16string emptyRefused = u"No new target was given: the path is empty.";
    if (position <= 1) return {u"Error opening document."};
    if (position <= 3) return {u"Error finding referenced files."};
    // Without the paths, row 3 (neither edited nor picked) is left empty, and the server refuses
    // an empty target when it is committed.
    if (position <= 7 || (position >= 14 && position <= 16))
        return commits ? std::vector{rowMessage(3, emptyRefused)} : std::vector<std::u16string>{};
    // The row builder can't read the count and builds nothing beyond the design's row.
    if (position == 17 || position == 18)
        return {u"Error: Only 1 of 3 referenced files could be listed.\r\nFiles 2 to 3 will not "
                u"be changed."};
    if (position <= 26) return {};
    if (!commits) return {};
    if (position <= 35)
        return {rowMessage(static_cast<int>((position - 27) / 3 + 1), injected(call))};
    if (position <= 39) return {u"Error saving document.\r\n" + injected(call)};
    return {};
}

struct SweepCase {
    Ending ending;
    std::size_t position;
    std::string call;
};

std::vector<SweepCase> sweepCases() {
    std::vector<SweepCase> out;
    for (Ending e : {Ending::SetAndClose, Ending::TitleBar}) {
        const auto calls = baseline(e);
        for (std::size_t p = 0; p < calls.size(); ++p)
            out.push_back({e, p, calls[p]});
    }
    return out;
}

TEST(FaultSweep, BaselineMakesTheExpectedCalls) {
    EXPECT_EQ(baseline(Ending::SetAndClose), expectedBaseline(Ending::SetAndClose));
    EXPECT_EQ(baseline(Ending::TitleBar), expectedBaseline(Ending::TitleBar));
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, RunEndsCleanlyWithExactlyTheMessagesOfThatFailure) {
    const auto& c = GetParam();
    Session s(u"C:\\D\\F.iam");
    arrange(s, c.ending);
    s.au.failPosition = c.position;
    EXPECT_EQ(s.run(), 0);

    // The failing call is the one the baseline made at that position.
    const auto calls = s.au.calls();
    ASSERT_GT(calls.size(), c.position);
    EXPECT_EQ(calls[c.position], c.call);

    EXPECT_EQ(s.messageTexts(), expectedMessages(c.ending, c.position, c.call));
    for (const auto& m : s.tk.messages)
        EXPECT_EQ(m.title, u"Brindlemark");

    // The closing sequence ran to its end: window unloaded, server closed once, released.
    EXPECT_TRUE(s.window().unloaded);
    EXPECT_FALSE(s.tk.ranOutOfScript);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "server.CloseServer()"), 1);
    EXPECT_EQ(calls.back(), "server.CloseServer()");
    EXPECT_TRUE(s.au.serverInstance.expired());
    const auto attach = std::find(calls.begin(), calls.end(), "attach Inventor.Application");
    ASSERT_NE(attach, calls.end());
    EXPECT_LE(s.au.cadOpened.size(), 1u);

    if (c.ending == Ending::TitleBar) {
        EXPECT_EQ(s.au.saves, 0);
        EXPECT_TRUE(s.au.replaced.empty());
        EXPECT_TRUE(s.au.addedPaths.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultSweep, ::testing::ValuesIn(sweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& p) {
                             std::string name =
                                 (p.param.ending == Ending::SetAndClose ? "Commit_" : "TitleBar_") +
                                 std::to_string(p.param.position) + "_";
                             for (char ch : p.param.call)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
} // namespace bm::fakes

// The batch program, the same way: every outside call of a repoint run (the file system, the
// report, the document server, the worker processes) is made to fail in turn. Whatever fails,
// the exit code says so, every server is closed, the report is whole for each document in it,
// and the documents on disk are as the report says: changed where it says so, untouched
// elsewhere.

#include "doubles/batch_session.hpp"
#include "journal/journal.hpp"

namespace bm::fakes {
namespace {

const std::u16string DocA = u"C:\\V\\a.iam";
const std::u16string DocB = u"C:\\V\\Sub\\b.iam";

void arrangeVault(BatchSession& s) {
    s.vault.document(DocA, {u"C:\\Old\\p.ipt", u"C:\\V\\here.ipt", u"C:\\Gone\\q.ipt"})
        .document(DocB, {u"C:\\Mapped\\m.ipt"})
        .document(u"C:\\V\\here.ipt", {})
        .document(u"C:\\New\\p.ipt", {})
        .document(u"D:\\M\\m.ipt", {})
        .document(u"C:\\Found\\q.ipt", {});
    s.vault.file(u"C:\\Work\\map.csv", "old,new\r\nC:\\Mapped\\m.ipt,D:\\M\\m.ipt\r\n");
}

std::vector<std::u16string> batchArgs(int jobs) {
    return {
        u"repoint",   u"--map",    u"map.csv", u"--replace", u"C:\\Old=C:\\New",        u"--search",
        u"C:\\Found", u"--report", u"out.csv", u"--jobs",    u16(std::to_string(jobs)), u"C:\\V"};
}

// The outside calls of a log, each with its path argument (empty when it has none).
struct Described {
    std::string call;
    std::u16string path;
};
std::vector<Described> described(const FakeAutomation& au) {
    std::vector<Described> out;
    for (const Call& c : au.log) {
        if (!c.isOutside()) continue;
        std::u16string path;
        for (const auto& a : c.args)
            if (const auto* text = std::get_if<std::u16string>(&a.value)) path = *text;
        out.push_back({c.describe(), path});
    }
    return out;
}

struct BatchBaseline {
    std::vector<std::string> calls;
    std::vector<Described> described;
    std::string report;
};

BatchBaseline batchBaseline(int jobs) {
    BatchSession s;
    arrangeVault(s);
    s.run(batchArgs(jobs));
    return {s.au.calls(), described(s.au), s.vault.find(u"C:\\Work\\out.csv")->bytes};
}

struct BatchSweepCase {
    int jobs;
    std::size_t position;
    std::string call;
};

std::vector<BatchSweepCase> batchSweepCases() {
    std::vector<BatchSweepCase> out;
    for (int jobs : {1, 2}) {
        const auto calls = batchBaseline(jobs).calls;
        for (std::size_t p = 0; p < calls.size(); ++p)
            out.push_back({jobs, p, calls[p]});
    }
    return out;
}

// The exit code that a failure of this call gives: before the report exists a file-system
// failure is a bad argument (the journal's folder and manifest are made before it), but for an
// identity that can't be had (names are compared instead); folders that can't be listed fail the
// run; a failed check of a target's existence makes it unknown, which fails the run; failures in
// closing down are skipped; a worker that is lost before it got a document is replaced (either 0
// or 1). The journal's copy of a document that can't be kept stops its save, and a line of the
// manifest that can't be written stops the run; a document that can't be read back after its
// save only loses its hash.
constexpr int ZeroOrOne = -1;
int expectedExit(const std::vector<Described>& baseline, std::size_t position) {
    const std::string& call = baseline[position].call;
    const auto created = std::find_if(baseline.begin(), baseline.end(), [](const Described& d) {
        return d.call == "files.create(str)" && d.path.ends_with(u"out.csv");
    });
    const auto at = baseline.begin() + static_cast<std::ptrdiff_t>(position);
    const bool beforeReport = at < created;
    const auto next = [&](std::ptrdiff_t k) -> std::string {
        const auto p = at + k;
        return p >= baseline.begin() && p < baseline.end() ? p->call : std::string();
    };
    if (call == "files.list(str)") return 1;
    if (call == "files.identity(str)") return 0;
    if (at == created) return 2;
    if (call.starts_with("files.") && beforeReport) return 2;
    if (call == "files.makeFolders(str)" || call == "files.create(str)" ||
        call == "files.write(str)")
        return 1;
    if (call == "files.read(str)" && next(1) == "files.create(str)") return 1;
    if (call == "files.close()") return next(-2) == "files.create(str)" ? 1 : 0;
    if (call == "files.type(str)") return 1;
    if (call.starts_with("files.")) return 0;
    if (call.starts_with("create ")) return 3;
    if (call == "server.CloseServer()" || call == "worker.closeInput()" || call == "worker.wait()")
        return 0;
    if (call == "worker.send()" || call == "worker.receive()") return ZeroOrOne;
    return 1;
}

TEST(BatchFaultSweep, BaselineRunsCleanly) {
    for (int jobs : {1, 2}) {
        BatchSession s;
        arrangeVault(s);
        EXPECT_EQ(s.run(batchArgs(jobs)), 0) << s.con.stderrText();
        EXPECT_EQ(s.vault.refsOf(DocA),
                  (std::vector<std::u16string>{u"C:\\New\\p.ipt", u"C:\\V\\here.ipt",
                                               u"C:\\Found\\q.ipt"}));
        EXPECT_EQ(s.vault.refsOf(DocB), std::vector<std::u16string>{u"D:\\M\\m.ipt"});
    }
}

class BatchFaultSweep : public ::testing::TestWithParam<BatchSweepCase> {};

TEST_P(BatchFaultSweep, TheRunSaysSoClosesDownAndLeavesNoDocumentOtherThanReported) {
    const auto& c = GetParam();
    const auto base = batchBaseline(c.jobs);
    BatchSession s;
    arrangeVault(s);
    const auto before = s.vault.snapshot();
    s.au.failPosition = c.position;
    const int code = s.run(batchArgs(c.jobs));

    const auto calls = s.au.calls();
    ASSERT_GT(calls.size(), c.position);
    EXPECT_EQ(calls[c.position], c.call);
    const int expected = expectedExit(base.described, c.position);
    if (expected == ZeroOrOne)
        EXPECT_TRUE(code == 0 || code == 1) << code << s.con.stderrText();
    else
        EXPECT_EQ(code, expected) << s.con.stderrText();
    // Every server that was made was closed (but the one whose closing failed).
    EXPECT_EQ(s.vault.servers - s.vault.closes, c.call == "server.CloseServer()" ? 1 : 0);

    const VaultFile* out = s.vault.find(u"C:\\Work\\out.csv");
    if (code == 2) {
        EXPECT_EQ(s.vault.snapshot(), before);
        EXPECT_EQ(s.vault.servers, 0);
        return;
    }
    ASSERT_NE(out, nullptr);
    // A run that says it went well did everything the run without a failure did.
    if (code == 0) {
        EXPECT_EQ(out->bytes, base.report);
    }
    const auto report = BatchSession::records(out->bytes);

    const bool reportFailed =
        s.con.stderrText().find("the report could not be written") != std::string::npos;
    std::map<std::u16string, std::vector<std::vector<std::string>>> byDocument;
    for (std::size_t i = 1; i < report.size(); ++i) {
        ASSERT_EQ(report[i].size(), 6u);
        byDocument[u16(report[i][0])].push_back(report[i]);
    }
    for (const auto& [doc, refs] : before) {
        if (doc != DocA && doc != DocB) continue;
        const auto now = s.vault.refsOf(doc);
        auto it = byDocument.find(doc);
        if (it == byDocument.end()) {
            // Not reported: not touched, unless the report itself failed.
            if (!reportFailed) {
                EXPECT_EQ(now, refs) << narrow(doc);
            }
            continue;
        }
        const auto& rows = it->second;
        if (rows.size() == 1 && rows[0][4] == "open-failed") {
            // A worker that ended on it may or may not have changed it; otherwise untouched.
            if (rows[0][5].find("worker process ended") == std::string::npos) {
                EXPECT_EQ(now, refs) << narrow(doc);
            }
            continue;
        }
        ASSERT_EQ(rows.size(), refs.size()) << narrow(doc);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k][1], std::to_string(k + 1));
            const bool changed = rows[k][4] == "changed";
            EXPECT_EQ(narrow(now[k]), changed ? rows[k][3] : narrow(refs[k]))
                << narrow(doc) << " row " << k + 1 << ": " << rows[k][4];
        }
    }

    // Whatever failed, the journal takes every document that the run saved back to where it
    // was. Only a record that the failure itself cost may keep one as the run left it, and
    // then the run or the undo says so.
    s.au.failPosition.reset();
    const bool journalLost =
        s.con.stderrText().find("the journal could not be written") != std::string::npos;
    const int undone = s.run({u"undo", u"--report", u"undo.csv", u"--last"});
    // A worker that ended before it reported on a document may have saved it: the report says
    // so, and its copy is in the journal's folder, but the record of its save was lost with it.
    const auto workerEndedOn = [&](const std::u16string& doc) {
        auto it = byDocument.find(doc);
        return it != byDocument.end() && it->second.size() == 1 &&
               it->second[0][5].find("worker process ended") != std::string::npos;
    };
    if (undone == 2) {
        // No journal that records anything: nothing was saved, or the first record was lost.
        for (const auto& [doc, refs] : before) {
            if (journalLost || workerEndedOn(doc)) continue;
            EXPECT_EQ(s.vault.refsOf(doc), refs) << narrow(doc) << s.con.stderrText();
        }
        return;
    }
    ASSERT_NE(s.vault.find(u"C:\\Work\\undo.csv"), nullptr);
    std::map<std::u16string, std::string> outcome;
    const auto undoReport = BatchSession::records(s.vault.find(u"C:\\Work\\undo.csv")->bytes);
    ASSERT_FALSE(undoReport.empty());
    EXPECT_EQ(undoReport[0], (std::vector<std::string>{"document", "action", "detail"}));
    for (std::size_t i = 1; i < undoReport.size(); ++i)
        outcome[u16(undoReport[i].at(0))] = undoReport[i].at(1);
    for (const auto& [doc, refs] : before) {
        if (s.vault.refsOf(doc) == refs) continue;
        const bool unrecorded = journalLost && !outcome.count(doc);
        const bool unhashed = c.call == "files.read(str)" && outcome[doc] == "changed-since";
        EXPECT_TRUE(unrecorded || unhashed || workerEndedOn(doc))
            << narrow(doc) << " stays changed after undo";
    }
    const bool allBack = std::all_of(outcome.begin(), outcome.end(), [](const auto& o) {
        return o.second == "restored" || o.second == "unchanged";
    });
    EXPECT_EQ(undone, allBack ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, BatchFaultSweep, ::testing::ValuesIn(batchSweepCases()),
                         [](const ::testing::TestParamInfo<BatchSweepCase>& p) {
                             std::string name = "Jobs" + std::to_string(p.param.jobs) + "_" +
                                                std::to_string(p.param.position) + "_";
                             for (char ch : p.param.call)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// undo, the same way: after a clean run, every outside call of its undo fails in turn. Each
// document then holds either all of what the run wrote or all of what it held before, never a
// part; no temporary file is left beside it; and a second undo finishes the work.
std::vector<std::size_t> undoPositions() {
    BatchSession s;
    arrangeVault(s);
    s.run(batchArgs(1));
    const std::size_t start = s.au.outsideCount();
    s.run({u"undo", u"--report", u"undo.csv", u"--last"});
    std::vector<std::size_t> out;
    for (std::size_t p = 0; p < s.au.outsideCount() - start; ++p)
        out.push_back(p);
    return out;
}

class UndoFaultSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UndoFaultSweep, LeavesEachDocumentWholeAndASecondUndoFinishes) {
    BatchSession s;
    arrangeVault(s);
    const auto before = s.vault.snapshot();
    ASSERT_EQ(s.run(batchArgs(1)), 0);
    const auto after = s.vault.snapshot();
    ASSERT_NE(before, after);

    s.au.failPosition = s.au.outsideCount() + GetParam();
    const int code = s.run({u"undo", u"--report", u"undo.csv", u"--last"});
    const auto failed = s.au.calls().at(*s.au.failPosition);
    bool allBack = true;
    for (const auto& [doc, refs] : before) {
        const auto now = s.vault.refsOf(doc);
        EXPECT_TRUE(now == refs || now == after.at(doc)) << narrow(doc) << " after " << failed;
        const VaultFile* f = s.vault.find(doc);
        ASSERT_NE(f, nullptr) << narrow(doc);
        EXPECT_TRUE(f->document) << narrow(doc) << " is no document after " << failed;
        allBack = allBack && now == refs;
    }
    for (const auto& [path, bytes] : s.vault.disk())
        EXPECT_FALSE(path.ends_with(u".tmp") && failed != "files.remove(str)")
            << narrow(path) << " is left after " << failed;
    // It says so when a document stayed as the run left it.
    if (!allBack) {
        EXPECT_NE(code, 0) << failed;
    }

    s.au.failPosition.reset();
    EXPECT_EQ(s.run({u"undo", u"--last"}), 0) << s.con.stderrText();
    EXPECT_EQ(s.vault.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, UndoFaultSweep, ::testing::ValuesIn(undoPositions()));

// move, the same way: every outside call of a move (the file system, the journal, the report, the
// document server) is made to fail in turn, once on one volume (a rename) and once to another
// (a copy, and the source removed after the saves). Whatever fails, the project on disk is
// byte for byte as it was, or, for a failure that costs nothing, as the clean run left it; every
// server is closed and no lock is left.
enum class Volumes { One, Two };

void arrangeMove(BatchSession& s) {
    s.vault.document(u"C:\\P\\Frame.iam", {u"C:\\P\\Hardware\\Bolt.ipt", u"C:\\P\\Plate.ipt"})
        .document(u"C:\\P\\Hardware\\Kit.iam",
                  {u"C:\\P\\Hardware\\Bolt.ipt", u"C:\\P\\Hardware\\Nut.ipt"})
        .document(u"C:\\P\\Hardware\\Bolt.ipt", {})
        .document(u"C:\\P\\Hardware\\Nut.ipt", {})
        .document(u"C:\\P\\Plate.ipt", {})
        .file(u"C:\\P\\Hardware\\notes.txt", "torque 25 Nm");
    s.vault.folder(u"C:\\P\\Library").folder(u"E:\\Lib");
    s.vault.volumes[u"E:"] = 9;
}

std::vector<std::u16string> moveArgs(Volumes v) {
    return {u"move",
            u"--report",
            u"out.csv",
            u"--in",
            u"C:\\P",
            u"C:\\P\\Hardware",
            v == Volumes::One ? u"C:\\P\\Library\\Hardware" : u"E:\\Lib\\Hardware"};
}

std::map<std::u16string, std::string> projectOnDisk(const FakeVault& v) {
    auto d = v.disk();
    std::erase_if(d, [](const auto& e) {
        return e.first.starts_with(u"C:\\Users") || e.first.starts_with(u"C:\\Work");
    });
    return d;
}

struct MoveSweepCase {
    Volumes volumes;
    std::size_t position;
    std::string call;
};

std::vector<std::string> moveBaseline(Volumes v) {
    BatchSession s;
    arrangeMove(s);
    s.run(moveArgs(v));
    return s.au.calls();
}

std::vector<MoveSweepCase> moveSweepCases() {
    std::vector<MoveSweepCase> out;
    for (Volumes v : {Volumes::One, Volumes::Two}) {
        const auto calls = moveBaseline(v);
        for (std::size_t p = 0; p < calls.size(); ++p)
            out.push_back({v, p, calls[p]});
    }
    return out;
}

// The exit code of a failure at this position of the baseline: 2 up to the creation of the
// report (what SOURCE, DEST and the --in paths are, the journal's folder and manifest, the
// report itself), as for a bad argument, nothing being touched; 3 for the first server, in the
// plan; 0 for what costs nothing (a file's identity, which only tells the volume, or whose lack
// only lets a report through that the names already tell apart; the server's closing; reading a
// saved document back for the journal's hash; closing the journal's manifest at the very end,
// after which nothing is left to roll back, as for repoint); 1 for everything else: the plan
// refuses (a folder that can't be listed among them, since what it holds is not known), or the
// run rolls back.
int expectedMoveExit(const std::vector<std::string>& calls, std::size_t position) {
    const std::string& call = calls[position];
    // The report is the second file created, after the journal's manifest.
    std::size_t report = 0;
    std::size_t creates = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "files.create(str)" && ++creates == 2) {
            report = i;
            break;
        }
    const auto firstServer =
        std::find(calls.begin(), calls.end(), "create {C343ED84-A129-11D3-B799-0060B0F159EF}") -
        calls.begin();
    if (call == "files.identity(str)" || call == "server.CloseServer()") return 0;
    if (call == "files.close()" && position + 1 == calls.size()) return 0;
    if (call == "files.list(str)") return 1;
    if (position <= report && call.starts_with("files.")) return 2;
    if (position == static_cast<std::size_t>(firstServer)) return 3;
    if (call == "files.read(str)" && position >= 2 &&
        calls[position - 1] == "saveset.PerformSave()")
        return 0;
    return 1;
}

TEST(MoveFaultSweep, BaselineMoves) {
    for (Volumes v : {Volumes::One, Volumes::Two}) {
        BatchSession s;
        arrangeMove(s);
        EXPECT_EQ(s.run(moveArgs(v)), 0) << s.con.stderrText();
        EXPECT_EQ(s.vault.type(u"C:\\P\\Hardware"), files::Type::Missing);
    }
}

class MoveFaultSweep : public ::testing::TestWithParam<MoveSweepCase> {};

TEST_P(MoveFaultSweep, LeavesTheProjectAsItWasAndClosesEveryServer) {
    const auto& c = GetParam();
    const auto calls = moveBaseline(c.volumes);
    BatchSession clean;
    arrangeMove(clean);
    clean.run(moveArgs(c.volumes));

    BatchSession s;
    arrangeMove(s);
    const auto before = projectOnDisk(s.vault);
    s.au.failPosition = c.position;
    const int code = s.run(moveArgs(c.volumes));
    ASSERT_GT(s.au.calls().size(), c.position);
    EXPECT_EQ(s.au.calls()[c.position], c.call);
    EXPECT_EQ(code, expectedMoveExit(calls, c.position)) << s.con.stderrText();
    EXPECT_EQ(projectOnDisk(s.vault), code == 0 ? projectOnDisk(clean.vault) : before)
        << s.con.stderrText();
    EXPECT_EQ(s.vault.servers - s.vault.closes, c.call == "server.CloseServer()" ? 1 : 0);
    EXPECT_EQ(s.vault.heldNow, 0);
    if (code == 1) {
        // Nothing is left to undo: a journal of a rolled-back run is removed with it.
        EXPECT_FALSE(
            journal::newest(s.vault, u"C:\\Users\\me\\AppData\\Local\\Brindlemark\\journal"));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, MoveFaultSweep, ::testing::ValuesIn(moveSweepCases()),
                         [](const ::testing::TestParamInfo<MoveSweepCase>& p) {
                             std::string name =
                                 (p.param.volumes == Volumes::One ? "OneVolume_" : "TwoVolumes_") +
                                 std::to_string(p.param.position) + "_";
                             for (char ch : p.param.call)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
} // namespace bm::fakes
