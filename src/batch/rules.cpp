/*
 * Turns pairs of old and new paths into lookup tables and decides from them what a reference's
 * target becomes. addReplace and addMapRow make the paths full and normal, then add files each row
 * in one of three tables by its kind. decide asks ruleTarget first, which tries exact rows, map
 * folders and --replace folders in that order. It turns to the files recorded by addFound only
 * when no rule matched and the old target is missing. Table entries hold positions in rows_, so
 * rows may be appended but never removed or reordered.
 */
#include "batch/rules.hpp"

#include "batch/csv.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "platform/in_quotes.hpp"

namespace bm::batch {

namespace {

std::u16string lineOf(std::u16string_view source, std::size_t line) {
    std::u16string out = u"line " + decimal(static_cast<std::int64_t>(line)) + u" of the map file ";
    out += inQuotes(source);
    return out;
}

std::u16string ambiguity(const std::vector<std::u16string>& candidates) {
    std::u16string out =
        decimal(static_cast<std::int64_t>(candidates.size())) + u" files have that name: ";
    for (std::size_t i = 0; i < candidates.size(); ++i)
        out += (i > 0 ? u"; " : u"") + candidates[i];
    return out;
}

// The empty test has to come first, as back() needs a character. "C:\Old" and "C:\Old\" both give
// "C:\Old\".
std::u16string asFolder(std::u16string path) {
    if (path.empty() || !pathrules::isSeparator(path.back())) path += u'\\';
    return path;
}

} // namespace

// Both the pointer and the folding lambda refer to the caller's file system, so it must outlive
// this object and its copies.
Rules::Rules(files::FileSystem& fs)
    : fs_(&fs), fold_([&fs](std::u16string_view text) { return fs.fold(text); }) {}

// A relative path is resolved when its rule is added, so a later change of the current folder does
// not move the rule. A Failure becomes a UsageError that opens with where.
std::u16string Rules::fullNormal(std::u16string_view path, const std::u16string& where) {
    std::u16string full(path);
    if (!pathrules::isFull(path)) {
        try {
            full = fs_->fullPath(path);
        } catch (const Failure& f) {
            throw UsageError(where + u": " + inQuotes(path) + u" is not a usable path: " +
                             f.description());
        }
    }
    return pathrules::normal(full);
}

// "C:\A=D:\B=1" gives OLD "C:\A" and NEW "D:\B=1": NEW may hold a '=', while an OLD with one needs
// the two-argument form.
void Rules::addReplace(std::u16string_view given) {
    const std::size_t eq = given.find(u'=');
    if (eq == std::u16string_view::npos)
        throw UsageError(u"--replace needs OLD=NEW, not " + inQuotes(given) + u".");
    addReplace(given.substr(0, eq), given.substr(eq + 1));
}

void Rules::addReplace(std::u16string_view old, std::u16string_view newPath) {
    std::u16string where = u"--replace ";
    where += old;
    where += u'=';
    where += newPath;
    if (old.empty()) throw UsageError(where + u": OLD is empty.");
    if (newPath.empty()) throw UsageError(where + u": NEW is empty.");
    // Separators alone are no folder, though "\" would be made the current drive's root.
    if (pathrules::key(old, fold_).empty()) throw UsageError(where + u": OLD names no folder.");
    // The row keeps only the short "--replace" as its where; the longer text with both paths is
    // for errors raised now.
    add({RuleRow::Kind::Replace, asFolder(fullNormal(old, where)),
         asFolder(fullNormal(newPath, where)), u"--replace"},
        old, where);
}

// Rows are added as they are read, so when a bad row throws, the rows before it are already in the
// tables.
void Rules::addMap(std::string_view text, std::u16string_view source) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Parsing works on the bytes, and this decoding is only a check. The unchecked dereferences of
    // fromUtf8 on the fields below rely on it: text cut at ASCII commas and quotes stays valid
    // UTF-8.
    const auto decoded = fromUtf8(text);
    if (!decoded) throw UsageError(u"The map file " + inQuotes(source) + u" is not UTF-8 text.");
    const csv::Parsed parsed = csv::parse(text);
    if (!parsed.error.empty())
        throw UsageError(lineOf(source, parsed.errorLine) + u": " + u16(parsed.error) + u".");
    const auto& records = parsed.records;
    if (records.empty() || records[0].fields != std::vector<std::string>{"old", "new"})
        throw UsageError(u"The map file " + inQuotes(source) +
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

void Rules::addMapRow(std::u16string_view old, std::u16string_view newPath,
                      std::u16string_view source, std::size_t line) {
    const std::u16string where = line > 0 ? lineOf(source, line) : std::u16string(source);
    if (old.empty()) throw UsageError(where + u": the old path is empty.");
    if (newPath.empty()) throw UsageError(where + u": the new path is empty.");
    RuleRow row{RuleRow::Kind::Exact, fullNormal(old, where), fullNormal(newPath, where), where};
    // A folder row ends in a separator, after the path rules: "C:\Old\ " is one, "C:\Old\." not.
    if (pathrules::isSeparator(row.old.back())) {
        row.kind = RuleRow::Kind::Prefix;
        // A folder's new path gets its separator even where the row has none: "C:\Old\" to
        // "D:\New" is kept as "D:\New\".
        row.newPath = asFolder(std::move(row.newPath));
    }
    add(std::move(row), old, where);
}

// The row must already be full and normal, since nothing here makes it so. The two strings are
// copied out first because add takes them by reference while the row itself is moved from.
void Rules::addRow(RuleRow row) {
    const std::u16string old = row.old, where = row.where;
    add(std::move(row), old, where);
}

void Rules::add(RuleRow row, std::u16string_view givenOld, const std::u16string& where) {
    const bool exact = row.kind == RuleRow::Kind::Exact;
    Table& table = exact ? exact_ : row.kind == RuleRow::Kind::Prefix ? mapPrefixes_ : replaces_;
    const std::u16string k = pathrules::keyOfNormal(row.old, fold_);
    // A folder's target loses its trailing separator because prefixTarget appends a remainder that
    // starts with one: "D:\New" and "\a.txt".
    std::u16string target(exact ? std::u16string_view(row.newPath)
                                : pathrules::withoutTrailingSeparators(row.newPath));
    if (!exact && k.empty()) throw UsageError(where + u": OLD names no folder.");
    if (!exact && target.empty()) throw UsageError(where + u": NEW names no folder.");
    if (auto it = table.find(k); it != table.end()) {
        // Repeating a rule with the same target is harmless and adds no row, so positions count
        // distinct rules. Targets are compared unfolded: two that still differ in case once normal
        // are a conflict.
        if (it->second.target == target) return;
        const std::u16string& before = rows_[it->second.rule].newPath;
        throw UsageError(exact ? where + u": " + inQuotes(givenOld) + u" is mapped twice, to " +
                                     inQuotes(before) + u" and to " + inQuotes(row.newPath) + u"."
                               : where + u": the folder " + inQuotes(givenOld) +
                                     u" is given twice, for " + inQuotes(before) + u" and for " +
                                     inQuotes(row.newPath) + u".");
    }
    // The size is read before the push below, so it is the position this row is about to take.
    table.emplace(k, Entry{std::move(target), rows_.size()});
    rows_.push_back(std::move(row));
}

// A file reached twice, as through overlapping search folders, is kept once; otherwise decide
// would call it ambiguous with itself. The name index uses the folded name, while the stored path
// keeps its spelling.
void Rules::addFound(std::u16string_view path) {
    std::u16string k = pathrules::key(path, fold_);
    if (!foundKeys_.insert(k).second) return;
    byName_[std::u16string(pathrules::fileName(k))].emplace_back(path);
    foundFiles_.emplace_back(path);
}

// Walks the key's separators from right to left. For "C:\A\B\F.TXT" it looks up "C:\A\B", "C:\A"
// and "C:". A key equal to a folder's own finds nothing, as only shorter parts are tried.
std::optional<std::u16string> Rules::prefixTarget(const Table& table, const std::u16string& normal,
                                                  const std::u16string& key,
                                                  std::vector<std::size_t>* matched) const {
    if (table.empty()) return std::nullopt;
    std::optional<std::u16string> longest;
    // Only whole folder names match: the prefixes end where the target has a separator. The
    // key is the folded normal form, so its positions are the normal form's.
    for (std::size_t end = key.size(); end > 0;) {
        const std::size_t sep = key.find_last_of(u'\\', end - 1);
        if (sep == std::u16string::npos) break;
        // A separator at the very start leaves an empty prefix, which add refuses as a folder's
        // key.
        if (sep > 0) {
            if (auto it = table.find(key.substr(0, sep)); it != table.end()) {
                // The first hit is the longest, so later ones only add to matched. The remainder
                // comes from the normal form and keeps its case: "C:\A" to "D:\N" turns
                // "C:\A\b\f.txt" into "D:\N\b\f.txt".
                if (!longest) longest = it->second.target + normal.substr(sep);
                if (!matched) return longest;
                matched->push_back(it->second.rule);
            }
        }
        end = sep;
    }
    return longest;
}

std::optional<std::u16string> Rules::ruleTarget(std::u16string_view target,
                                                std::vector<std::size_t>* matched) const {
    if (rows_.empty()) return std::nullopt;
    const std::u16string normal = pathrules::normal(target);
    const std::u16string k = pathrules::keyOfNormal(normal, fold_);
    std::optional<std::u16string> out;
    if (auto it = exact_.find(k); it != exact_.end()) {
        out = it->second.target;
        if (!matched) return out;
        matched->push_back(it->second.rule);
    }
    for (const Table* table : {&mapPrefixes_, &replaces_}) {
        // With matched given, this runs even when a target is already chosen, to collect the
        // positions of the rules that lost.
        auto t = prefixTarget(*table, normal, k, matched);
        if (!out) out = std::move(t);
        if (out && !matched) return out;
    }
    return out;
}

Decision Rules::decide(const std::u16string& old, const ExistsCheck& exists, bool dryRun,
                       std::vector<std::size_t>* matched) const {
    Decision d;
    std::optional<std::u16string> target = ruleTarget(old, matched);
    if (!target) {
        const probe::Result a = exists(old);
        d.exists = a.answer;
        if (a.answer == probe::Answer::Unreachable || a.answer == probe::Answer::CantTell) {
            // Nothing can be decided for a target that may or may not be there.
            d.action =
                a.answer == probe::Answer::Unreachable ? Action::Unreachable : Action::Unknown;
            d.detail = a.detail;
        } else if (a.answer == probe::Answer::Missing) {
            const auto candidates = found(old);
            if (candidates.size() == 1) {
                target = candidates.front();
            } else if (candidates.size() > 1) {
                d.action = Action::Ambiguous;
                d.detail = ambiguity(candidates);
            } else {
                d.action = Action::Missing;
            }
        }
    }
    // The comparison is with the reference as written, unfolded, so a target that differs only in
    // case or form counts as a change.
    if (target && *target != old) {
        d.newTarget = std::move(*target);
        d.action = dryRun ? Action::WouldChange : Action::Changed;
    }
    return d;
}

// Only the folded file name counts, not the folder: a missing "C:\Old\a.txt" finds "D:\New\A.txt".
// A target without a file name finds nothing.
std::vector<std::u16string> Rules::found(std::u16string_view target) const {
    const std::u16string name(pathrules::fileName(pathrules::key(target, fold_)));
    if (auto it = byName_.find(name); it != byName_.end() && !name.empty()) return it->second;
    return {};
}

} // namespace bm::batch
