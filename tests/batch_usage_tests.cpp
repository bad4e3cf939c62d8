// Bad command lines and bad rules end the run with exit code 2, a one-line reason and the usage,
// before any document is opened or any report is written.

#include "brindlemark/version.h"
#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct UsageCase {
    std::string name;
    // What follows the program's name. Messages that number an argument count from 1 with the
    // command as the first, so in {list, PATH} the path is argument 2.
    std::vector<std::u16string> args;
    std::string map; // the text of C:\Work\map.csv, when given
    // Only the beginning of the reason, without the "brindlemark-batch: " that the test puts
    // before it. A case may stop as soon as the text tells its refusal from others.
    std::string reason;
};

// Makes GoogleTest show a failing case by its name instead of dumping the bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, IsRefusedBeforeAnyDocumentIsOpened) {
    const auto& c = GetParam();
    BatchSession s;
    // C:\V exists and holds a document, so a case that names it is refused for its own fault and
    // not for a bad path.
    s.vault.document(u"C:\\V\\a.iam", {u"C:\\Old\\p.ipt"}).folder(u"D:\\Search");
    // Serves the cases that need an existing file which is neither a document nor a folder.
    s.vault.file(u"C:\\V\\notes.txt");
    // An empty text means that no map file is made. The cases name the file as plain map.csv,
    // which is found here because relative paths are taken from C:\Work.
    if (!c.map.empty()) s.vault.file(u"C:\\Work\\map.csv", c.map);
    EXPECT_EQ(s.run(c.args), 2);
    // The first line is cut off at its line end and the rest must open with the usage, so a reason
    // spread over two lines fails. If there were no line end, find() would give npos, npos + 1
    // wraps to 0, and the whole text would be compared: it starts with the program's name, so the
    // check fails without an exception.
    const std::string err = s.con.stderrText();
    EXPECT_THAT(err, StartsWith("brindlemark-batch: " + c.reason));
    // One line of reason, then the usage.
    EXPECT_THAT(err.substr(err.find('\n') + 1), StartsWith("Usage:\n"));
    EXPECT_EQ(s.con.stdoutText(), "");
    // The log is searched for created servers because a refusal that came too late would show
    // there even when the exit code and the messages were right.
    for (const auto& call : s.au.calls())
        EXPECT_THAT(call, ::testing::Not(StartsWith("create "))) << "a document server was made";
}

