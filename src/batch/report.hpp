#pragma once
// What the batch program found and did, one row per reference, and the CSV reports, the summary
// and the exit code made from it.

#include "journal/journal.hpp"
#include "platform/probe.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bm::batch {

enum class Mode { List, Repoint, Tree, WhereUsed, Undo, Move };

enum class Action {
    Unchanged,
    Changed,
    WouldChange,
    Failed,
    Missing,
    Ambiguous,
    OpenFailed,
    SaveFailed,
    Unknown,     // whether the old target exists could not be told: nothing was decided for it
    Unreachable, // the old target's drive, server or share did not answer: nothing was decided
    RolledBack   // move: the run failed after the move and was undone
};
inline constexpr std::size_t ActionCount = 11;

const char* actionName(Action a) noexcept;
// yes, no, unreachable, unknown: the probe's answer as the reports name it.
const char* existenceName(probe::Answer e) noexcept;

struct Row {
    std::int32_t index = 0;   // 1-based; 0 for a row about the whole document
    std::u16string old;       // the target as the document names it
    std::u16string newTarget; // the new target, where one was decided
    Action action = Action::Unchanged;
    probe::Answer exists = probe::Answer::CantTell; // of the old target, where it was checked
    std::u16string detail;
    friend bool operator==(const Row&, const Row&) = default;
};

// A row as text, one field per member of Row and in its order. The CSV reports and the worker
// protocol both go through this mapping, so a column can't be carried by one and lost by the
// other: a member added to Row fails to build here until it has its field.
enum class RowField : std::size_t { Index, Old, NewTarget, Action, Exists, Detail };
inline constexpr std::size_t RowFieldCount = 6;
using RowFields = std::array<std::u16string, RowFieldCount>;
// The field's text; the index in decimal digits, 0 included.
RowFields fieldsOf(const Row& row);
// nullopt for a field that is not one fieldsOf gives.
std::optional<Row> rowOf(const RowFields& fields);
inline const std::u16string& field(const RowFields& fields, RowField f) {
    return fields[static_cast<std::size_t>(f)];
}

struct DocumentResult {
    std::u16string document;
    std::vector<Row> rows;
    std::vector<std::size_t> rulesUsed = {}; // positions in Rules::rows() that matched a reference
    // The journal's record of its save, when it was saved with a journal.
    std::optional<journal::Entry> kept = std::nullopt;
    friend bool operator==(const DocumentResult&, const DocumentResult&) = default;
};

// The CSV lines of one document, the header first when asked.
std::string listHeader();
std::string repointHeader();
std::string csvRows(Mode mode, const DocumentResult& result);

class Tally {
  public:
    void add(Mode mode, const DocumentResult& result);
    void folderUnreadable() noexcept { ++unreadableFolders_; }
    void reportFailed() noexcept { reportFailed_ = true; }
    void rulesUnused(std::size_t n) noexcept { unusedRules_ = n; }
    void journalFailed() noexcept { journalFailed_ = true; }
    // The journal that the summary names.
    void journal(std::u16string folder) { journal_ = std::move(folder); }

    // 0 when nothing failed, stayed missing, was ambiguous or could not be checked (for list:
    // every target exists); 1 otherwise.
    int exitCode() const noexcept;
    std::string summary(Mode mode) const;

  private:
    std::size_t documents_ = 0, saved_ = 0, unopened_ = 0, unsaved_ = 0, references_ = 0;
    std::array<std::size_t, ActionCount> actions_{};
    std::array<std::size_t, probe::AnswerCount> exists_{};
    std::size_t unreadableFolders_ = 0;
    std::size_t unusedRules_ = 0;
    bool reportFailed_ = false;
    bool journalFailed_ = false;
    std::u16string journal_;
    bool failed_ = false;
};

} // namespace bm::batch
