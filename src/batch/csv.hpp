#pragma once
// CSV as RFC 4180 writes it: fields separated by commas, records ended by CR LF, a field quoted
// when it holds a comma, a quote, CR or LF, with its quotes doubled.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::batch::csv {

// One record, its line end included.
std::string record(const std::vector<std::string>& fields);

struct Record {
    std::vector<std::string> fields;
    std::size_t line = 0; // 1-based line on which the record starts
};

struct Parsed {
    std::vector<Record> records;
    std::string error; // empty when the text is well formed
    std::size_t errorLine = 0;
};

// Reads records ended by CR LF or LF (the last may lack its end). A quoted field may span
// lines. A line with nothing on it gives a record of one empty field.
Parsed parse(std::string_view text);

} // namespace bm::batch::csv
