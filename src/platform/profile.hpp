#pragma once
// The user's profile, as far as the journal needs it: the folder for a program's local data, and
// what names one run among others (its time and process). No platform headers.

#include <cstdint>
#include <string>

namespace bm::profile {

class Profile {
  public:
    virtual ~Profile() = default;
    // The user's folder for local program data (%LOCALAPPDATA%), without a trailing backslash;
    // empty when there is none.
    virtual std::u16string localAppData() = 0;
    virtual std::uint32_t processId() = 0;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t utcMilliseconds() = 0;
};

} // namespace bm::profile
