/*
 * Turns lists of fields into CSV text, and CSV text back into records. The writer decides on
 * quotes field by field; the reader goes through the text once, its nested loops sharing one index
 * and one line counter. At the first malformed spot the reader returns the records finished before
 * it along with the error, so a caller must look at the error before relying on the records.
 */
#include "batch/csv.hpp"

namespace bm::batch::csv {

std::string record(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& f = fields[i];
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            // Doubling tells a quote in the data from the closing one: 5"x is written as "5""x".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
    return out;
}

Parsed parse(std::string_view text) {
    Parsed p;
    std::size_t i = 0, line = 1;
    while (i < text.size()) {
        Record r;
        r.line = line;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        p.error = "a quoted field is not closed";
                        // The line counter may have run on to the end of the text by now, so the
                        // record's start is reported.
                        p.errorLine = r.line;
                        return p;
                    }
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    field += c;
                }
                if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                    p.error = "text follows a quoted field";
                    p.errorLine = line;
                    return p;
                }
            } else {
                // A CR ends the field only when LF follows; a lone one is kept as data.
                while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                    if (text[i] == '"') {
                        p.error = "a quote inside a field that is not quoted";
                        p.errorLine = line;
                        return p;
                    }
                    field += text[i++];
                }
            }
            r.fields.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                // Going round again even at the end of the text makes "a," two fields, the second
                // empty.
                ++i;
                continue;
            }
            break;
        }
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') {
            ++i;
            ++line;
        }
        p.records.push_back(std::move(r));
    }
    return p;
}

} // namespace bm::batch::csv
