#include "batch/report.hpp"

#include "batch/csv.hpp"
#include "batch/text.hpp"

namespace bm::batch {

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

std::string listHeader() {
    return csv::record({"document", "index", "target", "exists"});
}

std::string repointHeader() {
    return csv::record({"document", "index", "old", "new", "action", "detail"});
}

std::string csvRows(Mode mode, const DocumentResult& result) {
    std::string out;
    const std::string document = toUtf8(result.document);
    for (const Row& r : result.rows) {
        const std::string index = r.index > 0 ? std::to_string(r.index) : std::string();
        if (mode == Mode::List) {
            // A document that did not open has one row, so that a script sees it; stderr says why.
            out += csv::record(
                {document, index, toUtf8(r.old),
                 r.action == Action::OpenFailed ? actionName(r.action) : existenceName(r.exists)});
        } else {
            out += csv::record({document, index, toUtf8(r.old), toUtf8(r.neu), actionName(r.action),
                                toUtf8(r.detail)});
        }
    }
    return out;
}

namespace {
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
        if (r.action != Action::OpenFailed) {
            ++references_;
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
    if (changed && !saveFailed) ++saved_;
    if (saveFailed) ++unsaved_;
    if (openFailed) ++unopened_;
}

int Tally::exitCode() const noexcept {
    return failed_ || unreadableFolders_ > 0 || reportFailed_ || journalFailed_ ? 1 : 0;
}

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
        note(exists_[0], exists_[0] == 1 ? "exists" : "exist");
        note(exists_[1], "missing");
        note(exists_[2], "unreachable");
        note(exists_[3], "unknown");
        note(at(Action::Failed), "unreadable");
    } else {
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
