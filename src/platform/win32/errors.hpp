#pragma once
// Failures of Win32 and COM calls, as the core's Failure: the number and a description.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/failure.hpp"

#include <windows.h>

#include <string>

namespace bm::win32 {

// The system's message text for the number, without its line end; empty when it has none.
std::u16string systemMessage(HRESULT hr);

// "0x80040154"
std::u16string hexNumber(HRESULT hr);

// A failure with the given description or, when that is empty, the system's text for the number
// or, when the system has none either, a generic text naming the number.
Failure failure(HRESULT hr, std::u16string description = {});

// The calling thread's last Win32 error; E_FAIL when the function set none.
Failure lastErrorFailure();

} // namespace bm::win32
