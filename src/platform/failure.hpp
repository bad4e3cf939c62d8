#pragma once
// The one exception type that carries an outside call's failure through the core.

#include <cstdint>
#include <exception>
#include <string>

namespace bm {

// Well-known failure numbers (HRESULT values, as signed 32-bit integers).
namespace hr {
inline constexpr std::int32_t Fail = static_cast<std::int32_t>(0x80004005u);        // E_FAIL
inline constexpr std::int32_t NoInterface = static_cast<std::int32_t>(0x80004002u); // E_NOINTERFACE
inline constexpr std::int32_t Unexpected = static_cast<std::int32_t>(0x8000FFFFu);  // E_UNEXPECTED
inline constexpr std::int32_t OutOfMemory = static_cast<std::int32_t>(0x8007000Eu); // E_OUTOFMEMORY
inline constexpr std::int32_t TypeMismatch =
    static_cast<std::int32_t>(0x80020005u); // DISP_E_TYPEMISMATCH
inline constexpr std::int32_t Overflow = static_cast<std::int32_t>(0x8002000Au); // DISP_E_OVERFLOW
inline constexpr std::int32_t BadIndex = static_cast<std::int32_t>(0x8002000Bu); // DISP_E_BADINDEX
inline constexpr std::int32_t UnknownName =
    static_cast<std::int32_t>(0x80020006u); // DISP_E_UNKNOWNNAME
inline constexpr std::int32_t MemberNotFound =
    static_cast<std::int32_t>(0x80020003u); // DISP_E_MEMBERNOTFOUND
inline constexpr std::int32_t ClassNotRegistered =
    static_cast<std::int32_t>(0x80040154u); // REGDB_E_CLASSNOTREG
inline constexpr std::int32_t InvalidClassString =
    static_cast<std::int32_t>(0x800401F3u); // CO_E_CLASSSTRING
inline constexpr std::int32_t OperationUnavailable =
    static_cast<std::int32_t>(0x800401E3u); // MK_E_UNAVAILABLE
inline constexpr std::int32_t InvalidArg = static_cast<std::int32_t>(0x80070057u); // E_INVALIDARG
inline constexpr std::int32_t FileNotFound =
    static_cast<std::int32_t>(0x80070002u); // ERROR_FILE_NOT_FOUND
inline constexpr std::int32_t PathNotFound =
    static_cast<std::int32_t>(0x80070003u); // ERROR_PATH_NOT_FOUND
inline constexpr std::int32_t AccessDenied =
    static_cast<std::int32_t>(0x80070005u); // ERROR_ACCESS_DENIED
inline constexpr std::int32_t AlreadyExists =
    static_cast<std::int32_t>(0x800700B7u); // ERROR_ALREADY_EXISTS
} // namespace hr

class Failure : public std::exception {
  public:
    Failure(std::int32_t number, std::u16string description)
        : number_(number == 0 ? hr::Fail : number), description_(std::move(description)) {}

    // Never 0: a failure always has a number.
    std::int32_t number() const noexcept { return number_; }
    const std::u16string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return "brindlemark failure"; }

  private:
    std::int32_t number_;
    std::u16string description_;
};

} // namespace bm
