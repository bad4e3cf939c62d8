/*
 * Turns jobs, documents and results into lines of text and back. line() and fields() are the two
 * halves of the format: the other writers go through line(), and ResultReader::feed() takes each
 * line apart with fields(). A result is a run of row, used and kept lines closed by a done line.
 * feed() gathers them until then, and takeResult() hands them over and empties the reader for the
 * next document.
 */
#include "batch/protocol.hpp"

#include "batch/text.hpp"

#include <algorithm>
#include <charconv>

namespace bm::batch::protocol {

const char* modeName(Mode mode) noexcept {
    switch (mode) {
    case Mode::List:
        return "list";
    case Mode::Repoint:
        return "repoint";
    case Mode::WhereUsed:
        return "where-used";
    case Mode::Tree: // its workers are asked to list
        return "tree";
    case Mode::Undo: // done by the program itself, never by a worker
        return "undo";
    case Mode::Move: // likewise
        return "move";
    }
    return "?";
}

const char* kindName(RuleRow::Kind kind) noexcept {
    switch (kind) {
    case RuleRow::Kind::Exact:
        return "exact";
    case RuleRow::Kind::Prefix:
        return "prefix";
    case RuleRow::Kind::Replace:
        return "replace";
    }
    return "?";
}

// Escaping works byte by byte, as the bytes of a non-ASCII character are all above 0x7F and can't
// be mistaken for a tab or a backslash. The field a\b goes out as a\\b, so a bare tab in the
// result is a separator and a bare line end can't occur.
std::string line(const std::vector<std::u16string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += '\t';
        for (char c : toWide8(fields[i])) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
            }
        }
    }
    return out;
}

std::optional<std::vector<std::u16string>> fields(std::string_view text) {
    std::vector<std::u16string> out;
    std::string field;
    // Decodes a field only once it is whole, because the loop below adds single bytes and a
    // character may take several. Text that can't be decoded makes the whole line malformed.
    const auto finish = [&] {
        auto f = fromWide8(field);
        if (!f) return false;
        out.push_back(std::move(*f));
        field.clear();
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t') {
            if (!finish()) return std::nullopt;
        } else if (c == '\\') {
            // A backslash needs a character after it; one at the end of the line means that the
            // line was cut or was not made by line().
            if (++i >= text.size()) return std::nullopt;
            switch (text[i]) {
            case '\\':
                field += '\\';
                break;
            case 't':
                field += '\t';
                break;
            case 'r':
                field += '\r';
                break;
            case 'n':
                field += '\n';
                break;
            default:
                return std::nullopt;
            }
        } else {
            field += c;
        }
    }
    // The last field has no tab after it. So an empty text gives one empty field, and a tab at the
    // end gives an empty last field.
    if (!finish()) return std::nullopt;
    return out;
}

std::vector<std::string> jobLines(const Job& job, const Rules& rules) {
    std::vector<std::string> out;
    out.push_back(line({u"job", u16(modeName(job.mode)), job.dryRun ? u"1" : u"0"}));
    // In the order given, so that a rule has the same position in the worker's rules.
    for (const auto& r : rules.rows())
        out.push_back(line({u"rule", u16(kindName(r.kind)), r.old, r.newPath, r.where}));
    if (!job.journal.empty()) out.push_back(line({u"journal", job.journal}));
    if (rules.searching()) out.push_back(line({u"search"}));
    for (const auto& f : rules.foundFiles())
        out.push_back(line({u"found", f}));
    return out;
}

std::string documentLine(std::size_t sequence, const std::u16string& path) {
    return line({u"doc", decimal(static_cast<std::int64_t>(sequence)), path});
}

// The done line must come last: the reader takes the result as complete when it sees it.
std::vector<std::string> resultLines(std::size_t sequence, const DocumentResult& result) {
    std::vector<std::string> out;
    for (const Row& r : result.rows) {
        const RowFields rowFields = fieldsOf(r);
        std::vector<std::u16string> words{u"row"};
        words.insert(words.end(), rowFields.begin(), rowFields.end());
        out.push_back(line(words));
    }
    for (const std::size_t rule : result.rulesUsed)
        out.push_back(line({u"used", decimal(static_cast<std::int64_t>(rule))}));
    if (result.kept)
        out.push_back(line(
            {u"kept", result.kept->copy, u16(result.kept->before), u16(result.kept->written)}));
    out.push_back(line({u"done", decimal(static_cast<std::int64_t>(sequence))}));
    return out;
}

std::string serverLine(const std::u16string& description) {
    return line({u"server", description});
}

namespace {

// Takes plain decimal digits only: a sign, a blank or an empty text gives nullopt, and so does a
// number too large for T. Checking the digits first also makes the narrowing to char lossless.
template <class T> std::optional<T> number(const std::u16string& text) {
    std::string ascii;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        ascii += static_cast<char>(c);
    }
    T value{};
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || ascii.empty())
        return std::nullopt;
    return value;
}

} // namespace

ResultReader::State ResultReader::feed(std::string_view text, std::size_t expectedSequence) {
    const auto f = fields(text);
    if (!f || f->empty()) return State::Broken;
    const auto& v = *f;
    if (v[0] == u"row" && v.size() == 1 + RowFieldCount) {
        RowFields rowFields;
        std::copy(v.begin() + 1, v.end(), rowFields.begin());
        auto row = rowOf(rowFields);
        if (!row) return State::Broken;
        rows_.push_back(std::move(*row));
        return State::More;
    }
    if (v[0] == u"used" && v.size() == 2) {
        const auto rule = number<std::size_t>(v[1]);
        if (!rule) return State::Broken;
        rulesUsed_.push_back(*rule);
        return State::More;
    }
    // A document has one save at most, so a second kept line falls through to Broken. The entry's
    // document is left empty here, since the line doesn't carry it; takeResult() fills it in.
    if (v[0] == u"kept" && v.size() == 4 && !kept_) {
        kept_ = journal::Entry{{}, v[1], toUtf8(v[2]), toUtf8(v[3])};
        return State::More;
    }
    if (v[0] == u"done" && v.size() == 2) {
        const auto sequence = number<std::size_t>(v[1]);
        // An answer to another document than the one awaited is Broken, so that rows can't be
        // credited to the wrong document.
        return sequence && *sequence == expectedSequence ? State::Done : State::Broken;
    }
    if (v[0] == u"server" && v.size() == 2) {
        serverFailure_ = v[1];
        return State::ServerFailed;
    }
    return State::Broken;
}

DocumentResult ResultReader::takeResult(std::u16string document) {
    DocumentResult r{std::move(document), std::move(rows_), std::move(rulesUsed_),
                     std::move(kept_)};
    // Taken from r, as the parameter has been moved from by now.
    if (r.kept) r.kept->document = r.document;
    rows_.clear();
    rulesUsed_.clear();
    // Moving from an optional leaves it engaged. Without the reset, the kept line of the next
    // document would look like a second one and be refused.
    kept_.reset();
    return r;
}

} // namespace bm::batch::protocol
