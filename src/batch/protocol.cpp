#include "batch/protocol.hpp"

#include "batch/text.hpp"

#include <charconv>

namespace bm::batch::protocol {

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
    if (!finish()) return std::nullopt;
    return out;
}

std::vector<std::string> jobLines(const Job& job, const Rules& rules) {
    std::vector<std::string> out;
    out.push_back(
        line({u"job", job.mode == Mode::List ? u"list" : u"repoint", job.dryRun ? u"1" : u"0"}));
    for (const auto& r : rules.exactRows())
        out.push_back(line({u"exact", r.old, r.neu}));
    for (const auto& r : rules.prefixRows())
        out.push_back(line({u"prefix", r.old, r.neu}));
    for (const auto& r : rules.replaceRows())
        out.push_back(line({u"replace", r.old, r.neu}));
    if (rules.searching()) out.push_back(line({u"search"}));
    for (const auto& f : rules.foundFiles())
        out.push_back(line({u"found", f}));
    return out;
}

std::string documentLine(std::size_t sequence, const std::u16string& path) {
    return line({u"doc", decimal(static_cast<std::int64_t>(sequence)), path});
}

std::vector<std::string> resultLines(std::size_t sequence, const DocumentResult& result) {
    std::vector<std::string> out;
    for (const Row& r : result.rows)
        out.push_back(line({u"row", decimal(r.index), r.old, r.neu, u16(actionName(r.action)),
                            u16(existenceName(r.exists)), r.detail}));
    out.push_back(line({u"done", decimal(static_cast<std::int64_t>(sequence))}));
    return out;
}

std::string serverLine(const std::u16string& description) {
    return line({u"server", description});
}

namespace {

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

template <class E, std::size_t N>
std::optional<E> named(const std::u16string& text, const char* (*name)(E) noexcept) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == u16(name(static_cast<E>(i)))) return static_cast<E>(i);
    return std::nullopt;
}

} // namespace

ResultReader::State ResultReader::feed(std::string_view text, std::size_t expectedSequence) {
    const auto f = fields(text);
    if (!f || f->empty()) return State::Broken;
    const auto& v = *f;
    if (v[0] == u"row" && v.size() == 7) {
        const auto index = number<std::int32_t>(v[1]);
        const auto action = named<Action, ActionCount>(v[4], actionName);
        const auto exists = named<probe::Answer, probe::AnswerCount>(v[5], existenceName);
        if (!index || !action || !exists) return State::Broken;
        rows_.push_back({*index, v[2], v[3], *action, *exists, v[6]});
        return State::More;
    }
    if (v[0] == u"done" && v.size() == 2) {
        const auto sequence = number<std::size_t>(v[1]);
        return sequence && *sequence == expectedSequence ? State::Done : State::Broken;
    }
    if (v[0] == u"server" && v.size() == 2) {
        serverFailure_ = v[1];
        return State::ServerFailed;
    }
    return State::Broken;
}

DocumentResult ResultReader::takeResult(std::u16string document) {
    DocumentResult r{std::move(document), std::move(rows_)};
    rows_.clear();
    return r;
}

} // namespace bm::batch::protocol
