#pragma once
// The rules that decide a reference's new target: a map of old and new paths, folder prefixes
// to replace, and folders to search for files by name.

#include "platform/files.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bm::batch {

struct RulePair {
    std::u16string old;
    std::u16string neu;
    friend bool operator==(const RulePair&, const RulePair&) = default;
};

class Rules {
  public:
    explicit Rules(const files::FileSystem& fs) : fs_(&fs) {}

    // Each throws UsageError for a bad rule.
    // "OLD=NEW", split at the first '='.
    void addReplace(std::u16string_view given);
    void addReplace(std::u16string_view old, std::u16string_view neu);
    // A map file's text: the header "old,new", then one row per rule. source names the file in
    // messages.
    void addMap(std::string_view text, std::u16string_view source);
    // A row's old path ends in a separator: a folder, matched as a prefix. Otherwise an exact
    // full path. line is for messages (0: none).
    void addMapRow(std::u16string_view old, std::u16string_view neu, std::u16string_view source,
                   std::size_t line);
    // A file found under a search folder.
    void addFound(std::u16string_view path);

    // The target that a map row, or else a --replace prefix, gives; the longest match wins.
    std::optional<std::u16string> ruleTarget(std::u16string_view target) const;
    // The files under the search folders that have the target's file name.
    std::vector<std::u16string> found(std::u16string_view target) const;
    bool searching() const noexcept { return !foundFiles_.empty() || searchFolders_ > 0; }
    void countSearchFolder() noexcept { ++searchFolders_; }
    bool empty() const noexcept {
        return exact_.empty() && mapPrefixes_.empty() && replaces_.empty() && !searching();
    }

    // What the rules hold, to hand them to a worker process.
    const std::vector<RulePair>& exactRows() const noexcept { return exactRows_; }
    const std::vector<RulePair>& prefixRows() const noexcept { return prefixRows_; }
    const std::vector<RulePair>& replaceRows() const noexcept { return replaceRows_; }
    const std::vector<std::u16string>& foundFiles() const noexcept { return foundFiles_; }

  private:
    using Table = std::unordered_map<std::u16string, std::u16string>; // key of old -> new
    void addPrefix(Table& table, std::vector<RulePair>& rows, std::u16string_view old,
                   std::u16string_view neu, const std::u16string& where);
    std::optional<std::u16string> prefixTarget(const Table& table, std::u16string_view target,
                                               const std::u16string& key) const;

    const files::FileSystem* fs_;
    Table exact_, mapPrefixes_, replaces_;
    std::vector<RulePair> exactRows_, prefixRows_, replaceRows_;
    std::unordered_map<std::u16string, std::vector<std::u16string>> byName_;
    std::unordered_set<std::u16string> foundKeys_;
    std::vector<std::u16string> foundFiles_;
    std::size_t searchFolders_ = 0;
};

} // namespace bm::batch
