#pragma once
// The report for spreadsheets (--report-format excel): the CSV's records as UTF-16LE text with a
// byte-order mark and tabs between the cells, which Excel opens right by a double-click whatever
// the locale's list separator and code page. A cell that a spreadsheet would take as a formula is
// neutralised; the CSV for scripts stays exact.

#include "platform/files.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace bm::batch {

enum class ReportFormat { Csv, Excel };

namespace sheet {

inline constexpr std::string_view ByteOrderMark = "\xFF\xFE";

// The spreadsheet's text is not for a console to show: refused there (UsageError) unless the
// report goes to a file or the output is redirected.
void refuseOnConsole(ReportFormat format, bool toFile, bool outIsInteractive);

// One cell's text: a leading '=', '+', '-', '@', tab or CR gets a quote (') before it, so it is
// shown as text and never evaluated; a cell holding a tab, CR, LF or '"' is put in double quotes
// with its quotes doubled, so it stays one cell of one row.
std::u16string cell(std::u16string_view text);

// One record (UTF-8 fields) as UTF-16LE bytes, ended by CR LF.
std::string record(const std::vector<std::string>& fields);

// Takes whole CSV records, as the reports write them, and writes them to the output in the
// spreadsheet's form, the byte-order mark first. Throws Failure.
class SheetOutput final : public files::Output {
  public:
    explicit SheetOutput(files::Output& out) : out_(out) {}
    void write(std::string_view csvRecords) override;

  private:
    files::Output& out_;
    bool started_ = false;
};

} // namespace sheet
} // namespace bm::batch
