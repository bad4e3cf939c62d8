/*
 * Maps rows to text and back, writes them as CSV, and counts them for the summary and the exit
 * code. fieldsOf() and rowOf() are inverses built on the same name functions, so a row that goes
 * through text comes back equal. csvRows() takes its columns from fieldsOf() too. Tally works on
 * the rows themselves: add() is called once for each document, and summary() and exitCode() then
 * read the counts.
 */
#include "batch/report.hpp"

#include "batch/csv.hpp"
#include "batch/text.hpp"

#include <charconv>
#include <tuple>

namespace bm::batch {

// These names are also read back by rowOf(), so no two actions may share one. The same goes for
// existenceName().
const char* actionName(Action a) noexcept {
    switch (a) {
    case Action::Unchanged:
        return "unchanged";
    case Action::Changed:
        return "changed";
    case Action::WouldChange:
        return "would-change";
    case Action::Failed:
        return "failed";
    case Action::Missing:
        return "missing";
    case Action::Ambiguous:
        return "ambiguous";
    case Action::OpenFailed:
        return "open-failed";
    case Action::SaveFailed:
        return "save-failed";
    case Action::Unknown:
        return "unknown";
    case Action::Unreachable:
        return "unreachable";
    case Action::RolledBack:
        return "rolled-back";
    }
    return "?";
}

const char* existenceName(probe::Answer e) noexcept {
    switch (e) {
    case probe::Answer::Exists:
        return "yes";
    case probe::Answer::Missing:
        return "no";
    case probe::Answer::Unreachable:
        return "unreachable";
    case probe::Answer::CantTell:
        return "unknown";
    }
    return "?";
}

RowFields fieldsOf(const Row& row) {
    // One name per member: a member added to Row and not here fails to build.
    const auto& [index, old, newTarget, action, exists, detail] = row;
    // Catches the other direction: an array made longer without a value for it here would compile
    // and leave its last field empty.
    static_assert(std::tuple_size_v<RowFields> == 6);
    return {decimal(index), old, newTarget, u16(actionName(action)), u16(existenceName(exists)),
            detail};
}

namespace {

// Finds the value by trying each name in turn, which keeps the names in one place. It needs
// enumerators that run from 0 without gaps and N equal to their number: with N too small, the last
// values could be written but not read back.
template <class E, std::size_t N>
std::optional<E> named(const std::u16string& text, const char* (*name)(E) noexcept) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == u16(name(static_cast<E>(i)))) return static_cast<E>(i);
    return std::nullopt;
}

