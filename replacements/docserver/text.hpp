#pragma once
// Conversions between the interface's UTF-16 strings, the documents' UTF-8 text and file-system
// paths. Paths are UTF-16 on Windows and UTF-8 bytes elsewhere; these keep both exact.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bm::docserver {

// Fails on ill-formed input (an unpaired surrogate, a bad UTF-8 sequence).
std::optional<std::string> toUtf8(std::u16string_view text);
std::optional<std::u16string> toUtf16(std::string_view utf8);

// For messages: never fail, ill-formed parts become U+FFFD.
std::u16string toUtf16Lossy(std::string_view utf8);
std::u16string wellFormed(std::u16string_view text);

// A path as the interface passes it; fails on text that no file name can hold.
std::optional<std::filesystem::path> pathFromUtf16(std::u16string_view text);
// A path as written inside a document: UTF-8, either separator.
std::optional<std::filesystem::path> pathFromDocumentText(std::string_view utf8);
// A path as written into a document: UTF-8 with forward slashes, readable on every platform.
std::optional<std::string> pathToDocumentText(const std::filesystem::path& path);
// The full path as reported to clients, with the platform's own separators.
std::u16string displayPath(const std::filesystem::path& path);

} // namespace bm::docserver
