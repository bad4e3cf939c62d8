#pragma once
// Freed blocks of one size, kept for the next object of that size. For objects that are made and
// dropped one after another by the tens of thousands (the wrapper of each late-bound result, a
// document server's reference objects), so that each costs the heap no allocation and no free.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>

namespace bm {

// Up to Capacity blocks of Size bytes; safe from any thread. Made at compile time and never
// destroyed, so that a block freed while the program ends still finds it; the few it holds then
// go with the process.
template <std::size_t Size, std::size_t Capacity = 8> class BlockCache {
  public:
    constexpr BlockCache() noexcept = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    void* allocate() {
        {
            const Lock lock(busy_);
            if (count_ > 0) return blocks_[--count_];
        }
        return ::operator new(Size);
    }

    void deallocate(void* block) noexcept {
        {
            const Lock lock(busy_);
            if (count_ < Capacity) {
                blocks_[count_++] = block;
                return;
            }
        }
        ::operator delete(block, Size);
    }

    // Gives every block held back to the heap: for a DLL that is unloaded while the process
    // goes on.
    void clear() noexcept {
        for (;;) {
            void* block = nullptr;
            {
                const Lock lock(busy_);
                if (count_ == 0) return;
                block = blocks_[--count_];
            }
            ::operator delete(block, Size);
        }
    }

    std::size_t held() const noexcept {
        const Lock lock(busy_);
        return count_;
    }

  private:
    // Held for a few instructions only.
    class Lock {
      public:
        explicit Lock(std::atomic_flag& flag) noexcept : flag_(flag) {
            while (flag_.test_and_set(std::memory_order_acquire))
                std::this_thread::yield();
        }
        ~Lock() { flag_.clear(std::memory_order_release); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        std::atomic_flag& flag_;
    };

    mutable std::atomic_flag busy_;
    std::size_t count_ = 0;
    std::array<void*, Capacity> blocks_{};
};

// The cache of blocks for objects of type T (one per program or DLL).
template <class T> BlockCache<sizeof(T)>& blockCacheOf() noexcept {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static constinit BlockCache<sizeof(T)> cache;
    return cache;
}

// An allocator over blockCacheOf, for std::allocate_shared: single objects come from the cache,
// arrays from the heap.
template <class T> class CachedAllocator {
  public:
    using value_type = T;

    CachedAllocator() noexcept = default;
    template <class U> CachedAllocator(const CachedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n == 1) return static_cast<T*>(blockCacheOf<T>().allocate());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1)
            blockCacheOf<T>().deallocate(p);
        else
            std::allocator<T>().deallocate(p, n);
    }

    friend bool operator==(const CachedAllocator&, const CachedAllocator&) noexcept { return true; }
};

} // namespace bm