const std::string Header = "old,new\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, Usage,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "", "No command was given."},
        UsageCase{"UnknownCommand", {u"fix", u"C:\\V"}, "", "Unknown command \"fix\""},
        UsageCase{"HelpOfAnUnknownCommand", {u"help", u"fix"}, "", "Unknown command \"fix\""},
        UsageCase{"HelpOfTwoCommands", {u"help", u"list", u"tree"}, "", "help takes one"},
        UsageCase{"ReportFormatUnknown",
                  {u"list", u"--report-format", u"xlsx", u"C:\\V"},
                  "",
                  "--report-format needs csv or excel, not \"xlsx\"."},
        UsageCase{"ReportFormatTwice",
                  {u"list", u"--report-format", u"csv", u"--report-format", u"excel", u"C:\\V"},
                  "",
                  "--report-format is given twice."},
        UsageCase{"NoPath", {u"list"}, "", "No PATH was given."},
        UsageCase{"UnknownOption", {u"list", u"--fast", u"C:\\V"}, "", "Unknown option"},
        UsageCase{"RepointWithoutRules", {u"repoint", u"C:\\V"}, "", "repoint needs at least"},
        UsageCase{"ARepointOptionOnList",
                  {u"list", u"--replace", u"a=b", u"C:\\V"},
                  "",
                  "--replace is an option of repoint only."},
        UsageCase{"JobsZero", {u"list", u"--jobs", u"0", u"C:\\V"}, "", "--jobs needs a whole"},
        UsageCase{"JobsTooMany", {u"list", u"--jobs", u"65", u"C:\\V"}, "", "--jobs needs"},
        UsageCase{"JobsNotANumber", {u"list", u"--jobs", u"4x", u"C:\\V"}, "", "--jobs needs"},
        UsageCase{"JobsWithoutValue", {u"list", u"C:\\V", u"--jobs"}, "", "--jobs needs a value."},
        UsageCase{"ShardKNotBelowN", {u"list", u"--shard", u"2/2", u"C:\\V"}, "", "--shard needs"},
        UsageCase{"ShardWithoutSlash", {u"list", u"--shard", u"1", u"C:\\V"}, "", "--shard needs"},
        UsageCase{"ReportTwice",
                  {u"list", u"--report", u"a.csv", u"--report", u"b.csv", u"C:\\V"},
                  "",
                  "--report is given twice."},
        UsageCase{"PathMissing", {u"list", u"C:\\Nowhere"}, "", "\"C:\\Nowhere\" does not exist."},
        UsageCase{"PathNotADocument",
                  {u"list", u"C:\\V\\notes.txt"},
                  "",
                  "\"C:\\V\\notes.txt\" is "
                  "not a document"},
        UsageCase{"ReplaceWithoutEquals",
                  {u"repoint", u"--replace", u"C:\\Old", u"C:\\V"},
                  "",
                  "--replace needs OLD=NEW"},
        UsageCase{"ReplaceEmptyOld",
                  {u"repoint", u"--replace", u"=D:\\New", u"C:\\V"},
                  "",
                  "--replace =D:\\New: OLD is empty."},
        UsageCase{"ReplaceEmptyNew",
                  {u"repoint", u"--replace", u"C:\\Old=", u"C:\\V"},
                  "",
                  "--replace C:\\Old=: NEW is empty."},
        UsageCase{"ReplaceOnlySeparators",
                  {u"repoint", u"--replace", u"\\\\=D:\\New", u"C:\\V"},
                  "",
                  "--replace \\\\=D:\\New: OLD names no folder."},
        UsageCase{"ReplaceOneFolderTwoWays",
                  {u"repoint", u"--replace", u"C:\\Old=D:\\A", u"--replace", u"c:\\old\\=D:\\B",
                   u"C:\\V"},
                  "",
                  "--replace c:\\old\\=D:\\B: the folder"},
        UsageCase{"SearchFolderMissing",
                  {u"repoint", u"--search", u"D:\\Nowhere", u"C:\\V"},
                  "",
                  "The search folder \"D:\\Nowhere\" does not exist."},
        UsageCase{"SearchFolderIsAFile",
                  {u"repoint", u"--search", u"C:\\V\\notes.txt", u"C:\\V"},
                  "",
                  "The search folder"},
        UsageCase{"MapFileMissing",
                  {u"repoint", u"--map", u"nomap.csv", u"C:\\V"},
                  "",
                  "The map file \"nomap.csv\" does not exist."},
        UsageCase{"MapWithoutHeader",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  "C:\\Old\\,D:\\New\\\n",
                  "The map file \"map.csv\" must start with the header line \"old,new\"."},
        UsageCase{"MapRowWithOneField",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  Header + "C:\\Old\\,D:\\New\\\nC:\\Lonely\\\n",
                  "line 3 of the map file \"map.csv\": a row needs two fields"},
        UsageCase{"MapRowWithThreeFields",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  Header + "C:\\a.ipt,D:\\b.ipt,D:\\c.ipt\n",
                  "line 2 of the map file \"map.csv\": a row needs two fields"},
        UsageCase{"MapRowWithEmptyOld",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  Header + ",D:\\b.ipt\n",
                  "line 2 of the map file \"map.csv\": the old path is empty."},
        UsageCase{"MapUnclosedQuote",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  Header + "\"C:\\a.ipt,D:\\b.ipt\n",
                  "line 2 of the map file \"map.csv\": a quoted field is not closed."},
        UsageCase{"MapNotUtf8",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  Header + "C:\\\xE4.ipt,D:\\b.ipt\n",
                  "The map file \"map.csv\" is not UTF-8 text."},
        UsageCase{"NulInAPath",
                  {u"list", std::u16string(u"C:\\V\\a\0.iam", 11)},
                  "",
                  "Argument 2 (a PATH) holds a control character (U+0000) at character 7, which "
                  "no path or rule can hold."},
        UsageCase{"TabInAReplace",
                  {u"repoint", u"--replace", u"C:\\Old=D:\\N\tew", u"C:\\V"},
                  "",
                  "Argument 3 (the value of --replace) holds a control character (U+0009) at "
                  "character 12"},
        UsageCase{"LineEndInTheReport",
                  {u"list", u"--report", u"out\n.csv", u"C:\\V"},
                  "",
                  "Argument 3 (the value of --report) holds a control character (U+000A) at "
                  "character 4"},
        UsageCase{"DeleteInASearchFolder",
                  {u"repoint", u"--search", u"D:\\Se\x7F", u"C:\\V"},
                  "",
                  "Argument 3 (the value of --search) holds a control character (U+007F) at "
                  "character 6"},
        UsageCase{"NulInAMapsNew",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  Header + std::string("C:\\Old\\,D:\\N\0ew\\\n", 17),
                  "line 2 of the map file \"map.csv\", column 2 (new): a control character "
                  "(U+0000) at character 5, which no path can hold."},
        UsageCase{"LineEndInAQuotedOld",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  Header + "C:\\a.ipt,D:\\b.ipt\n\"C:\\O\r\nld\\\",D:\\New\\\n",
                  "line 3 of the map file \"map.csv\", column 1 (old): a control character "
                  "(U+000D) at character 5"},
        UsageCase{"MapOneFileTwoWays",
                  {u"repoint", u"--map", u"map.csv", u"C:\\V"},
                  Header + "C:\\a.ipt,D:\\b.ipt\nc:\\A.IPT,D:\\c.ipt\n",
                  "line 3 of the map file \"map.csv\": \"c:\\A.IPT\" is mapped twice"}),
    CaseName());

