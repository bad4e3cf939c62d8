#pragma once
// Whether a referenced file exists, asked with a bounded wait: a check on a dead network share
// can block for a minute, and a batch run must go on.

#include "platform/files.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace bm::batch {

enum class Existence { Yes, No, Unknown };

struct ExistenceAnswer {
    Existence exists = Existence::Unknown;
    std::u16string detail; // why it is unknown
};

class ExistenceCheck {
  public:
    // The file system must outlive every check that ran out of time: its helper thread is left
    // to finish on its own.
    ExistenceCheck(files::FileSystem& fs, std::chrono::milliseconds limit);
    ~ExistenceCheck();
    ExistenceCheck(const ExistenceCheck&) = delete;
    ExistenceCheck& operator=(const ExistenceCheck&) = delete;

    // A folder at the path is not the file, so it counts as missing.
    ExistenceAnswer check(const std::u16string& path);

  private:
    struct Helper;
    std::shared_ptr<Helper> helper_;
    files::FileSystem& fs_;
    std::chrono::milliseconds limit_;
};

inline constexpr std::chrono::milliseconds DefaultExistenceLimit{10000};

} // namespace bm::batch
