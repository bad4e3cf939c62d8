#pragma once
// The batch program's help: --help, help COMMAND and COMMAND --help. The README and the zip's
// README.txt carry the same text (a test compares them), so this is the one place to change it.

#include <optional>
#include <string>
#include <string_view>

namespace bm::batch::help {

// What an unknown command is told.
inline constexpr const char16_t* Commands =
    u"use list, repoint, tree, where-used, move, undo or merge (help says more).";

// The whole help: every command, the report formats, the exit codes.
std::string all();
// One command's part of it; nullopt for a name that is not a command.
std::optional<std::string> of(std::u16string_view command);
bool isTopic(std::u16string_view command);

} // namespace bm::batch::help
