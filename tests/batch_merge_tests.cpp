// brindlemark-batch merge: the shards' reports joined are one run's report, and reports that
// can't be joined are refused before anything is written.

#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The two headers tell the kinds of report apart, with 4 fields for list and 6 for repoint. They
// must stay above ListA and ListB, which are built from them when the program starts, in order of
// definition.
const std::string ListHeader = "document,index,target,exists\r\n";
const std::string RepointHeader = "document,index,old,new,action,detail\r\n";

// A vault whose list and repoint runs fail in some places and not in others.
void vault(FakeVault& v) {
    // Odd numbers go into Sub and multiples of 3 get a capital D: 3 gives C:\V\Sub\D3.iam, 4 gives
    // C:\V\d4.iam. The mix of folders and case puts the order of the merged rows to the test.
    for (int i = 0; i < 9; ++i) {
        const std::u16string n = u16(std::to_string(i));
        v.document(u"C:\\V\\" + std::u16string(i % 2 ? u"Sub\\" : u"") + (i % 3 ? u"d" : u"D") + n +
                       u".iam",
                   {u"C:\\Old\\p" + n + u".ipt", u"C:\\V\\here.ipt"});
        // Without C:\New\p4.ipt, the repoint rule leads d4.iam to a target that isn't there, while
        // the other eight find theirs.
        if (i != 4) v.document(u"C:\\New\\p" + n + u".ipt", {});
    }
    // The second reference of the nine assemblies. It exists and lies outside C:\Old, so the rule
    // leaves it alone.
    v.document(u"C:\\V\\here.ipt", {});
}

// Holds the standard output of the unsharded run beside the bytes of the merged file, with the
// exit code of either way. The merged text is empty if merge wrote no file.
struct Joined {
    std::string whole, merged;
    int wholeExit, mergeExit;
};

// Runs the command once over C:\V, then once per shard with a report for each, and merges those
// reports. With 2 shards, part1.csv is made from 1/2 first, then part0.csv from 0/2.
Joined shardsThenMerge(std::vector<std::u16string> command, int shards) {
    BatchSession one;
    vault(one.vault);
    auto args = command;
    args.push_back(u"C:\\V");
    const int wholeExit = one.run(args);

    // The shards need a fresh vault: a repoint without --dry-run changes the documents, so shards
    // run after it in the same vault would find the work done and report other rows.
    BatchSession s;
    vault(s.vault);
    s.vault.folder(u"C:\\R");
    std::vector<std::u16string> merge = {u"merge", u"--report", u"C:\\R\\all.csv"};
    // Given in reverse, so that the order comes from the documents, not from the arguments.
    for (int k = shards - 1; k >= 0; --k) {
        const std::u16string report = u"C:\\R\\part" + u16(std::to_string(k)) + u".csv";
        auto part = command;
        // The elements are all spelt out as std::u16string because a loop over a braced list needs
        // a single type.
        for (const std::u16string& a :
             {std::u16string(u"--shard"), u16(std::to_string(k) + "/" + std::to_string(shards)),
              std::u16string(u"--report"), report, std::u16string(u"C:\\V")})
            part.push_back(a);
        // The shard's exit code is dropped on purpose: merge is given nothing but the reports and
        // must work out its own code from their rows.
        s.run(part);
        merge.push_back(report);
    }
    const int mergeExit = s.run(merge);
    const VaultFile* all = s.vault.find(u"C:\\R\\all.csv");
    return {one.con.stdoutText(), all ? all->bytes : "", wholeExit, mergeExit};
}

// The parameter is the number of shards.
class MergeOfShards : public ::testing::TestWithParam<int> {};

TEST_P(MergeOfShards, IsOneRunsReportWithItsExitCode) {
    for (const auto& command :
         {std::vector<std::u16string>{u"list"},
          std::vector<std::u16string>{u"repoint", u"--replace", u"C:\\Old=C:\\New"},
          std::vector<std::u16string>{u"repoint", u"--replace", u"C:\\Old=C:\\New",
                                      u"--dry-run"}}) {
        const Joined j = shardsThenMerge(command, GetParam());
        // Makes sure there is something to compare, since two empty reports would be equal as
        // well. The text stops after the target because the fields that follow differ between list
        // and repoint.
        EXPECT_THAT(j.whole, HasSubstr("C:\\V\\Sub\\d1.iam,2,C:\\V\\here.ipt,"));
        EXPECT_EQ(j.merged, j.whole) << narrow(command[0]);
        // The vault makes some rows fail, so this shows that merge carries a failure in any
        // shard's rows over to its exit code.
        EXPECT_EQ(j.mergeExit, j.wholeExit) << narrow(command[0]);
    }
}

