/*
 * Rewrites CSV records as tab-separated UTF-16LE for a spreadsheet. SheetOutput::write parses the
 * records, passes each one through record and cell, and sends the whole batch to the wrapped
 * output in one call.
 */
#include "batch/sheet.hpp"

#include "batch/csv.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"

namespace bm::batch::sheet {

void refuseOnConsole(ReportFormat format, bool toFile, bool outIsInteractive) {
    if (format == ReportFormat::Excel && !toFile && outIsInteractive)
        throw UsageError(u"--report-format excel writes a file for a spreadsheet: give "
                         u"--report FILE, or redirect the output to a file.");
}

std::u16string cell(std::u16string_view text) {
    std::u16string out;
    if (!text.empty() && (text[0] == u'=' || text[0] == u'+' || text[0] == u'-' ||
                          text[0] == u'@' || text[0] == u'\t' || text[0] == u'\r'))
        out += u'\'';
    // The text is added before the search for special characters, so a cell with a leading tab
    // gets both the quote mark and the surrounding double quotes.
    out += text;
    if (out.find_first_of(u"\t\r\n\"") == std::u16string::npos) return out;
    std::u16string quoted = u"\"";
    for (char16_t c : out) {
        if (c == u'"') quoted += u'"';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

std::string record(const std::vector<std::string>& fields) {
    std::u16string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += u'\t';
        // The reports' fields are UTF-8 made from UTF-16, so they always convert.
        line += cell(fromUtf8(fields[i]).value_or(u"\uFFFD"));
    }
    line += u"\r\n";
    std::string out;
    out.reserve(line.size() * 2);
    for (char16_t c : line) {
        // Low byte first, whatever the machine's own order: 'A' becomes 41 00.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

void SheetOutput::write(std::string_view csvRecords) {
    const csv::Parsed parsed = csv::parse(csvRecords);
    if (!parsed.error.empty())
        throw Failure(hr::Unexpected, u"The report's rows could not be put in the spreadsheet's "
                                      u"form: " +
                                          u16(parsed.error) + u".");
    std::string out;
    if (!started_) out += ByteOrderMark;
    for (const auto& r : parsed.records)
        out += record(r.fields);
    out_.write(out);
    // Set only after the write returns, so if the first one throws, the next call puts the
    // byte-order mark out again.
    started_ = true;
}

} // namespace bm::batch::sheet
