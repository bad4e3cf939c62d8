#pragma once
// Conversions between the core's UTF-16 strings and the UTF-8 of reports, map files and the
// lines spoken with worker processes.

#include "platform/decimal.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bm::batch {

// UTF-8 for people and scripts: a lone surrogate (possible in a Windows file name) becomes
// U+FFFD.
std::string toUtf8(std::u16string_view text);

// Strict UTF-8 (a leading byte-order mark is the caller's business); nullopt when it is not.
std::optional<std::u16string> fromUtf8(std::string_view text);

// Lossless: every 16-bit unit survives, lone surrogates included (encoded as UTF-8 would encode
// their code points). For the worker lines only.
std::string toWide8(std::u16string_view text);
std::optional<std::u16string> fromWide8(std::string_view text);

std::u16string u16(std::string_view ascii);

} // namespace bm::batch
