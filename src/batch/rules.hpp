#pragma once
// The rules that decide a reference's new target: a map of old and new paths, folder prefixes
// to replace, and folders to search for files by name. Every path of a rule is made full (from
// the current folder) and normal by the path rules, as the references are when compared.

#include "batch/report.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/probe.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bm::batch {

// One rule as it is applied: its paths full and normal, a folder's ending in "\".
struct RuleRow {
    enum class Kind { Exact, Prefix, Replace }; // a map's file row, a map's folder row, --replace
    Kind kind = Kind::Exact;
    std::u16string old;
    std::u16string newPath;
    std::u16string where; // where it was given, for messages: "--replace", a map file's line
    friend bool operator==(const RuleRow&, const RuleRow&) = default;
};

// What the rules decide for one reference.
struct Decision {
    Action action = Action::Unchanged;
    std::u16string newTarget;                       // where it changes
    probe::Answer exists = probe::Answer::CantTell; // of the old target, where it was checked
    std::u16string detail;
    bool changes() const noexcept {
        return action == Action::Changed || action == Action::WouldChange;
    }
    friend bool operator==(const Decision&, const Decision&) = default;
};

// Whether a target exists, as the run checks it.
using ExistsCheck = std::function<probe::Result(const std::u16string& path)>;

class Rules {
  public:
    explicit Rules(files::FileSystem& fs);

    // Each throws UsageError for a bad rule.
    // "OLD=NEW", split at the first '='.
    void addReplace(std::u16string_view given);
    void addReplace(std::u16string_view old, std::u16string_view newPath);
    // A map file's text: the header "old,new", then one row per rule. source names the file in
    // messages.
    void addMap(std::string_view text, std::u16string_view source);
    // A row's old path ends in a separator: a folder, matched as a prefix. Otherwise an exact
    // full path. line is for messages (0: none).
    void addMapRow(std::u16string_view old, std::u16string_view newPath, std::u16string_view source,
                   std::size_t line);
    // A rule as rows() gives it, taken as it is: how a worker process gets its rules, with the
    // same positions.
    void addRow(RuleRow row);
    // A file found under a search folder.
    void addFound(std::u16string_view path);

    // The target that a map row, or else a --replace prefix, gives; the longest match wins.
    // matched, when given, receives the position in rows() of every rule whose old path names
    // the target or a folder that holds it, the ones that lost to a longer rule included.
    std::optional<std::u16string> ruleTarget(std::u16string_view target,
                                             std::vector<std::size_t>* matched = nullptr) const;
    // A reference's new target: a map row, else a --replace prefix (ruleTarget); else, only
    // when the old target is known to be missing, the one file of its name under the search
    // folders. Existence is checked only where no rule matched. A target that is already the
    // old one changes nothing. matched as for ruleTarget.
    Decision decide(const std::u16string& old, const ExistsCheck& exists, bool dryRun,
                    std::vector<std::size_t>* matched = nullptr) const;
    // The files under the search folders that have the target's file name.
    std::vector<std::u16string> found(std::u16string_view target) const;
    bool searching() const noexcept { return !foundFiles_.empty() || searchFolders_ > 0; }
    void countSearchFolder() noexcept { ++searchFolders_; }
    bool empty() const noexcept { return rows_.empty() && !searching(); }

    // Every map row and --replace, in the order given; what a worker process is handed.
    const std::vector<RuleRow>& rows() const noexcept { return rows_; }
    const std::vector<std::u16string>& foundFiles() const noexcept { return foundFiles_; }

  private:
    struct Entry {
        std::u16string target; // the new path; a folder's without its trailing separator
        std::size_t rule;      // its position in rows_
    };
    using Table = std::unordered_map<std::u16string, Entry>; // key of old -> new
    // The full normal form of a rule's path; a relative one is taken from the current folder.
    std::u16string fullNormal(std::u16string_view path, const std::u16string& where);
    void add(RuleRow row, std::u16string_view givenOld, const std::u16string& where);
    std::optional<std::u16string> prefixTarget(const Table& table, const std::u16string& normal,
                                               const std::u16string& key,
                                               std::vector<std::size_t>* matched) const;

    files::FileSystem* fs_;
    pathrules::Fold fold_;
    Table exact_, mapPrefixes_, replaces_;
    std::vector<RuleRow> rows_;
    std::unordered_map<std::u16string, std::vector<std::u16string>> byName_;
    std::unordered_set<std::u16string> foundKeys_;
    std::vector<std::u16string> foundFiles_;
    std::size_t searchFolders_ = 0;
};

} // namespace bm::batch
