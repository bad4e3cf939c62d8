#pragma once
// The CAD document server, reached by DISPID through its dual interfaces.

#include "platform/automation.hpp"

#include <cstdint>
#include <string>

namespace bm::components::docserver {

using automation::Guid;
using automation::Object;

inline constexpr Guid ClassId = u"{C343ED84-A129-11D3-B799-0060B0F159EF}";
inline constexpr Guid ServerIid = u"{C343ED82-A129-11D3-B799-0060B0F159EF}";
inline constexpr Guid DocumentIid = u"{C343ED83-A129-11D3-B799-0060B0F159EF}";
inline constexpr Guid ReferenceListIid = u"{9E0BA9CB-E916-11D2-B785-0060B0F159EF}";
inline constexpr Guid ReferenceIid = u"{9E0BA9CA-E916-11D2-B785-0060B0F159EF}";
inline constexpr Guid SaveSetIid = u"{9CAF98A3-33EA-11D3-B78F-0060B0F159EF}";

namespace dispid {
inline constexpr std::int32_t OpenDocument = 0x03002502;
inline constexpr std::int32_t ReferencedFiles = 0x0300238A;
inline constexpr std::int32_t Count = 0x7F000006;
inline constexpr std::int32_t Item = 0; // DISPID_VALUE
inline constexpr std::int32_t FilePath = 0x03001708;
inline constexpr std::int32_t ReplaceTarget = 0x03001704;
inline constexpr std::int32_t SaveSet = 0x03002506;
inline constexpr std::int32_t AddDocument = 0x03001E07;
inline constexpr std::int32_t PerformSave = 0x0300150A;
inline constexpr std::int32_t CloseServer = 0x03002504;
} // namespace dispid

// Every call throws Failure when the server reports one.
Object create(automation::Automation& au);
// The path goes by reference to a copy of the caller's string, which the server can't change.
Object OpenDocument(const Object& server, const std::u16string& path);
Object ReferencedFiles(const Object& document);
automation::Value Count(const Object& referenceList);
Object Item(const Object& referenceList, std::int32_t index);
std::u16string FilePath(const Object& reference);
void ReplaceTarget(const Object& reference, const std::u16string& newPath);
Object SaveSet(const Object& server);
void AddDocument(const Object& saveSet, const Object& document, const std::u16string& path);
void PerformSave(const Object& saveSet);
void CloseServer(const Object& server);

} // namespace bm::components::docserver
