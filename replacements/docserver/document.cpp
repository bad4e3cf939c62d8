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

Result<ReferenceEntry> readReference(const Json& entry, std::size_t index) {
    const std::string where = "\"references\"[" + std::to_string(index) + "].";
    if (!entry.is_object())
        return malformed("\"references\"[" + std::to_string(index) + "] must be an object, not " +
                         typeName(entry));
    auto path = requiredText(entry, "path", where);
    if (!path.ok()) return path.error();
    auto expects = requiredText(entry, "expects", where);
    if (!expects.ok()) return expects.error();
    const auto kind = kindForFileName(path.value());
    if (!kind)
        return malformed(where + "\"path\" must name a .ipt, .iam or .idw file, not \"" +
                         path.value() + "\"");
    return ReferenceEntry{std::move(path.value()), std::move(expects.value()), *kind};
}

Result<Document> readDocument(const Json& root) {
    const auto format = root.find("format");
    if (format == root.end()) return notADocument("it has no \"format\" entry");
    if (!format->is_string() || format->get<std::string>() != FormatName)
        return notADocument("its \"format\" is " + format->dump() + ", not \"" +
                            std::string(FormatName) + "\"");

    const auto version = root.find("version");
    if (version == root.end()) return malformed("\"version\" is missing");
    if (!version->is_number_integer() || version->get<std::int64_t>() != FormatVersion)
        return malformed("version " + version->dump() + " is not supported (only " +
                         std::to_string(FormatVersion) + " is)");

    Document document;
    auto kindText = requiredText(root, "kind", "");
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

    auto identity = requiredText(root, "identity", "");
    if (!identity.ok()) return identity.error();
    document.identity = std::move(identity.value());

    // A document without references (most parts) may leave the list out.
    if (const auto refs = root.find("references"); refs != root.end()) {
        if (!refs->is_array())
            return malformed("\"references\" must be an array, not " + typeName(*refs));
        for (std::size_t i = 0; i < refs->size(); ++i) {
            auto entry = readReference((*refs)[i], i);
            if (!entry.ok()) return entry.error();
            document.references.push_back(std::move(entry.value()));
        }
    }
    return document;
}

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
        const Json root = Json::parse(text.begin(), text.end());
        return readDocument(root);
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
