#include "docserver/document.hpp"

#include "docserver/text.hpp"
#include "platform/utf8.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <stdexcept>

namespace bm::docserver {
namespace {

using Json = nlohmann::json;

struct KindInfo {
    Kind kind;
    std::string_view name;
    std::string_view extension;
};
constexpr std::array<KindInfo, 3> Kinds{{
    {Kind::Part, "part", ".ipt"},
    {Kind::Assembly, "assembly", ".iam"},
    {Kind::Drawing, "drawing", ".idw"},
}};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

Error notADocument(std::string detail) {
    return Error{code::NotADocument, toUtf16Lossy(detail)};
}
Error malformed(std::string detail) {
    return Error{code::Malformed, toUtf16Lossy(detail)};
}

// The parser itself is iterative, but keeping the depth small bounds every later walk as well.
bool nestedTooDeep(std::string_view text) noexcept {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > MaxNesting) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest reads well.
std::string parserMessage(const nlohmann::json::exception& e) {
    std::string message = e.what();
    if (const auto end = message.find("] ");
        message.starts_with("[json.exception") && end != std::string::npos)
        message.erase(0, end + 2);
    return message;
}

std::string typeName(const Json& value) {
    return value.type_name();
}

// A member that must be a non-empty string.
Result<std::string> requiredText(const Json& object, const std::string& key,
                                 const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end()) return malformed(where + "\"" + key + "\" is missing");
    if (!it->is_string())
        return malformed(where + "\"" + key + "\" must be a string, not " + typeName(*it));
    std::string text = it->get<std::string>();
    if (text.empty()) return malformed(where + "\"" + key + "\" must not be empty");
    return text;
}

// What a reference's "path" or "expects" member was, as the last of its name in the entry.
struct EntryMember {
    enum class State { Missing, Text, Other } state = State::Missing;
    std::string text;      // for Text
    const char* type = ""; // for Other: the JSON type's name
};

// Where a reference's member is, for messages: "references"[2]."path".
std::string memberOf(std::size_t index, std::string_view key) {
    return "\"references\"[" + std::to_string(index) + "].\"" + std::string(key) + "\"";
}

// A member of a reference, as the walk found it, that must be a non-empty string. Messages are
// only composed for a fault: most documents have none, and thousands of references.
Result<std::string> requiredText(EntryMember& member, std::string_view key, std::size_t index) {
    switch (member.state) {
    case EntryMember::State::Missing:
        return malformed(memberOf(index, key) + " is missing");
    case EntryMember::State::Other:
        return malformed(memberOf(index, key) + " must be a string, not " + member.type);
    case EntryMember::State::Text:
        break;
    }
    if (member.text.empty()) return malformed(memberOf(index, key) + " must not be empty");
    return std::move(member.text);
}

Result<ReferenceEntry> readReference(EntryMember& pathMember, EntryMember& expectsMember,
                                     std::size_t index) {
    auto path = requiredText(pathMember, "path", index);
    if (!path.ok()) return path.error();
    auto expects = requiredText(expectsMember, "expects", index);
    if (!expects.ok()) return expects.error();
    const auto kind = kindForFileName(path.value());
    if (!kind)
        return malformed(memberOf(index, "path") + " must name a .ipt, .iam or .idw file, not \"" +
                         path.value() + "\"");
    return ReferenceEntry{std::move(path.value()), std::move(expects.value()), *kind};
}

// Reads a document's text as the parser walks it, without a tree of the whole: each reference
// goes straight into the list, and only the few top-level members checked below are kept as
// values (of members that appear twice, the last counts, as in a parsed object). Unknown members
// are passed over. Every check waits for the end of the text, so that text that isn't JSON is
// always reported as such.
class DocumentReader final : public nlohmann::json_sax<Json> {
  public:
    // After a parse that succeeded.
    Result<Document> document() {
        Document document;
        const auto format = root_.find("format");
        if (format == root_.end()) return notADocument("it has no \"format\" entry");
        if (!format->is_string() || format->get<std::string>() != FormatName)
            return notADocument("its \"format\" is " + format->dump() + ", not \"" +
                                std::string(FormatName) + "\"");

        const auto version = root_.find("version");
        if (version == root_.end()) return malformed("\"version\" is missing");
        if (!version->is_number_integer() || version->get<std::int64_t>() != FormatVersion)
            return malformed("version " + version->dump() + " is not supported (only " +
                             std::to_string(FormatVersion) + " is)");

        auto kindText = requiredText(root_, "kind", "");
        if (!kindText.ok()) return kindText.error();
        bool known = false;
        for (const auto& info : Kinds) {
            if (info.name == kindText.value()) {
                document.kind = info.kind;
                known = true;
            }
        }
        if (!known)
            return malformed("\"kind\" must be \"part\", \"assembly\" or \"drawing\", not \"" +
                             kindText.value() + "\"");

        auto identity = requiredText(root_, "identity", "");
        if (!identity.ok()) return identity.error();
        document.identity = std::move(identity.value());

        // A document without references (most parts) may leave the list out.
        if (const auto refs = root_.find("references"); refs != root_.end())
            return malformed("\"references\" must be an array, not " + typeName(*refs));
        if (brokenReference_) return *brokenReference_;
        document.references = std::move(references_);
        return document;
    }

