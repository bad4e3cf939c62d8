// The batch program's texts: CSV as RFC 4180 writes and reads it, UTF-8 of paths that need not
// be valid UTF-16, the lines spoken with workers, and the exit code and summary of a run.

#include "batch/csv.hpp"
#include "batch/protocol.hpp"
#include "batch/report.hpp"
#include "batch/text.hpp"
#include "doubles/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace bm::batch {
namespace {

using fakes::CaseName;
using probe::Answer;

TEST(Csv, QuotesOnlyFieldsThatNeedItAndDoublesTheirQuotes) {
    EXPECT_EQ(csv::record({"a", "b c", ""}), "a,b c,\r\n");
    // Comma, quote, line feed and a lone carriage return each force quotes, and a quote inside is
    // doubled: say "hi" becomes "say ""hi""".
    EXPECT_EQ(csv::record({"x,y", "say \"hi\"", "two\nlines", "cr\r"}),
              "\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\"\r\n");
}

TEST(Csv, ReadsWhatItWritesWhateverTheFields) {
    const std::vector<std::vector<std::string>> records = {
        {"document", "index"}, {"C:\\a,b.iam", "1"}, {"\"q\"", ""}, {"multi\r\nline", "x"}};
    std::string text;
    for (const auto& r : records)
        text += csv::record(r);
    const auto parsed = csv::parse(text);
    ASSERT_EQ(parsed.error, "");
    std::vector<std::vector<std::string>> got;
    for (const auto& r : parsed.records)
        got.push_back(r.fields);
    EXPECT_EQ(got, records);
    EXPECT_EQ(parsed.records[3].line, 4u);
}

// Scripts read the report: every character but those that the quoting must mark stays exactly
// as it is, spreadsheet formula signs and characters beyond ASCII among them.
TEST(Csv, KeepsEveryOtherCharacterExactly) {
    // The list has formula signs in front, letters beyond ASCII, a next-line control, a no-break
    // space and a byte order mark, and a character beyond U+FFFF that takes a surrogate pair. None
    // of them calls for quotes, so the expected rows have none.
    for (const std::u16string path :
         {u"=SUM(A1)\\a.ipt", u"+1.ipt", u"-x.ipt", u"@x.ipt", u"C:\\\u00D8l\\\u00E9.ipt",
          u"C:\\\u0085\u00A0\uFEFF.ipt", u"C:\\\U0001F600.ipt"}) {
        const DocumentResult r{u"C:\\d.iam",
                               {{1, path, path, Action::Changed, probe::Answer::Exists, u""}}};
        const std::string p = toUtf8(path);
        EXPECT_EQ(csvRows(Mode::Repoint, r), "C:\\d.iam,1," + p + "," + p + ",changed,\r\n");
        EXPECT_EQ(fromUtf8(p), path);
    }
}

TEST(Csv, TakesLfLineEndsAndALastLineWithoutEnd) {
    const auto parsed = csv::parse("old,new\nC:\\a,D:\\b");
    ASSERT_EQ(parsed.records.size(), 2u);
    EXPECT_EQ(parsed.records[1].fields, (std::vector<std::string>{"C:\\a", "D:\\b"}));
}

TEST(Text, Utf8OfAPathKeepsEveryCharacterAndReplacesALoneSurrogate) {
    EXPECT_EQ(toUtf8(u"C:\\Bl\u00E4tter\\\U0001F600.ipt"),
              "C:\\Bl\xC3\xA4tter\\\xF0\x9F\x98\x80.ipt");
    const std::u16string lone{u'a', static_cast<char16_t>(0xD800), u'b'};
    // The literal is split because b is a hexadecimal digit and would be read as part of the
    // escape \xBD. The lone surrogate turns into EF BF BD, the UTF-8 of U+FFFD.
    EXPECT_EQ(toUtf8(lone), "a\xEF\xBF\xBD"
                            "b");
    EXPECT_EQ(fromUtf8("C:\\Bl\xC3\xA4tter"), u"C:\\Bl\u00E4tter");
}

TEST(Text, StrictUtf8RefusesWhatIsNot) {
    // In order: a lead byte with nothing after it, an overlong slash, an encoded surrogate
    // (U+D800), a value beyond U+10FFFF (F4 90 80 80 would be U+110000), and text cut off inside a
    // character.
    for (const char* bad : {"\xE4", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xC3"})
        EXPECT_FALSE(fromUtf8(bad).has_value()) << bad;
}

TEST(Protocol, ALineCarriesAnyTextThereAndBack) {
    // The fields hold what the line format itself uses: a tab separates fields, a line break ends
    // a line and the backslash escapes. An empty field and a lone surrogate, which strict UTF-8
    // has no form for, must come back unchanged too.
    const std::vector<std::u16string> fields = {
        u"row",         u"tab\there", u"line\r\nend",
        u"back\\slash", u"",          std::u16string{u'x', static_cast<char16_t>(0xDC00)},
        u"\U0001F600"};
    const std::string line = protocol::line(fields);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(protocol::fields(line), fields);
    // An unknown escape makes the whole line invalid; it isn't passed on as plain text.
    EXPECT_FALSE(protocol::fields("bad\\q").has_value());
}

TEST(Protocol, AResultComesBackWhole) {
    const DocumentResult r{u"C:\\V\\a.iam",
                           {{1, u"C:\\o.ipt", u"D:\\n.ipt", Action::Changed, Answer::Exists, u""},
                            {2, u"C:\\m.ipt", u"", Action::Ambiguous, Answer::Missing, u"2 files"},
                            {0, u"", u"", Action::OpenFailed, Answer::CantTell, u"no\tway"}}};
    protocol::ResultReader reader;
    // 7 is the number that ties the lines to one document; feed is told which number to expect.
    const auto lines = protocol::resultLines(7, r);
    // The bound i + 1 < size leaves out the last line, the one that completes the result; each
    // line before it must ask for more.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(reader.feed(lines[i], 7), protocol::ResultReader::State::More);
    EXPECT_EQ(reader.feed(lines.back(), 7), protocol::ResultReader::State::Done);
    EXPECT_EQ(reader.takeResult(u"C:\\V\\a.iam"), r);
    // The same line is refused when number 8 is awaited, so one document's answer can't be booked
    // under another.
    EXPECT_EQ(reader.feed(lines.back(), 8), protocol::ResultReader::State::Broken);
    EXPECT_EQ(reader.feed("row\t1\tonly three", 7), protocol::ResultReader::State::Broken);
}

// A row whose every member differs from its default goes through the worker protocol whole, and
// each member shows in its column of the repoint or the list report. A member added to Row
// without its field doesn't build (fieldsOf names every member).
TEST(ReportRow, EveryFieldSurvivesTheWorkerProtocolAndTheCsv) {
    const Row row{
        12,        u"C:\\Old\\a.ipt", u"D:\\New\\a.ipt", Action::SaveFailed, Answer::Unreachable,
        u"in\tuse"};
    const RowFields fields = fieldsOf(row);
    const RowFields defaults = fieldsOf(Row{});
    // Guards the case itself: a member left at its default would seem to come through even if a
    // step lost it.
    for (std::size_t i = 0; i < RowFieldCount; ++i)
        EXPECT_NE(fields[i], defaults[i]) << "field " << i << " is not set by the case";
    EXPECT_EQ(rowOf(fields), row);

    const DocumentResult result{u"C:\\V\\a.iam", {row}};
    protocol::ResultReader reader;
    for (const std::string& l : protocol::resultLines(3, result))
        reader.feed(l, 3);
    EXPECT_EQ(reader.takeResult(result.document), result);

    // Column name to value, for both reports.
    std::map<std::string, std::string> columns;
    // Both reports fill one map, since neither shows every member: the exists column is in the
    // list alone; new, action and detail are in the repoint report alone. The document and index
    // columns are in both, with the same value.
    for (const auto& [header, mode] :
         {std::pair{repointHeader(), Mode::Repoint}, std::pair{listHeader(), Mode::List}}) {
        const auto parsed = csv::parse(header + csvRows(mode, result));
        ASSERT_EQ(parsed.records.size(), 2u);
        for (std::size_t c = 0; c < parsed.records[0].fields.size(); ++c)
            columns[parsed.records[0].fields[c]] = parsed.records[1].fields.at(c);
    }
    const std::map<RowField, std::string> columnOf = {
        {RowField::Index, "index"},   {RowField::Old, "old"},       {RowField::NewTarget, "new"},
        {RowField::Action, "action"}, {RowField::Exists, "exists"}, {RowField::Detail, "detail"}};
    // A new RowField without an entry here fails the test, so it can't be forgotten in the
    // reports.
    ASSERT_EQ(columnOf.size(), RowFieldCount);
    for (const auto& [f, name] : columnOf)
        EXPECT_EQ(columns[name], toUtf8(field(fields, f))) << name;
    EXPECT_EQ(columns["target"], toUtf8(row.old));
}

TEST(Report, RowsOfListAndRepoint) {
    // The comma in the document's path puts quotes on each of its rows, and the quotes in the
    // detail are doubled.
    const DocumentResult r{
        u"C:\\V\\a, b.iam",
        {{1, u"C:\\o.ipt", u"D:\\n.ipt", Action::Failed, Answer::Exists, u"The \"new\" one"},
         {2, u"C:\\m.ipt", u"", Action::Missing, Answer::Missing, u""}}};
    EXPECT_EQ(repointHeader(), "document,index,old,new,action,detail\r\n");
    EXPECT_EQ(csvRows(Mode::Repoint, r),
              "\"C:\\V\\a, b.iam\",1,C:\\o.ipt,D:\\n.ipt,failed,\"The \"\"new\"\" one\"\r\n"
              "\"C:\\V\\a, b.iam\",2,C:\\m.ipt,,missing,\r\n");
    EXPECT_EQ(listHeader(), "document,index,target,exists\r\n");
    EXPECT_EQ(csvRows(Mode::List, r),
              "\"C:\\V\\a, b.iam\",1,C:\\o.ipt,yes\r\n\"C:\\V\\a, b.iam\",2,C:\\m.ipt,no\r\n");
    // Index 0 marks a row that stands for the whole document, and it's written as an empty field.
    // In the list, which has no action column, open-failed takes the place of the exists answer.
    const DocumentResult unopened{u"C:\\x.iam",
                                  {{0, u"", u"", Action::OpenFailed, Answer::CantTell, u"gone"}}};
    EXPECT_EQ(csvRows(Mode::Repoint, unopened), "C:\\x.iam,,,,open-failed,gone\r\n");
    EXPECT_EQ(csvRows(Mode::List, unopened), "C:\\x.iam,,,open-failed\r\n");
}

struct ExitCase {
    std::string name;
    Mode mode;
    Action action;
    probe::Answer exists;
    int exitCode;
};

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, FollowTheWorstRow) {
    const auto& c = GetParam();
    // The first document's row is harmless in both modes, so a code of 1 comes from the second,
    // and a good row can't hide a bad one.
    Tally t;
    t.add(c.mode, {u"C:\\a.iam", {{1, u"C:\\p.ipt", u"", Action::Unchanged, Answer::Exists, u""}}});
    t.add(c.mode, {u"C:\\b.iam", {{1, u"C:\\q.ipt", u"", c.action, c.exists, u""}}});
    EXPECT_EQ(t.exitCode(), c.exitCode);
}

// For repoint the action decides and the answer doesn't: Changed with a missing old target is
// still 0, and so is Unchanged with CantTell. For list the answer counts, and that same last pair
// gives 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExitCodes,
    ::testing::Values(
        ExitCase{"Unchanged", Mode::Repoint, Action::Unchanged, Answer::Exists, 0},
        ExitCase{"UnchangedUnknown", Mode::Repoint, Action::Unchanged, Answer::CantTell, 0},
        ExitCase{"Changed", Mode::Repoint, Action::Changed, Answer::Missing, 0},
        ExitCase{"WouldChange", Mode::Repoint, Action::WouldChange, Answer::Missing, 0},
        ExitCase{"Failed", Mode::Repoint, Action::Failed, Answer::Missing, 1},
        ExitCase{"Missing", Mode::Repoint, Action::Missing, Answer::Missing, 1},
        ExitCase{"Ambiguous", Mode::Repoint, Action::Ambiguous, Answer::Missing, 1},
        ExitCase{"OpenFailed", Mode::Repoint, Action::OpenFailed, Answer::CantTell, 1},
        ExitCase{"SaveFailed", Mode::Repoint, Action::SaveFailed, Answer::Missing, 1},
        ExitCase{"RepointUnknown", Mode::Repoint, Action::Unknown, Answer::CantTell, 1},
        ExitCase{"RepointUnreachable", Mode::Repoint, Action::Unreachable, Answer::Unreachable, 1},
        ExitCase{"ListExists", Mode::List, Action::Unchanged, Answer::Exists, 0},
        ExitCase{"ListUnknown", Mode::List, Action::Unchanged, Answer::CantTell, 1},
        ExitCase{"ListUnreachable", Mode::List, Action::Unchanged, Answer::Unreachable, 1},
        ExitCase{"ListMissing", Mode::List, Action::Unchanged, Answer::Missing, 1},
        ExitCase{"ListUnreadable", Mode::List, Action::Failed, Answer::CantTell, 1},
        ExitCase{"ListOpenFailed", Mode::List, Action::OpenFailed, Answer::CantTell, 1}),
    CaseName());

TEST(Report, TheSummarySaysOneInTheSingular) {
    const Row exists{1, u"C:\\p.ipt", u"", Action::Unchanged, probe::Answer::Exists, u""};
    Tally one, two;
    one.add(Mode::List, {u"C:\\a.iam", {exists}});
    two.add(Mode::List, {u"C:\\a.iam", {exists, exists}});
    // A document without references still counts as a document: the summary says 2 documents,
    // though both references come from a.iam.
    two.add(Mode::List, {u"C:\\b.iam", {}});
    EXPECT_EQ(one.summary(Mode::List), "Summary: 1 document; 1 reference: 1 exists.\n");
    EXPECT_EQ(two.summary(Mode::List), "Summary: 2 documents; 2 references: 2 exist.\n");
}

TEST(Report, AnUnreadableFolderOrAFailedReportFailsTheRun) {
    // Each tally gets one failure and no rows, so either failure is enough on its own for exit
    // code 1.
    Tally folder, report;
    folder.folderUnreadable();
    report.reportFailed();
    EXPECT_EQ(folder.exitCode(), 1);
    EXPECT_EQ(report.exitCode(), 1);
    EXPECT_EQ(folder.summary(Mode::List),
              "Summary: 0 documents; 0 references.\nFolders that could not be searched: 1.\n");
}

} // namespace
} // namespace bm::batch
