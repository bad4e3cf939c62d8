#pragma once
// Where a window's controls live. A window makes up to four controls for each of 32 767 rows
// and frees none of them before it goes: they are kept in blocks, so that one allocation serves
// many, and none moves once made.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/win32/win32_control.hpp"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace bm::win32 {

class ControlStore {
  public:
    ControlStore() = default;
    ControlStore(const ControlStore&) = delete;
    ControlStore& operator=(const ControlStore&) = delete;
    ~ControlStore() {
        while (size_ > 0)
            popBack();
    }

    template <class... Args> Win32Control& emplace(Args&&... args) {
        if (size_ == blocks_.size() * BlockSize)
            blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(BlockSize));
        void* place = blocks_[size_ / BlockSize][size_ % BlockSize].bytes;
        auto* control = ::new (place) Win32Control(std::forward<Args>(args)...);
        ++size_;
        return *control;
    }

    // Ends the last control made.
    void popBack() noexcept {
        if (size_ == 0) return;
        --size_;
        at(size_).~Win32Control();
    }

    template <class F> void forEach(F&& f) {
        for (std::size_t i = 0; i < size_; ++i)
            f(at(i));
    }

  private:
    static constexpr std::size_t BlockSize = 256;
    struct Slot {
        alignas(Win32Control) std::byte bytes[sizeof(Win32Control)];
    };

    Win32Control& at(std::size_t i) noexcept {
        return *std::launder(
            reinterpret_cast<Win32Control*>(blocks_[i / BlockSize][i % BlockSize].bytes));
    }

    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::size_t size_ = 0;
};

} // namespace bm::win32
