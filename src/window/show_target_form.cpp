#include "window/show_target_form.hpp"

#include "components/document_server.hpp"
#include "components/file_picker.hpp"
#include "components/repoint.hpp"
#include "journal/journal.hpp"
#include "platform/path_rules.hpp"
#include "run/main_module.hpp"
#include "run/messages.hpp"
#include "window/design.hpp"
#include "window/file_directory.hpp"
#include "window/folder_move.hpp"

#include <functional>
#include <string>

namespace bm::window {

namespace ds = components::docserver;
using components::FilePicker;
using run::Steps;
namespace message = run::message;

ShowTargetForm::ShowTargetForm(run::MainModule& module)
    : m_(module), window_(module.toolkit.createWindow(design(), *this)), checks_(module, *window_) {
}

ShowTargetForm::~ShowTargetForm() = default;

void caretToEnd(toolkit::Control& box) {
    box.setCaret(static_cast<std::int32_t>(box.textLength()));
}

void ShowTargetForm::click(std::u16string_view name, std::int16_t index) {
    if (name == SetButton)
        SetButton_Click();
    else if (name == BrowseButton)
        BrowseButton_Click(index);
}

void ShowTargetForm::change(std::u16string_view name, std::int16_t index) {
    if (name == OrgFileBox)
        OrgFileBox_Change(index);
    else if (name == NewFileBox)
        checks_.newTargetChanged(index, TargetChecks::TypingPause);
}

// One file dropped from the shell is taken as a chosen one; several, or a folder, are not.
void ShowTargetForm::drop(std::u16string_view name, std::int16_t index,
                          const std::vector<toolkit::DroppedItem>& items) {
    if (name != NewFileBox || items.size() != 1 || items.front().folder) return;
    const std::u16string path = items.front().path;
    Steps steps(m_.lastFailure);
    bool taken = false;
    steps.run([&] {
        element(NewFileBox, index).setText(path);
        taken = true;
    });
    steps.run([&] { caretToEnd(element(NewFileBox, index)); });
    if (!taken) return;
    checks_.newTargetChanged(index, {});
    offerRestOfFolder(index, path);
}

void ShowTargetForm::nextToFix(std::int16_t from, bool backwards) {
    try {
        if (const auto row = checks_.nextToFix(from, backwards))
            window_->focusElement(NewFileBox, *row);
    } catch (const Failure&) {
        // The focus stays where it was.
    }
}

void ShowTargetForm::offerRestOfFolder(std::int16_t i, const std::u16string& path) {
    try {
        // The rows that may follow: their original target is known to be missing, and their new
        // target is still the original, so the user hasn't touched it.
        std::vector<std::pair<std::int16_t, std::u16string>> candidates;
        const std::int16_t lowest = window_->lowestIndex(NewFileBox);
        const std::int16_t highest = window_->highestIndex(NewFileBox);
        for (std::int32_t k = lowest; k <= highest; ++k) {
            const auto row = static_cast<std::int16_t>(k);
            if (row == i || checks_.original(row) != filecheck::Answer::Missing) continue;
            const std::u16string& original = m_.orgFileName(row);
            if (element(NewFileBox, row).text() != original) continue;
            // Either separator, as the file system takes them: "C:/Old/Bolt.ipt" is "Bolt.ipt".
            const std::u16string_view fileName = pathrules::fileName(original);
            if (!fileName.empty()) candidates.emplace_back(row, fileName);
        }
        if (candidates.empty()) return;

        const std::u16string folder(pathrules::folderOf(path));
        std::vector<std::pair<std::int16_t, std::u16string>> rows; // row, the name on disk
        if (!folder.empty()) {
            try {
                const std::vector<std::u16string> present = m_.files.filesIn(folder);
                for (const auto& [row, wanted] : candidates) {
                    for (const std::u16string& name : present) {
                        if (!m_.files.sameName(name, wanted)) continue;
                        rows.emplace_back(row, name);
                        break;
                    }
                }
            } catch (const Failure&) {
                return; // a folder that can't be read: nothing follows, as before
            }
        }

        // The rows under the folder that moved, whose file is there under the new folder.
        message::FolderMoved moved;
        std::vector<std::int16_t> movedRows;
        const SameName same = [this](std::u16string_view a, std::u16string_view b) {
            return m_.files.sameName(std::u16string(a), std::u16string(b));
        };
        if (const auto swap = prefixSwap(m_.orgFileName(i), path, same)) {
            std::size_t next = 0; // rows and candidates go in the same order
            for (const auto& [row, wanted] : candidates) {
                (void)wanted;
                if (next < rows.size() && rows[next].first == row) {
                    ++next;
                    continue;
                }
                const auto target = swapped(m_.orgFileName(row), *swap, same);
                if (!target || m_.files.lookNow(*target) != filecheck::Answer::Exists) continue;
                moved.rows.emplace_back(row, *target);
                movedRows.push_back(row);
            }
            moved.from = swap->from;
            moved.to = swap->to;
        }
        if (rows.empty() && moved.rows.empty()) return;

        std::vector<std::pair<std::int32_t, std::u16string>> listed(rows.begin(), rows.end());
        if (!m_.toolkit.askYesNo(message::restOfFolder(folder, listed, moved), run::ProgramTitle))
            return;
        auto follow = [&](std::int16_t row, const std::u16string& target) {
            try {
                toolkit::Control& box = element(NewFileBox, row);
                box.setText(target);
                caretToEnd(box);
                checks_.newTargetChanged(row, {});
            } catch (const Failure&) {
                // That row keeps its text; the others still follow.
            }
        };
        for (const auto& [row, name] : rows)
            follow(row, folder + name);
        for (std::size_t k = 0; k < movedRows.size(); ++k)
            follow(movedRows[k], moved.rows[k].second);
    } catch (const Failure&) {
        // A folder that can't be read, or a question that can't be asked: nothing follows.
    }
}

// Undoes any edit of an original-target box. Putting the same text back raises no change, so
// the re-entry that the undo causes ends at once.
void ShowTargetForm::OrgFileBox_Change(std::int16_t i) {
    toolkit::Control& box = element(OrgFileBox, i);
    box.setText(m_.orgFileName(i));
    caretToEnd(box);
}

void ShowTargetForm::BrowseButton_Click(std::int16_t i) {
    Steps steps(m_.lastFailure);

    FilePicker picker;
    std::u16string lastAttempt;
    for (std::size_t attempt = 0; attempt < FilePicker::ProgIds.size(); ++attempt) {
        if (attempt > 0) steps.enter();
        steps.run(
            [&] { picker = FilePicker::create(m_.automation, FilePicker::ProgIds[attempt]); });
        if (!m_.lastFailure.failed()) break;
        lastAttempt = m_.lastFailure.description;
    }
    if (m_.lastFailure.failed()) {
        // None of the dialog components exists on today's systems; the platform's own
        // open-file dialog stands in, behind the same members.
        steps.enter();
        steps.run([&] { picker = FilePicker::createNative(m_.automation); });
        if (m_.lastFailure.failed()) {
            run::show(steps, m_.toolkit, message::noFilePicker(lastAttempt));
            return;
        }
    }

    steps.run([&] { picker.setFilter(FilePicker::Filter); });
    steps.run([&] { picker.setDialogTitle(FilePicker::Title); });
    steps.run([&] { picker.setFlags(FilePicker::Flags); });
    steps.run([&] {
        std::u16string fileName;
        // A folder that can't be reached would leave the dialog at the Desktop: it starts in
        // the document's own folder instead.
        const bool unreachable = checks_.original(i) == filecheck::Answer::Unreachable;
        picker.setInitDir(FileDirectory(unreachable ? m_.DocPath : m_.orgFileName(i), fileName));
    });
    steps.run([&] { picker.showOpen(); });

    bool chosen = true; // a failed read still runs the copy
    steps.run([&] { chosen = !picker.fileName().empty(); });
    std::u16string picked;
    if (chosen) {
        steps.run([&] {
            std::u16string name = picker.fileName();
            element(NewFileBox, i).setText(name);
            picked = std::move(name);
        });
    }
    steps.run([&] { caretToEnd(element(NewFileBox, i)); });

    picker.release();
    if (picked.empty()) return;
    checks_.newTargetChanged(i, {});
    offerRestOfFolder(i, picked);
}

void ShowTargetForm::SetButton_Click() {
    // The checks would only compete with the re-pointing for the disk and the network, and mark
    // a window that is about to close.
    checks_.stop();
    const std::int16_t lowest = window_->lowestIndex(NewFileBox);
    const std::int16_t highest = window_->highestIndex(NewFileBox);

    Steps steps(m_.lastFailure);
    run::LastFailure saveFailure;
    bool saving = false;
    // The window's steps are independent: whatever fails, the rest still runs.
    ds::RepointAndSave sequence(ds::AfterFailedStep::GoOn, [&](const std::function<void()>& call) {
        bool done = false;
        steps.run([&] {
            call();
            done = true;
        });
        if (!done && saving && !saveFailure.failed()) saveFailure = m_.lastFailure;
        return done;
    });
    for (std::int32_t k = lowest; k <= highest; ++k) {
        steps.enter();
        const bool replaced = sequence.replaceTarget(
            [&] { return ds::Item(ds::ReferencedFiles(m_.TargetDoc), k); },
            [&] { return element(NewFileBox, static_cast<std::int16_t>(k)).text(); });
        if (!replaced)
            run::show(steps, m_.toolkit, message::rowNotChanged(k, m_.lastFailure.description));
    }

    // The way back: the document as it is on disk goes into the journal before the save. A
    // journal that can't be written is skipped without a word and never stops the save.
    journal::SingleSave kept(m_.journalFiles, m_.profile, m_.DocPath);

    // A failed save must not pass for a successful one: the user is told, and the window still
    // closes. The record is cleared first so that only the save steps' failures count here; the
    // first of them is the one told.
    steps.enter();
    if (!m_.lockDocument()) {
        // Another run of ours holds the document: saving now could undo its save, or be undone.
        saveFailure.number = hr::Fail;
        saveFailure.description = message::DocumentInUse;
    } else {
        saving = true;
        sequence.save([&]() -> automation::Object& { return m_.docServer(); }, m_.TargetDoc,
                      m_.DocPath);
        saving = false;
    }
    kept.finish(!saveFailure.failed());
    if (saveFailure.failed())
        run::show(steps, m_.toolkit, message::saveFailed(saveFailure.description));

    steps.run([&] { window_->hide(); });
    m_.Finished = true;
}

} // namespace bm::window