// 1 merges a single report. C:\V holds ten documents at most, so with 12 shards at least two have
// nothing to do, and their reports must still be accepted.
INSTANTIATE_TEST_SUITE_P(Counts, MergeOfShards, ::testing::Values(1, 2, 4, 9, 12));

// The first report holds b.iam and the second a.iam, so the expected output shows that rows are
// sorted by document and not by argument. The summary goes to standard error, which keeps standard
// output a pure report.
TEST(Merge, ExitsZeroWhenNoRowFailedAndWritesToStandardOutput) {
    BatchSession s;
    s.vault.file(u"C:\\R\\a.csv", RepointHeader + "C:\\V\\b.iam,1,C:\\x.ipt,,unchanged,\r\n");
    s.vault.file(u"C:\\R\\b.csv",
                 RepointHeader + "C:\\V\\a.iam,1,C:\\y.ipt,C:\\z.ipt,changed,\r\n");
    EXPECT_EQ(s.run({u"merge", u"C:\\R\\a.csv", u"C:\\R\\b.csv"}), 0);
    EXPECT_EQ(s.con.stdoutText(), RepointHeader +
                                      "C:\\V\\a.iam,1,C:\\y.ipt,C:\\z.ipt,changed,\r\n" +
                                      "C:\\V\\b.iam,1,C:\\x.ipt,,unchanged,\r\n");
    EXPECT_EQ(s.con.stderrText(), "Merged 2 reports: 2 documents, 2 rows.\n");
}

// The mark before the first header must not hide the header or reach the output. The report
// without rows adds nothing, and the exit code 1 comes from the "no" in the other one.
TEST(Merge, AHeaderOnlyReportAndAByteOrderMarkAreTaken) {
    BatchSession s;
    s.vault.file(u"C:\\R\\a.csv", "\xEF\xBB\xBF" + ListHeader);
    s.vault.file(u"C:\\R\\b.csv", ListHeader + "C:\\V\\a.iam,1,C:\\p.ipt,no\r\n");
    EXPECT_EQ(s.run({u"merge", u"C:\\R\\a.csv", u"C:\\R\\b.csv"}), 1);
    EXPECT_EQ(s.con.stdoutText(), ListHeader + "C:\\V\\a.iam,1,C:\\p.ipt,no\r\n");
}

// The position of a report in the list gives its file name, which is how the expected reasons can
// name C:\R\0.csv and so on. The reason may be just the beginning of the message.
struct Refusal {
    std::string name;
    std::vector<std::string> reports;  // C:\R\0.csv, C:\R\1.csv, ...; "-" for none
    std::vector<std::u16string> extra; // more arguments, before the reports
    std::string reason;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class MergeRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(MergeRefusal, ExitsTwoWithTheReasonAndWritesNothing) {
    const auto& c = GetParam();
    BatchSession s;
    std::vector<std::u16string> args = {u"merge"};
    // The extra arguments come before the reports, so with no reports a lone --report ends the
    // line and has no value.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
        const std::u16string path = u"C:\\R\\" + u16(std::to_string(i)) + u".csv";
        // A "-" leaves the file out but still passes its path, which tests a missing report. An
        // empty string makes a file of no bytes, which is refused for another reason.
        if (c.reports[i] != "-") s.vault.file(path, c.reports[i]);
        args.push_back(path);
    }
    // Present in all cases, though just the AFolder case names it.
    s.vault.folder(u"C:\\R\\Folder");
    EXPECT_EQ(s.run(args), 2);
    EXPECT_THAT(s.con.stderrText(), StartsWith("brindlemark-batch: " + c.reason));
    EXPECT_THAT(s.con.stderrText(), HasSubstr("\nUsage:\n"));
    EXPECT_EQ(s.con.stdoutText(), "");
    EXPECT_EQ(s.vault.find(u"C:\\R\\out.csv"), nullptr);
}

