// The report for spreadsheets: cells that can't turn into formulas or break their row, UTF-16LE
// with a byte-order mark, and the same rows as the CSV, which stays as it was.

#include "batch/sheet.hpp"
#include "batch/text.hpp"
#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

// The text of a field and the exact cell it must become, including any quotes put around it.
struct CellCase {
    std::string name;
    std::u16string text, cell;
};

void PrintTo(const CellCase& c, std::ostream* os) {
    *os << c.name;
}

class SheetCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(SheetCell, IsNeutralisedAndKeptInOnePiece) {
    EXPECT_EQ(batch::sheet::cell(GetParam().text), GetParam().cell);
}

// Just the first character decides on the apostrophe, so later signs and a formula after a space
// stay as they are. A tab, line break or quote calls for quoting, with inner quotes doubled and
// the apostrophe inside: =HYPERLINK("x") becomes "'=HYPERLINK(""x"")", while +1+2 needs no more
// than '+1+2.
INSTANTIATE_TEST_SUITE_P(
    Cells, SheetCell,
    ::testing::Values(
        CellCase{"Path", u"C:\\V\\\u00D8l.ipt", u"C:\\V\\\u00D8l.ipt"}, CellCase{"Empty", u"", u""},
        CellCase{"Formula", u"=HYPERLINK(\"x\")", u"\"'=HYPERLINK(\"\"x\"\")\""},
        CellCase{"Plus", u"+1+2", u"'+1+2"}, CellCase{"Minus", u"-2+3", u"'-2+3"},
        CellCase{"At", u"@SUM(A1)", u"'@SUM(A1)"}, CellCase{"LeadingTab", u"\t=1", u"\"'\t=1\""},
        CellCase{"LeadingCr", u"\r=1", u"\"'\r=1\""}, CellCase{"TabInside", u"a\tb", u"\"a\tb\""},
        CellCase{"LineBreakInside", u"two\r\nlines", u"\"two\r\nlines\""},
        CellCase{"QuoteFirst", u"\"q\"", u"\"\"\"q\"\"\""},
        CellCase{"SignsLaterStay", u"C:\\a=b+c-d@e.ipt", u"C:\\a=b+c-d@e.ipt"},
        CellCase{"LeadingSpaceThenFormula", u" =1", u" =1"}),
    CaseName());

// Writes each 16-bit unit low byte first, whatever the byte order of the machine, and adds no
// byte-order mark. A character beyond U+FFFF is already two units: U+1F600 is D83D DE00 and comes
// out as 3D D8 00 DE.
std::string utf16le(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(Sheet, ARecordIsUtf16LeWithTabsAndCrLf) {
    // The fields go in as UTF-8: the two bytes C3 98 become the single unit 00D8, and the
    // four-byte character becomes a surrogate pair.
    EXPECT_EQ(batch::sheet::record({"C:\\\xC3\x98.ipt", "=1", "\xF0\x9F\x98\x80"}),
              utf16le(u"C:\\\u00D8.ipt\t'=1\t\U0001F600\r\n"));
}

// A listing that needs every rule: a non-ASCII name, a comma, and a target that a spreadsheet
// would run as a formula.
void vault(FakeVault& v) {
    v.document(u"C:\\V\\a, \u00D8.iam", {u"=cmd|' /C calc'!A0", u"C:\\V\\b.ipt"})
        .document(u"C:\\V\\b.ipt", {});
}

TEST(Sheet, ListAndTreeWriteTheSameRowsAsTheirCsv) {
    for (const char16_t* command : {u"list", u"tree"}) {
        BatchSession csv, excel;
        vault(csv.vault);
        vault(excel.vault);
        const std::u16string doc = u"C:\\V\\a, \u00D8.iam";
        csv.run({command, doc});
        excel.run({command, u"--report-format", u"excel", u"--report", u"r.csv", doc});
        EXPECT_EQ(excel.exitCode, csv.exitCode);
        // The mark stands once, before the first record. The expected bytes are then built from
        // the rows of the CSV run, so the two formats are held to the same content.
        std::string want(batch::sheet::ByteOrderMark);
        for (const auto& r : csv.report())
            want += batch::sheet::record(r);
        // An assertion that ends the test, because the next line dereferences the result. The
        // relative name r.csv is looked up under C:\Work.
        ASSERT_NE(excel.vault.find(u"C:\\Work\\r.csv"), nullptr);
        EXPECT_EQ(excel.vault.find(u"C:\\Work\\r.csv")->bytes, want) << narrow(command);
        // The tabs on both sides pin the whole cell, with its apostrophe and without quotes.
        EXPECT_THAT(want, ::testing::HasSubstr(utf16le(u"\t'=cmd|' /C calc'!A0\t")));
        // The CSV for scripts keeps every character as it is.
        EXPECT_THAT(csv.con.stdoutText(), ::testing::HasSubstr(",=cmd|' /C calc'!A0,"));
    }
}

TEST(Sheet, RepointWritesTheSameRowsAsItsCsv) {
    BatchSession csv, excel;
    // Both sessions need the same documents, or a difference in the rows would say nothing about
    // the format.
    for (auto* s : {&csv, &excel})
        s->vault.document(u"C:\\V\\a.iam", {u"C:\\Old\\p.ipt"}).document(u"C:\\New\\p.ipt", {});
    csv.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"--dry-run", u"C:\\V"});
    // Without --report the bytes go to standard output, so they are compared there, byte-order
    // mark included.
    excel.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"--dry-run", u"--report-format",
               u"excel", u"C:\\V"});
    std::string want(batch::sheet::ByteOrderMark);
    for (const auto& r : csv.report())
        want += batch::sheet::record(r);
    EXPECT_EQ(excel.con.stdoutText(), want) << "to redirected standard output";
}

TEST(Sheet, IsRefusedOnAnInteractiveConsole) {
    for (const char16_t* command : {u"list", u"tree"}) {
        BatchSession s;
        vault(s.vault);
        // This flag is what makes the difference: the repoint test above also gives no report file
        // and gets its output. The document named below exists, so it can't be the cause of the
        // refusal.
        s.con.outInteractive = true;
        EXPECT_EQ(s.run({command, u"--report-format", u"excel", u"C:\\V\\b.ipt"}), 2);
        EXPECT_THAT(s.con.stderrText(), ::testing::HasSubstr("give --report FILE"));
        EXPECT_EQ(s.con.stdoutText(), "");
    }
}

} // namespace
} // namespace bm::fakes
