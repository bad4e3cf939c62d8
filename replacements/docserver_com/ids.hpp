#pragma once
// The identifiers clients use to reach the document server: class and interface ids, DISPIDs.

#ifndef _WIN32
#error "ids.hpp is for Windows builds only"
#endif

#include <windows.h>

#include <oleauto.h> // needs windows.h first

namespace bm::docserver_com {

// {C343ED84-A129-11D3-B799-0060B0F159EF}
inline constexpr CLSID ServerClassId = {
    0xC343ED84, 0xA129, 0x11D3, {0xB7, 0x99, 0x00, 0x60, 0xB0, 0xF1, 0x59, 0xEF}};
// {C343ED82-A129-11D3-B799-0060B0F159EF}
inline constexpr IID ServerIid = {
    0xC343ED82, 0xA129, 0x11D3, {0xB7, 0x99, 0x00, 0x60, 0xB0, 0xF1, 0x59, 0xEF}};
// {C343ED83-A129-11D3-B799-0060B0F159EF}
inline constexpr IID DocumentIid = {
    0xC343ED83, 0xA129, 0x11D3, {0xB7, 0x99, 0x00, 0x60, 0xB0, 0xF1, 0x59, 0xEF}};
// {9E0BA9CB-E916-11D2-B785-0060B0F159EF}
inline constexpr IID ReferenceListIid = {
    0x9E0BA9CB, 0xE916, 0x11D2, {0xB7, 0x85, 0x00, 0x60, 0xB0, 0xF1, 0x59, 0xEF}};
// {9E0BA9CA-E916-11D2-B785-0060B0F159EF}
inline constexpr IID ReferenceIid = {
    0x9E0BA9CA, 0xE916, 0x11D2, {0xB7, 0x85, 0x00, 0x60, 0xB0, 0xF1, 0x59, 0xEF}};
// {9CAF98A3-33EA-11D3-B78F-0060B0F159EF}
inline constexpr IID SaveSetIid = {
    0x9CAF98A3, 0x33EA, 0x11D3, {0xB7, 0x8F, 0x00, 0x60, 0xB0, 0xF1, 0x59, 0xEF}};
// Our own, never marshalled: tells a document of this module from any other dispatch object.
// {5B1E4C2A-7D3F-4E8B-9A61-2C0F8D4E7B19}
inline constexpr IID OwnDocumentIid = {
    0x5B1E4C2A, 0x7D3F, 0x4E8B, {0x9A, 0x61, 0x2C, 0x0F, 0x8D, 0x4E, 0x7B, 0x19}};

namespace dispid {
inline constexpr DISPID OpenDocument = 0x03002502;
inline constexpr DISPID CloseServer = 0x03002504;
inline constexpr DISPID SaveSet = 0x03002506;
inline constexpr DISPID ReferencedFiles = 0x0300238A;
inline constexpr DISPID Count = 0x7F000006;
inline constexpr DISPID Item = DISPID_VALUE;
inline constexpr DISPID FilePath = 0x03001708;
inline constexpr DISPID ReplaceTarget = 0x03001704;
inline constexpr DISPID AddDocument = 0x03001E07;
inline constexpr DISPID PerformSave = 0x0300150A;
} // namespace dispid

} // namespace bm::docserver_com
