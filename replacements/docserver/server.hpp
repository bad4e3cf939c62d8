#pragma once
// The replacement document server's logic, independent of COM: it opens documents, lists and
// re-points their references, and saves them through the server's save set.

#include "docserver/document.hpp"
#include "docserver/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::docserver {

// What a document's file held when it was read, to tell whether someone changed it since.
struct FileSnapshot {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    std::string content; // also the text that a save edits
};

// Which file a document was read from (its volume and its number there), so that the document is
// known again under another name (a link, another spelling of the path) without asking the disk.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0, high = 0; // a 128-bit file id where the file system has one
    friend bool operator==(const FileId&, const FileId&) = default;
};

// One opened document. The server and every client object that refers to it share it, so they
// all see the same references. After the server is closed every operation fails with
// code::Closed.
class OpenedDocument {
  public:
    const std::filesystem::path& path() const noexcept { return path_; }
    std::u16string fullPath() const;
    Kind kind() const noexcept { return kind_; }
    const std::string& identity() const noexcept { return identity_; }
    bool isOpen() const noexcept { return open_; }

    Result<std::int32_t> referenceCount() const;
    // Checks a 1-based index as clients pass it; gives the 0-based slot.
    Result<std::size_t> referenceSlot(std::int64_t index) const;
    Result<std::u16string> referencePath(std::size_t slot) const;
    // referencePath() written into the caller's own storage, for a caller that copies it there
    // anyway: `place(size)` gives room for that many units, which are then filled.
    template <class Place> Status copyReferencePath(std::size_t slot, Place place) const;
    // Points the reference at another file of the same kind and the expected identity; on any
    // failure the reference stays as it was.
    Status replaceTarget(std::size_t slot, std::u16string_view newPath);

  private:
    friend class Server;

    // A target's units as clients see them: with the platform's own separators.
    static constexpr char16_t shownUnit(char16_t c) noexcept {
#ifdef _WIN32
        return c == u'/' ? u'\\' : c;
#else
        return c;
#endif
    }
    Result<const std::u16string*> target(std::size_t slot) const;

    // Paths as the platform's path text in UTF-16, not std::filesystem::path: a document holds
    // thousands, and building each as a path costs far more than the text (mingw's above all).
    struct Reference {
        std::u16string target; // full, normalised
        // What `text` names, once the target has been moved from it; none while the target is
        // still what `text` names. While the target is the same, text is kept.
        std::optional<std::u16string> written;
        std::string text; // as the document's file spells it
        std::string expects;
        Kind kind = Kind::Part;
    };

    Status checkOpen() const;

    std::filesystem::path path_;
    Kind kind_ = Kind::Part;
    std::string identity_;
    std::vector<Reference> references_;
    FileSnapshot snapshot_;
    std::optional<FileId> fileId_; // none where the platform can't tell
    bool open_ = true;
};

template <class Place>
Status OpenedDocument::copyReferencePath(std::size_t slot, Place place) const {
    auto held = target(slot);
    if (!held.ok()) return held.error();
    const std::u16string& text = *held.value();
    auto* out = place(text.size());
    for (const char16_t c : text)
        *out++ = shownUnit(c);
    return {};
}

// Checked: the file to save over is held and its check passed; nothing is written yet.
enum class SaveStage { Checked, WriteTemporary, ReplaceOriginal };

class Server {
  public:
    // Opening a document that is already open gives the same document: by its full path, or by
    // the file it was read from, which each open learns from the one read of the file.
    Result<std::shared_ptr<OpenedDocument>> open(std::u16string_view path);

    // The save set: documents to save, each under a path, by the next performSave.
    Status addToSaveSet(const std::shared_ptr<OpenedDocument>& document, std::u16string_view path);
    std::size_t saveSetSize() const noexcept { return saveSet_.size(); }
    // Saves each added document in the order added. Each save writes a temporary file beside the
    // target and renames it over the target, so a failed save leaves the old file whole; a link
    // is saved through, into the file it points at. Only the reference paths change in the text.
    // A save over the document's own file is refused when that file changed since it was read.
    // From that check to the replace the file is held, so that no other writer (another server
    // saving it, say) can come in between; one that holds it already makes the save fail.
    // Every entry leaves the set, saved or not, so that a failed save is never tried again with
    // the next document's; add it again to retry. Reports the first failure.
    Status performSave();

    // Closes every opened document and empties the save set. The server may open again.
    void close();

    // Tests simulate a failing disk with this: returning true makes that stage fail.
    using SaveFault = std::function<bool(SaveStage)>;
    void setSaveFaultForTesting(SaveFault fault) { fault_ = std::move(fault); }

  private:
    struct SaveEntry {
        std::shared_ptr<OpenedDocument> document;
        std::filesystem::path path;
    };

    Status save(OpenedDocument& document, const std::filesystem::path& target);

    std::vector<std::shared_ptr<OpenedDocument>> opened_;
    std::vector<SaveEntry> saveSet_;
    SaveFault fault_;
};

} // namespace bm::docserver
