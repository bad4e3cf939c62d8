#pragma once
// How the document server's operations report failure: a number (an HRESULT, as a signed 32-bit
// value, so the COM layer can hand it on unchanged) and a one-line description for the user.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace bm::docserver {

namespace code {
inline constexpr std::int32_t FileNotFound = static_cast<std::int32_t>(0x80070002u);
inline constexpr std::int32_t AccessDenied = static_cast<std::int32_t>(0x80070005u);
inline constexpr std::int32_t InvalidArg = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t BadIndex = static_cast<std::int32_t>(0x8002000Bu);
inline constexpr std::int32_t SharingViolation = static_cast<std::int32_t>(0x80070020u);
// Our own failures, in the interface-specific range.
inline constexpr std::int32_t NotADocument = static_cast<std::int32_t>(0x80040201u);
inline constexpr std::int32_t Malformed = static_cast<std::int32_t>(0x80040202u);
inline constexpr std::int32_t WrongExtension = static_cast<std::int32_t>(0x80040203u);
inline constexpr std::int32_t KindMismatch = static_cast<std::int32_t>(0x80040204u);
inline constexpr std::int32_t IdentityMismatch = static_cast<std::int32_t>(0x80040205u);
inline constexpr std::int32_t SaveFailed = static_cast<std::int32_t>(0x80040206u);
inline constexpr std::int32_t Closed = static_cast<std::int32_t>(0x80040207u);
inline constexpr std::int32_t ReadFailed = static_cast<std::int32_t>(0x80040208u);
inline constexpr std::int32_t ChangedOnDisk = static_cast<std::int32_t>(0x80040209u);
} // namespace code

struct Error {
    std::int32_t code = 0;
    std::u16string description;
};

// A value or the error that prevented it.
template <class T> class Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

// The result of an operation that gives nothing back.
template <> class Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    const Error& error() const { return error_; }

  private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

} // namespace bm::docserver