TEST(Usage, VersionIsTheProjectsAndOpensNothing) {
    BatchSession s;
    EXPECT_EQ(s.run({u"--version"}), 0);
    // BM_VERSION_STRING has to be a string literal, since it is joined to its neighbours at
    // compile time. The output is compared before the second run, which uses the same session.
    EXPECT_EQ(s.con.stdoutText(), "brindlemark-batch " BM_VERSION_STRING "\n");
    EXPECT_EQ(s.run({u"--version", u"C:\\V"}), 2) << "--version takes nothing more";
}

// One map brings together what a spreadsheet or an editor may leave in a CSV file: the three bytes
// of the UTF-8 mark before the header, CRLF line ends, a blank line between rows, a comma inside
// quotes and doubled quotes.
TEST(Usage, AMapFileWithAByteOrderMarkQuotedFieldsAndBlankLinesIsRead) {
    BatchSession s;
    // Both new paths are registered too, so the references point at existing documents after the
    // change.
    s.vault.document(u"C:\\V\\a.iam", {u"C:\\Old, Ltd\\p.ipt", u"C:\\Other\\q.ipt"})
        .document(u"D:\\New\\p.ipt", {})
        .document(u"D:\\Q \"quoted\"\\q.ipt", {});
    // The first row maps a folder: "C:\Old, Ltd\" is one field despite its comma, and p.ipt in it
    // moves to D:\New\p.ipt. The second maps a single file, and each doubled quote in its new path
    // stands for one quote.
    s.vault.file(u"C:\\Work\\map.csv", "\xEF\xBB\xBFold,new\r\n\"C:\\Old, Ltd\\\",D:\\New\\\r\n\r\n"
                                       "C:\\Other\\q.ipt,\"D:\\Q \"\"quoted\"\"\\q.ipt\"\r\n");
    EXPECT_EQ(s.run({u"repoint", u"--map", u"map.csv", u"C:\\V"}), 0) << s.con.stderrText();
    // The references are read back from the document itself and must keep their order.
    EXPECT_EQ(s.vault.refsOf(u"C:\\V\\a.iam"),
              (std::vector<std::u16string>{u"D:\\New\\p.ipt", u"D:\\Q \"quoted\"\\q.ipt"}));
}

} // namespace
} // namespace bm::fakes