// Both are valid and name different documents, so they can be merged as they are. A refusal in a
// case that uses them comes from what the case adds.
const std::string ListA = ListHeader + "C:\\V\\a.iam,1,C:\\p.ipt,yes\r\n";
const std::string ListB = ListHeader + "C:\\V\\b.iam,1,C:\\p.ipt,yes\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, MergeRefusal,
    ::testing::Values(
        Refusal{"NoReport", {}, {}, "merge needs at least one REPORT."},
        Refusal{"UnknownOption", {ListA}, {u"--jobs", u"2"}, "Unknown option \"--jobs\" of merge."},
        Refusal{"ReportWithoutValue", {}, {u"--report"}, "--report needs a value."},
        Refusal{"Missing", {ListA, "-"}, {}, "The report \"C:\\R\\1.csv\" does not exist."},
        Refusal{"Empty", {""}, {}, "The report \"C:\\R\\0.csv\" is empty."},
        Refusal{"NotCsv",
                {ListHeader + "C:\\V\\a.iam,1,\"C:\\p.ipt,yes\r\n"},
                {},
                "The report \"C:\\R\\0.csv\" is not CSV: a quoted field is not closed on line 2."},
        Refusal{"NotAReport",
                {"old,new\r\nC:\\a,C:\\b\r\n"},
                {},
                "The report \"C:\\R\\0.csv\" is not a report of list or repoint"},
        Refusal{"AnotherKind",
                {ListA, RepointHeader + "C:\\V\\b.iam,1,C:\\p.ipt,,unchanged,\r\n"},
                {},
                "The reports are of different kinds: \"C:\\R\\0.csv\" is a report of list, "
                "\"C:\\R\\1.csv\" one of repoint."},
        Refusal{"ShortRow",
                {ListHeader + "C:\\V\\a.iam,1,C:\\p.ipt\r\n"},
                {},
                "The report \"C:\\R\\0.csv\", line 2: 3 fields, not 4."},
        Refusal{"BlankLine",
                {ListA + "\r\n"},
                {},
                "The report \"C:\\R\\0.csv\", line 3: 1 fields, not 4."},
        Refusal{"UnknownExistence",
                {ListHeader + "C:\\V\\a.iam,1,C:\\p.ipt,maybe\r\n"},
                {},
                "The report \"C:\\R\\0.csv\", line 2: not a row of a report of list."},
        Refusal{"UnknownAction",
                {RepointHeader + "C:\\V\\a.iam,1,C:\\p.ipt,,fixed,\r\n"},
                {},
                "The report \"C:\\R\\0.csv\", line 2: not a row of a report of repoint."},
        Refusal{"Overlap",
                {ListA, ListB, ListHeader + "c:\\v\\A.IAM,1,C:\\p.ipt,yes\r\n"},
                {},
                "The reports overlap: \"c:\\v\\A.IAM\" is in both \"C:\\R\\0.csv\" and "
                "\"C:\\R\\2.csv\"."},
        Refusal{"ADocumentInTwoPlacesOfOneReport",
                {ListA + "C:\\V\\b.iam,1,C:\\p.ipt,yes\r\nC:\\V\\a.iam,2,C:\\q.ipt,yes\r\n"},
                {},
                "The report \"C:\\R\\0.csv\" names \"C:\\V\\a.iam\" in two places"},
        Refusal{"TheSameReportTwice",
                {ListA},
                {u"C:\\R\\0.csv"},
                "The report \"C:\\R\\0.csv\" is given twice."},
        Refusal{
            "AFolder", {ListA}, {u"C:\\R\\Folder"}, "The report \"C:\\R\\Folder\" is a folder."},
        Refusal{"OutputIsAnInput",
                {ListA, ListB},
                {u"--report", u"c:\\r\\1.CSV"},
                "--report \"c:\\r\\1.CSV\" is one of the reports to merge."}),
    [](const auto& param) { return param.param.name; });

} // namespace
} // namespace bm::fakes
