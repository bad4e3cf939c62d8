#pragma once
// The document format of the replacement server: a small JSON text. It names the document's kind,
// its identity (what a reference checks before it accepts a file as its target) and its references.
//
//   {"format": "brindlemark-document", "version": 1, "kind": "assembly", "identity": "Frame A",
//    "references": [{"path": "Moved/Bracket.ipt", "expects": "Bracket A"}]}

#include "docserver/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::docserver {

inline constexpr std::string_view FormatName = "brindlemark-document";
inline constexpr int FormatVersion = 1;
// Bounds that keep hostile input cheap: nothing real comes near them.
inline constexpr std::size_t MaxDocumentBytes = 16u * 1024u * 1024u;
inline constexpr int MaxNesting = 64;

enum class Kind { Part, Assembly, Drawing };

// "part", "assembly", "drawing": the form used in the file and in messages.
std::string_view kindName(Kind kind) noexcept;
// By extension (.ipt, .iam, .idw), case-insensitive; nullopt for any other name.
std::optional<Kind> kindForFileName(std::string_view name) noexcept;
std::optional<Kind> kindForPath(const std::filesystem::path& path);

struct ReferenceEntry {
    std::string path;       // as written: UTF-8, relative to the document's folder or absolute
    std::string expects;    // identity of the file the reference accepts
    Kind kind = Kind::Part; // from the path's extension
};

struct Document {
    Kind kind = Kind::Part;
    std::string identity;
    std::vector<ReferenceEntry> references;
};

// Reads a document's text. Never throws for any input. On failure the code is
// code::NotADocument (not text of this format at all) or code::Malformed (of this format, but
// broken), and the description is a clause such as `"kind" is missing`, which callers put into a
// sentence naming the file.
Result<Document> parseDocument(std::string_view text);

// The canonical text of a document, ending in a newline. Throws std::runtime_error when a string
// in it is not valid UTF-8 (which parseDocument never produces).
std::string serializeDocument(const Document& document);

// The text `original` (a document that parseDocument reads) with the "path" of reference i
// replaced by paths[i]. Every other byte stays as it was: members this server doesn't use, their
// order, the layout, the byte-order mark; a path that is unchanged keeps its own spelling too, so
// a document with nothing changed comes back byte for byte. Fails with code::Malformed when the
// text isn't such a document, has another number of references, or a path isn't UTF-8.
Result<std::string> rewritePaths(std::string_view original, const std::vector<std::string>& paths);

} // namespace bm::docserver
