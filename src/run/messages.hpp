#pragma once
// The program's title and the texts of its messages, in one place for the driver and the
// window's handlers.

#include "platform/toolkit.hpp"
#include "run/steps.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bm::run {

inline constexpr char16_t ProgramTitle[] = u"Brindlemark";

namespace message {
inline constexpr char16_t OpenFailed[] = u"Error opening document.";
inline constexpr char16_t ListFailed[] = u"Error finding referenced files.";
inline constexpr char16_t NoReferences[] = u"Error: No referenced files found.";
// Why a document was not saved: another run of ours (the window or the batch program, here or
// on another machine) holds its lock.
inline constexpr char16_t DocumentInUse[] =
    u"The document is in use by another run of Brindlemark, so it was not saved.";

std::u16string iconMissing(const std::u16string& iconPath, const std::u16string& description);
// References that the window could give no row, before it opens.
std::u16string rowsMissing(std::int32_t rows, std::int32_t n);
std::u16string rowNotChanged(std::int32_t k, const std::u16string& description);
std::u16string saveFailed(const std::u16string& description);
std::u16string noFilePicker(const std::u16string& description);

// The notes of a marked target box: its tooltip below the path, and its accessible description.
inline constexpr char16_t FileNotFound[] = u"File not found";
inline constexpr char16_t FileUnchecked[] = u"File can't be checked";
inline constexpr char16_t LocationUnreachable[] = u"Location can't be reached";
// The status line while rows are left to fix: of n targets, `missing` are missing and
// `unreachable` can't be reached; empty when neither is left.
std::u16string leftToFix(std::int32_t missing, std::int32_t unreachable, std::int32_t n);
// Rows listed by number and file name in the folder's follow-up question, before "and N more".
inline constexpr std::size_t FollowUpRowsListed = 10;
// The rows whose missing files turned up where a folder they lie in has moved to.
struct FolderMoved {
    std::u16string from, to;
    std::vector<std::pair<std::int32_t, std::u16string>> rows; // number, the path found
};
// Asks whether the files of these rows (number, file name) in folder, and those of the rows
// under a moved folder, go into their rows too. Without moved rows, the question is the folder's.
std::u16string restOfFolder(const std::u16string& folder,
                            const std::vector<std::pair<std::int32_t, std::u16string>>& rows,
                            const FolderMoved& moved = {});
} // namespace message

// Shows a message, titled with the program's title, as one step of the caller's procedure: a box
// that can't be shown is recorded and skipped like any other failed step.
void show(Steps& steps, toolkit::Toolkit& tk, const std::u16string& text);

} // namespace bm::run