    const std::string& parseError() const noexcept { return parseError_; }

    bool null() override { return scalar(nullptr, "null"); }
    bool boolean(bool value) override { return scalar(value, "boolean"); }
    bool number_integer(number_integer_t value) override { return scalar(value, "number"); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value, "number"); }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar(value, "number");
    }
    bool binary(binary_t& value) override { return scalar(Json::binary(value), "binary"); }
    bool string(string_t& value) override {
        if (skipped_ == 0 && building_.empty()) {
            if (at_ == At::EntryValue) {
                if (member_) {
                    member_->state = EntryMember::State::Text;
                    member_->text = value;
                }
                at_ = At::Entry;
                return true;
            }
        }
        return scalar(value, "string");
    }

    bool start_object(std::size_t) override { return start(Json::value_t::object, "object"); }
    bool start_array(std::size_t) override { return start(Json::value_t::array, "array"); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool key(string_t& name) override {
        if (skipped_ > 0) return true;
        if (!building_.empty()) {
            slot_ = &(*building_.back())[name];
            return true;
        }
        if (at_ == At::Root) {
            rootKey_ = name;
            at_ = At::RootValue;
        } else if (at_ == At::Entry) {
            member_ = name == "path" ? &path_ : name == "expects" ? &expects_ : nullptr;
            at_ = At::EntryValue;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        parseError_ = parserMessage(e);
        return false;
    }

  private:
    // Where the walk is when it is neither passing over a value nor building one.
    enum class At { Start, Root, RootValue, Entries, Entry, EntryValue };

    static bool kept(const std::string& key) {
        return key == "format" || key == "version" || key == "kind" || key == "identity" ||
               key == "references";
    }

    // A new "references" list replaces any earlier one.
    void restartReferences() {
        root_.erase("references");
        references_.clear();
        brokenReference_.reset();
        entries_ = 0;
    }

    // Puts a value where the tree being built expects it: into its array, or at its member.
    Json* place(Json value) {
        if (!building_.empty() && building_.back()->is_array()) {
            building_.back()->push_back(std::move(value));
            return &building_.back()->back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    // A value that starts (and for scalars ends) here, outside any value passed over or built:
    // whether it was taken in whole, or is to be built or passed over.
    enum class Take { Done, Build, Skip };
    Take begin(const char* type, bool container) {
        switch (at_) {
        case At::Start:
            at_ = At::Root;
            return Take::Done;
        case At::RootValue:
            at_ = At::Root;
            if (!kept(rootKey_)) return Take::Skip;
            if (rootKey_ == "references") restartReferences();
            slot_ = &root_[rootKey_];
            return Take::Build;
        case At::Entries:
            if (!container || std::string_view(type) != "object") {
                // Not an entry at all: the first such fault is the one reported.
                if (!brokenReference_)
                    brokenReference_ = malformed("\"references\"[" + std::to_string(entries_) +
                                                 "] must be an object, not " + type);
                ++entries_;
                return Take::Skip;
            }
            at_ = At::Entry;
            path_ = EntryMember{};
            expects_ = EntryMember{};
            return Take::Done;
        case At::EntryValue:
            at_ = At::Entry;
            if (member_) {
                member_->state = EntryMember::State::Other;
                member_->type = type;
            }
            return Take::Skip;
        case At::Root:
        case At::Entry:
            break;
        }
        return Take::Skip; // a value where a key belongs: the parser never gives one
    }

    template <class Value> bool scalar(Value&& value, const char* type) {
        if (skipped_ > 0) return true;
        if (!building_.empty() || begin(type, false) == Take::Build)
            place(Json(std::forward<Value>(value)));
        return true;
    }

    bool start(Json::value_t kind, const char* type) {
        if (skipped_ > 0) {
            ++skipped_;
            return true;
        }
        if (building_.empty()) {
            if (at_ == At::RootValue && rootKey_ == "references" && kind == Json::value_t::array) {
                restartReferences();
                at_ = At::Entries;
                return true;
            }
            switch (begin(type, true)) {
            case Take::Done:
                return true;
            case Take::Skip:
                skipped_ = 1;
                return true;
            case Take::Build:
                break;
            }
        }
        building_.push_back(place(Json(kind)));
        return true;
    }

    bool end() {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        if (!building_.empty()) {
            building_.pop_back();
            return true;
        }
        if (at_ == At::Entry) {
            if (!brokenReference_) {
                auto entry = readReference(path_, expects_, entries_);
                if (entry.ok())
                    references_.push_back(std::move(entry.value()));
                else
                    brokenReference_ = entry.error();
            }
            ++entries_;
            at_ = At::Entries;
        } else if (at_ == At::Entries) {
            at_ = At::Root;
        }
        return true;
    }

    At at_ = At::Start;
    std::size_t skipped_ = 0;     // depth inside a value passed over
    std::vector<Json*> building_; // the containers of a kept value, outermost first
    Json* slot_ = nullptr;        // where the next value of a kept object goes
    std::string rootKey_;
    Json root_ = Json::object(); // the kept members but a "references" list
    // The "references" list: its entries so far, or the first fault in it.
    std::vector<ReferenceEntry> references_;
    std::optional<Error> brokenReference_;
    std::size_t entries_ = 0;
    EntryMember path_, expects_;
    EntryMember* member_ = nullptr; // the entry's member being read; none for others
    std::string parseError_;
};

// Finds where the "path" value of each reference lies in a document's text, as the parser reads
// it: of members that appear twice, the last one counts. Only text that parseDocument accepted is
// given to it; it still checks every step and gives up on anything unexpected.
class PathLocator {
  public:
    struct Span {
        std::size_t begin = 0; // the opening quote
        std::size_t end = 0;   // one past the closing quote
        bool found = false;
    };

    explicit PathLocator(std::string_view text) : t_(text) {}

    std::optional<std::vector<Span>> locate() {
        if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;
        space();
        if (!take('{')) return std::nullopt;
        std::vector<Span> spans;
        if (!members([&](const std::string& key) {
                if (key != "references" || peek() != '[') return skipValue();
                spans.clear();
                return elements([&] {
                    Span span;
                    if (peek() != '{') {
                        spans.push_back(span);
                        return skipValue();
                    }
                    ++i_;
                    const bool ok = members([&](const std::string& member) {
                        if (member != "path" || peek() != '"') return skipValue();
                        span.begin = i_;
                        if (!string(nullptr)) return false;
                        span.end = i_;
                        span.found = true;
                        return true;
                    });
                    spans.push_back(span);
                    return ok;
                });
            }))
            return std::nullopt;
        return spans;
    }

  private:
    char peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    void space() {
        while (i_ < t_.size() &&
               (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }

    // The members of an object whose "{" was taken; `value` reads each value.
    template <class Value> bool members(Value value) {
        space();
        if (take('}')) return true;
        for (;;) {
            space();
            std::string key;
            if (!string(&key)) return false;
            space();
            if (!take(':')) return false;
            space();
            if (!value(key)) return false;
            space();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

    // The elements of an array at its "[".
    template <class Element> bool elements(Element element) {
        if (!take('[')) return false;
        space();
        if (take(']')) return true;
        for (;;) {
            space();
            if (!element()) return false;
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    std::optional<char32_t> hex4() {
        if (i_ + 4 > t_.size()) return std::nullopt;
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<char32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    // A string at its opening quote; decoded into `out` when given (keys only: "\u0070ath" is
    // "path" to the parser as well).
    bool string(std::string* out) {
        if (!take('"')) return false;
        while (i_ < t_.size()) {
            const char c = t_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                if (out) *out += c;
                continue;
            }
            if (i_ >= t_.size()) return false;
            const char e = t_[i_++];
            if (e == 'u') {
                auto cp = hex4();
                if (!cp) return false;
                if (*cp >= 0xD800 && *cp <= 0xDBFF && t_.substr(i_, 2) == "\\u") {
                    i_ += 2;
                    const auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                    *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                if (out) appendUtf8(*out, *cp);
                continue;
            }
            constexpr std::string_view from = "\"\\/bfnrt";
            constexpr std::string_view to = "\"\\/\b\f\n\r\t";
            const auto k = from.find(e);
            if (k == std::string_view::npos) return false;
            if (out) *out += to[k];
        }
        return false;
    }

    // Any value: strings and containers (nested to any depth, without recursion) are walked,
    // numbers and literals run to the next delimiter.
    bool skipValue() {
        const char c = peek();
        if (c == '"') return string(nullptr);
        if (c != '{' && c != '[') {
            const std::size_t start = i_;
            while (i_ < t_.size() &&
                   std::string_view(",]} \t\r\n").find(t_[i_]) == std::string_view::npos)
                ++i_;
            return i_ > start;
        }
        std::size_t depth = 0;
        while (i_ < t_.size()) {
            const char d = t_[i_];
            if (d == '"') {
                if (!string(nullptr)) return false;
                continue;
            }
            ++i_;
            if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0) return true;
            }
        }
        return false;
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

} // namespace

Result<std::string> rewritePaths(std::string_view original, const std::vector<std::string>& paths) {
    const auto before = parseDocument(original);
    if (!before.ok()) return before.error();
    const auto& references = before.value().references;
    if (references.size() != paths.size())
        return malformed("it has " + std::to_string(references.size()) + " references, not " +
                         std::to_string(paths.size()));
    const auto spans = PathLocator(original).locate();
    if (!spans || spans->size() != paths.size())
        return malformed("the references in its text could not be found");

    std::string out;
    out.reserve(original.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == references[i].path) continue;
        const auto& span = (*spans)[i];
        if (!span.found || span.begin < copied || span.end > original.size())
            return malformed("the references in its text could not be found");
        std::string value;
        try {
            value = Json(paths[i]).dump();
        } catch (const nlohmann::json::exception& e) {
            return malformed("the path of reference " + std::to_string(i + 1) +
                             " cannot be written: " + parserMessage(e));
        }
        out.append(original.substr(copied, span.begin - copied));
        out += value;
        copied = span.end;
    }
    out.append(original.substr(copied));

    // What was written must read back as the same document with the new paths, or nothing is
    // saved.
    const auto after = parseDocument(out);
    bool same = after.ok() && after.value().kind == before.value().kind &&
                after.value().identity == before.value().identity &&
                after.value().references.size() == paths.size();
    for (std::size_t i = 0; same && i < paths.size(); ++i)
        same = after.value().references[i].path == paths[i] &&
               after.value().references[i].expects == references[i].expects;
    if (!same) return malformed("its rewritten text does not read back as the same document");
    return out;
}

std::string_view kindName(Kind kind) noexcept {
    for (const auto& info : Kinds)
        if (info.kind == kind) return info.name;
    return "document";
}

std::optional<Kind> kindForFileName(std::string_view name) noexcept {
    const auto slash = name.find_last_of("/\\");
    const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = leaf.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    for (const auto& info : Kinds)
        if (equalsIgnoringAsciiCase(leaf.substr(dot), info.extension)) return info.kind;
    return std::nullopt;
}

std::optional<Kind> kindForPath(const std::filesystem::path& path) {
    const auto text = toUtf8(displayPath(path.filename()));
    if (!text) return std::nullopt;
    return kindForFileName(*text);
}

Result<Document> parseDocument(std::string_view text) {
    if (text.size() > MaxDocumentBytes)
        return malformed("it is larger than " + std::to_string(MaxDocumentBytes / 1024 / 1024) +
                         " MiB");
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3); // editors on Windows add it
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return notADocument("it is UTF-16 text, and documents are UTF-8");
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return notADocument("it is empty");
    if (text[start] != '{') return notADocument("it does not start with a JSON object");
    if (nestedTooDeep(text))
        return malformed("it is nested deeper than " + std::to_string(MaxNesting) + " levels");

    try {
        DocumentReader reader;
        if (!Json::sax_parse(text.begin(), text.end(), &reader))
            return malformed("it is not valid JSON: " + reader.parseError());
        return reader.document();
    } catch (const nlohmann::json::exception& e) {
        return malformed("it is not valid JSON: " + parserMessage(e));
    } catch (const std::bad_alloc&) {
        return malformed("it is too large to read");
    }
}

std::string serializeDocument(const Document& document) {
    nlohmann::ordered_json root;
    root["format"] = FormatName;
    root["version"] = FormatVersion;
    root["kind"] = kindName(document.kind);
    root["identity"] = document.identity;
    root["references"] = nlohmann::ordered_json::array();
    for (const auto& reference : document.references)
        root["references"].push_back({{"path", reference.path}, {"expects", reference.expects}});
    try {
        return root.dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(parserMessage(e));
    }
}

} // namespace bm::docserver
