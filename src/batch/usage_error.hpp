#pragma once
// A command line or a rule that the batch program refuses before it opens any document.

#include <exception>
#include <string>

namespace bm::batch {

class UsageError : public std::exception {
  public:
    explicit UsageError(std::u16string reason) : reason_(std::move(reason)) {}
    const std::u16string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return "usage error"; }

  private:
    std::u16string reason_;
};

} // namespace bm::batch
