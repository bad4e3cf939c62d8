#include "docserver/document.hpp"

#include "docserver/text.hpp"

#include <nlohmann/json.hpp>

#include <array>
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

} // namespace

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
