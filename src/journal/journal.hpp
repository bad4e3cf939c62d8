#pragma once
// The journal of a run that writes documents, and the way back from it. A journal is a folder:
// a copy of each document as it was before its save, and a manifest, one JSON object a line:
//
//   {"journal":1,"program":"brindlemark-batch","started":"2026-12-19T00:17:32.123Z","process":42}
//   {"move":{"source":"C:\\A","destination":"D:\\B","folder":true,"renamed":true}}
//   {"document":"C:\\A\\x.iam","copy":"000001.iam","before":"<sha-256>","written":"<sha-256>"}
//
// `before` is the hash of the copy, `written` the hash of what the save left on disk (empty when
// it could not be read back). A line is written whole once its document is saved, so a manifest
// cut short by a crash still names every document before its last line. Both programs keep
// journals in the same place, so one `undo --last` serves both.

#include "platform/files.hpp"
#include "platform/profile.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::journal {

inline constexpr std::u16string_view ManifestName = u"manifest.jsonl";
inline constexpr int FormatVersion = 1;

// %LOCALAPPDATA%\Brindlemark\journal; empty when the user has no such folder.
std::u16string defaultRoot(profile::Profile& profile);
// A new journal's folder under root: "<UTC time>-<process id>", e.g.
// "20261219T001732.123Z-4242", so that names sort by time.
std::u16string newFolder(const std::u16string& root, profile::Profile& profile);

// A file or folder that a run moved before it re-pointed the documents that use it.
struct Move {
    std::u16string source, destination;
    bool folder = false;
    bool renamed = true; // false: copied to another volume, and the source deleted after
    friend bool operator==(const Move&, const Move&) = default;
};

struct Entry {
    std::u16string document; // its full path (after the move, if there was one)
    std::u16string copy;     // the copy's file name in the journal's folder
    std::string before;      // SHA-256 of the copy
    std::string written;     // SHA-256 of what the save wrote; empty: unknown
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The copy's name for the document at this position of a run: the position and its extension.
std::u16string copyName(std::size_t sequence, std::u16string_view document);

// Keeps the copies of one process. Several processes may keep copies in the same journal, each
// under the names of its own positions; only one writes the manifest.
class Copies {
  public:
    Copies(files::FileSystem& fs, std::u16string folder);
    const std::u16string& folder() const noexcept { return folder_; }

    // Before the save: the document's bytes as they are on disk now go into the journal. Throws
    // Failure, and the document must not be saved then.
    Entry keep(const std::u16string& document, std::u16string copy);
    // After a successful save: the hash of what is on disk now. Never fails: a document that
    // can't be read back gets no hash, so that undo leaves it alone.
    void saved(Entry& entry) noexcept;
    // After a failed save the copy is not needed. Never fails.
    void drop(const Entry& entry) noexcept;

  private:
    files::FileSystem& fs_;
    std::u16string folder_;
    bool made_ = false;
};

// The manifest of a journal being written.
class Manifest {
  public:
    // Makes the folder, which must not hold a manifest yet, and writes the header. Throws
    // Failure.
    Manifest(files::FileSystem& fs, std::u16string folder, std::string_view program,
             profile::Profile* profile);
    ~Manifest();
    const std::u16string& folder() const noexcept { return folder_; }
    // One line each, written whole. Throws Failure.
    void add(const Entry& entry);
    void add(const Move& move);
    bool recordsAnything() const noexcept { return records_ > 0; }
    // Closes it; a journal that records nothing is removed again, so that `undo --last` finds
    // the run before. Never fails.
    void finish() noexcept;

  private:
    void line(const std::string& text);
    files::FileSystem& fs_;
    std::u16string folder_;
    std::unique_ptr<files::Output> out_;
    std::size_t records_ = 0;
};

// The window's journal of its one save: silently nothing wherever it can't be written.
class SingleSave {
  public:
    // Keeps the copy now, before the save. fs or profile null: no journal.
    SingleSave(files::FileSystem* fs, profile::Profile* profile,
               const std::u16string& document) noexcept;
    // After the save: records it when it succeeded, removes the copy when it failed.
    void finish(bool saved) noexcept;
    // The journal's folder once a copy was kept; empty otherwise.
    const std::u16string& folder() const noexcept { return folder_; }

  private:
    files::FileSystem* fs_;
    profile::Profile* profile_;
    std::u16string folder_;
    std::optional<Entry> entry_;
};

// What a journal holds, read back. Throws Failure with a description for a person when the
// folder is no journal or its manifest can't be read.
struct Contents {
    std::vector<Entry> entries;
    std::optional<Move> move;
};
Contents read(files::FileSystem& fs, const std::u16string& folder);

// The newest journal under root that records anything; nullopt when there is none.
std::optional<std::u16string> newest(files::FileSystem& fs, const std::u16string& root);

enum class Outcome { Restored, ChangedSince, Unchanged, Failed };
const char* outcomeName(Outcome o) noexcept;

struct Undone {
    std::u16string document;
    Outcome outcome = Outcome::Unchanged;
    std::u16string detail;
    friend bool operator==(const Undone&, const Undone&) = default;
};

// Puts each document back as it was before the run, but only where it still holds exactly what
// the run wrote, newest save first; then the move is undone. Each write is a safeWrite. One row
// per document (and one for the move).
std::vector<Undone> undo(files::FileSystem& fs, const std::u16string& folder,
                         const Contents& contents);

// A copy of the file or folder `from` (every file and folder under it; links are not followed)
// made at `to`, which must not exist. Throws Failure; what was copied so far stays.
void copyTree(files::FileSystem& fs, const std::u16string& from, const std::u16string& to);
// Removes the file or folder and everything under it. Throws Failure; what was not removed
// stays.
void removeTree(files::FileSystem& fs, const std::u16string& path);
// A folder copied to another volume taken back: whatever of it is missing at `source` copied
// back from `destination`, then `destination` removed. Throws Failure.
void moveBack(files::FileSystem& fs, const Move& move);

// Writes bytes in place of the file at path, through a link to its target: a temporary file
// beside it, closed, then put in its place at once. The file holds either its old bytes or all of
// the new ones whatever fails. Throws Failure.
void safeWrite(files::FileSystem& fs, const std::u16string& path, std::string_view bytes);

// Whether path is the journal's folder or lies inside it: a report written there would mix with
// what undo reads. Both are full paths; case and / do not matter.
bool inside(files::FileSystem& fs, const std::u16string& folder, const std::u16string& path);

} // namespace bm::journal