std::optional<std::int32_t> indexNamed(const std::u16string& text) {
    std::string ascii;
    for (char16_t c : text) {
        // Refuses a minus sign too, which from_chars would accept for a signed type. A number
        // above 2147483647 fails below with an error code.
        if (c < u'0' || c > u'9') return std::nullopt;
        ascii += static_cast<char>(c);
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || ascii.empty())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Row> rowOf(const RowFields& fields) {
    const auto index = indexNamed(field(fields, RowField::Index));
    const auto action = named<Action, ActionCount>(field(fields, RowField::Action), actionName);
    const auto exists =
        named<probe::Answer, probe::AnswerCount>(field(fields, RowField::Exists), existenceName);
    if (!index || !action || !exists) return std::nullopt;
    return Row{*index,  field(fields, RowField::Old),   field(fields, RowField::NewTarget), *action,
               *exists, field(fields, RowField::Detail)};
}

std::string listHeader() {
    return csv::record({"document", "index", "target", "exists"});
}

std::string repointHeader() {
    return csv::record({"document", "index", "old", "new", "action", "detail"});
}

// List rows have the four columns of listHeader(), rows of the other modes the six of
// repointHeader(); a column changed here must change there as well.
std::string csvRows(Mode mode, const DocumentResult& result) {
    std::string out;
    const std::string document = toUtf8(result.document);
    for (const Row& r : result.rows) {
        const RowFields f = fieldsOf(r);
        const auto text = [&](RowField which) { return toUtf8(field(f, which)); };
        // A row about the whole document has no index.
        const std::string index = r.index > 0 ? text(RowField::Index) : std::string();
        if (mode == Mode::List) {
            // A document that did not open has one row, so that a script sees it; stderr says why.
            out += csv::record(
                {document, index, text(RowField::Old),
                 text(r.action == Action::OpenFailed ? RowField::Action : RowField::Exists)});
        } else {
            out += csv::record({document, index, text(RowField::Old), text(RowField::NewTarget),
                                text(RowField::Action), text(RowField::Detail)});
        }
    }
    return out;
}

namespace {
// Unchanged, Changed, WouldChange and RolledBack are not failures. A new action counts as a
// success until it is added here.
bool isFailure(Action a) {
    return a == Action::Failed || a == Action::Missing || a == Action::Ambiguous ||
           a == Action::OpenFailed || a == Action::SaveFailed || a == Action::Unknown ||
           a == Action::Unreachable;
}
} // namespace

void Tally::add(Mode mode, const DocumentResult& result) {
    ++documents_;
    bool changed = false, saveFailed = false, openFailed = false;
    for (const Row& r : result.rows) {
        ++actions_[static_cast<std::size_t>(r.action)];
        // A document that did not open has no references to count. Any other row counts as one,
        // even one with index 0.
        if (r.action != Action::OpenFailed) {
            ++references_;
            // A Failed row of a list is left out of the existence counts, because the summary
            // shows it as unreadable; it would otherwise appear twice.
            if (mode == Mode::List && r.action != Action::Failed)
                ++exists_[static_cast<std::size_t>(r.exists)];
        }
        changed = changed || r.action == Action::Changed;
        saveFailed = saveFailed || r.action == Action::SaveFailed;
        openFailed = openFailed || r.action == Action::OpenFailed;
        if (isFailure(r.action)) failed_ = true;
        // Only a target known to exist passes: a missing one fails, and so does one whose
        // check gave no answer.
        if (mode == Mode::List && r.action != Action::OpenFailed &&
            r.exists != probe::Answer::Exists)
            failed_ = true;
    }
    // Counts documents, not rows: three Changed rows add 1 to saved_ and 3 to references_. A
    // single SaveFailed row moves the document to unsaved_, whatever its other rows say.
    if (changed && !saveFailed) ++saved_;
    if (saveFailed) ++unsaved_;
    if (openFailed) ++unopened_;
}

// Rules that matched nothing are reported in the summary but leave the exit code as it is.
int Tally::exitCode() const noexcept {
    return failed_ || unreadableFolders_ > 0 || reportFailed_ || journalFailed_ ? 1 : 0;
}

// Counts of zero are left out. A list of three documents, one of which did not open, with four
// targets found and one missing gives "Summary: 3 documents (1 open-failed); 5 references: 4
// exist, 1 missing."
std::string Tally::summary(Mode mode) const {
    const auto n = [](std::size_t v) { return std::to_string(v); };
    const auto& a = actions_;
    const auto at = [&](Action x) { return a[static_cast<std::size_t>(x)]; };
    std::string documents = n(documents_) + (documents_ == 1 ? " document" : " documents");
    std::string detail;
    const auto note = [&](std::size_t v, const char* what) {
        if (v == 0) return;
        detail += (detail.empty() ? "" : ", ") + n(v) + " " + what;
    };
    if (mode == Mode::Repoint) note(saved_, "saved");
    note(unopened_, "open-failed");
    note(unsaved_, "save-failed");
    if (!detail.empty()) documents += " (" + detail + ")";

    std::string refs = n(references_) + (references_ == 1 ? " reference" : " references");
    detail.clear();
    if (mode == Mode::List) {
        // The positions 0 to 3 are values of probe::Answer, so these labels depend on the order of
        // its enumerators.
        note(exists_[0], exists_[0] == 1 ? "exists" : "exist");
        note(exists_[1], "missing");
        note(exists_[2], "unreachable");
        note(exists_[3], "unknown");
        note(at(Action::Failed), "unreadable");
    } else {
        // OpenFailed is skipped because it was noted with the documents above and is not part of
        // references_.
        for (std::size_t i = 0; i < ActionCount; ++i)
            if (static_cast<Action>(i) != Action::OpenFailed)
                note(a[i], actionName(static_cast<Action>(i)));
    }
    if (!detail.empty()) refs += ": " + detail;
    std::string out = "Summary: " + documents + "; " + refs;
    if (!journal_.empty()) out += "; journal \"" + toUtf8(journal_) + "\"";
    out += ".\n";
    if (unreadableFolders_ > 0)
        out += "Folders that could not be searched: " + n(unreadableFolders_) + ".\n";
    if (unusedRules_ > 0) out += "Rules that matched no reference: " + n(unusedRules_) + ".\n";
    return out;
}

} // namespace bm::batch
