#pragma once
// The lines spoken between the batch program and its worker processes. A line is fields joined
// by tabs; a field is lossless UTF-8 of its UTF-16 text with '\', tab, CR and LF escaped.
//
//   to a worker:    job <list|repoint|where-used> <0|1 dry run>     journal <folder>
//                   rule <exact|prefix|replace> <old> <new> <where>
//                   search (a search folder was given)     found <path>
//                   doc <sequence> <path>
//   from a worker:  row <index> <old> <new> <action> <exists> <detail>   (fieldsOf a Row)
//                   used <rule> ...
//                   kept <copy> <before> <written>       (its save's journal record)
//                   done <sequence>
//                   server <description>        (the document server can't be created)

#include "batch/document_worker.hpp"
#include "batch/report.hpp"
#include "batch/rules.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::batch::protocol {

const char* modeName(Mode mode) noexcept;
const char* kindName(RuleRow::Kind kind) noexcept;

std::string line(const std::vector<std::u16string>& fields);
// nullopt for a line that is not well formed.
std::optional<std::vector<std::u16string>> fields(std::string_view line);

std::vector<std::string> jobLines(const Job& job, const Rules& rules);
std::string documentLine(std::size_t sequence, const std::u16string& path);
std::vector<std::string> resultLines(std::size_t sequence, const DocumentResult& result);
std::string serverLine(const std::u16string& description);

// Puts a worker's answer for one document back together.
class ResultReader {
  public:
    enum class State { More, Done, ServerFailed, Broken };
    // Done: result() holds the rows of the document with that sequence. ServerFailed:
    // serverFailure() says why. Broken: the line makes no sense.
    State feed(std::string_view line, std::size_t expectedSequence);
    DocumentResult takeResult(std::u16string document);
    const std::u16string& serverFailure() const noexcept { return serverFailure_; }

  private:
    std::vector<Row> rows_;
    std::vector<std::size_t> rulesUsed_;
    std::optional<journal::Entry> kept_;
    std::u16string serverFailure_;
};

} // namespace bm::batch::protocol
