#include "batch/rules.hpp"

#include "batch/csv.hpp"
#include "batch/paths.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"

namespace bm::batch {

namespace {

std::u16string quoted(std::u16string_view text) {
    std::u16string out = u"\"";
    out += text;
    out += u'"';
    return out;
}

std::u16string lineOf(std::u16string_view source, std::size_t line) {
    std::u16string out = u"line " + decimal(static_cast<std::int64_t>(line)) + u" of the map file ";
    out += quoted(source);
    return out;
}

} // namespace

void Rules::addReplace(std::u16string_view given) {
    const std::size_t eq = given.find(u'=');
    if (eq == std::u16string_view::npos)
        throw UsageError(u"--replace needs OLD=NEW, not " + quoted(given) + u".");
    addReplace(given.substr(0, eq), given.substr(eq + 1));
}

void Rules::addReplace(std::u16string_view old, std::u16string_view neu) {
    std::u16string where = u"--replace ";
    where += old;
    where += u'=';
    where += neu;
    if (old.empty()) throw UsageError(where + u": OLD is empty.");
    if (neu.empty()) throw UsageError(where + u": NEW is empty.");
    addPrefix(replaces_, replaceRows_, old, neu, where);
}

void Rules::addMap(std::string_view text, std::u16string_view source) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto decoded = fromUtf8(text);
    if (!decoded) throw UsageError(u"The map file " + quoted(source) + u" is not UTF-8 text.");
    const csv::Parsed parsed = csv::parse(text);
    if (!parsed.error.empty())
        throw UsageError(lineOf(source, parsed.errorLine) + u": " + u16(parsed.error) + u".");
    const auto& records = parsed.records;
    if (records.empty() || records[0].fields != std::vector<std::string>{"old", "new"})
        throw UsageError(u"The map file " + quoted(source) +
                         u" must start with the header line \"old,new\".");
    for (std::size_t r = 1; r < records.size(); ++r) {
        const auto& fields = records[r].fields;
        if (fields.size() == 1 && fields[0].empty()) continue; // a blank line
        if (fields.size() != 2)
            throw UsageError(lineOf(source, records[r].line) +
                             u": a row needs two fields, old and "
                             u"new; this one has " +
                             decimal(static_cast<std::int64_t>(fields.size())) + u".");
        addMapRow(*fromUtf8(fields[0]), *fromUtf8(fields[1]), source, records[r].line);
    }
}

void Rules::addMapRow(std::u16string_view old, std::u16string_view neu, std::u16string_view source,
                      std::size_t line) {
    const std::u16string where = line > 0 ? lineOf(source, line) : std::u16string(source);
    if (old.empty()) throw UsageError(where + u": the old path is empty.");
    if (neu.empty()) throw UsageError(where + u": the new path is empty.");
    if (paths::isSeparator(old.back())) {
        addPrefix(mapPrefixes_, prefixRows_, old, neu, where);
        return;
    }
    const std::u16string k = paths::key(*fs_, old);
    if (auto it = exact_.find(k); it != exact_.end()) {
        if (it->second != neu)
            throw UsageError(where + u": " + quoted(old) + u" is mapped twice, to " +
                             quoted(it->second) + u" and to " + quoted(neu) + u".");
        return;
    }
    exact_.emplace(k, neu);
    exactRows_.push_back({std::u16string(old), std::u16string(neu)});
}

void Rules::addPrefix(Table& table, std::vector<RulePair>& rows, std::u16string_view old,
                      std::u16string_view neu, const std::u16string& where) {
    const std::u16string k = paths::key(*fs_, old);
    const std::u16string_view target = paths::withoutTrailingSeparators(neu);
    if (k.empty()) throw UsageError(where + u": OLD names no folder.");
    if (target.empty()) throw UsageError(where + u": NEW names no folder.");
    if (auto it = table.find(k); it != table.end()) {
        if (it->second != target)
            throw UsageError(where + u": the folder " + quoted(old) + u" is given twice, for " +
                             quoted(it->second) + u" and for " + quoted(target) + u".");
        return;
    }
    table.emplace(k, std::u16string(target));
    rows.push_back({std::u16string(old), std::u16string(neu)});
}

void Rules::addFound(std::u16string_view path) {
    std::u16string k = paths::key(*fs_, path);
    if (!foundKeys_.insert(k).second) return;
    byName_[std::u16string(paths::fileName(k))].emplace_back(path);
    foundFiles_.emplace_back(path);
}

std::optional<std::u16string> Rules::prefixTarget(const Table& table, std::u16string_view target,
                                                  const std::u16string& key) const {
    if (table.empty()) return std::nullopt;
    // Only whole folder names match: the prefixes end where the target has a separator.
    for (std::size_t end = key.size(); end > 0;) {
        const std::size_t sep = key.find_last_of(u'\\', end - 1);
        if (sep == std::u16string::npos) break;
        if (sep > 0) {
            if (auto it = table.find(key.substr(0, sep)); it != table.end())
                return it->second + std::u16string(target.substr(sep));
        }
        end = sep;
    }
    return std::nullopt;
}

std::optional<std::u16string> Rules::ruleTarget(std::u16string_view target) const {
    const std::u16string k = paths::key(*fs_, target);
    if (auto it = exact_.find(k); it != exact_.end()) return it->second;
    if (auto t = prefixTarget(mapPrefixes_, target, k)) return t;
    return prefixTarget(replaces_, target, k);
}

std::vector<std::u16string> Rules::found(std::u16string_view target) const {
    const std::u16string name(paths::fileName(paths::key(*fs_, target)));
    if (auto it = byName_.find(name); it != byName_.end() && !name.empty()) return it->second;
    return {};
}

} // namespace bm::batch
