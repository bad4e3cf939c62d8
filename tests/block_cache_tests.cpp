// Freed blocks kept for the next object: reuse up to the cache's capacity, the heap beyond it, and
// no block handed to two holders at once, from one thread or several.

#include "platform/block_cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace bm {
namespace {

TEST(BlockCache, ReusesFreedBlocksUpToItsCapacityAndFreesTheRest) {
    BlockCache<48, 2> cache;
    void* a = cache.allocate();
    void* b = cache.allocate();
    void* c = cache.allocate();
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    cache.deallocate(a);
    cache.deallocate(b);
    cache.deallocate(c); // beyond the capacity: back to the heap (ASan sees it freed)
    EXPECT_EQ(cache.held(), 2u);
    // The last freed comes back first; each only once.
    void* first = cache.allocate();
    void* second = cache.allocate();
    EXPECT_EQ(first, b);
    EXPECT_EQ(second, a);
    EXPECT_EQ(cache.held(), 0u);
    void* fresh = cache.allocate();
    EXPECT_NE(fresh, first);
    EXPECT_NE(fresh, second);
    for (void* p : {first, second, fresh})
        ::operator delete(p, 48);
}

struct Counted {
    explicit Counted(int& alive, std::uint64_t v) : alive_(alive), value(v) { ++alive_; }
    ~Counted() { --alive_; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int& alive_;
    std::uint64_t value;
};

TEST(BlockCache, SharedObjectsLiveAsLongAsTheirLastOwnerWhateverTheWeakOnes) {
    int alive = 0;
    const CachedAllocator<Counted> allocator;
    std::weak_ptr<Counted> watcher;
    {
        auto one = std::allocate_shared<Counted>(allocator, alive, 1);
        auto copy = one;
        watcher = one;
        one.reset();
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(copy->value, 1u);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(watcher.expired());
    // While the weak handle holds the old block, a new object must get another one.
    auto next = std::allocate_shared<Counted>(allocator, alive, 2);
    EXPECT_TRUE(watcher.expired());
    EXPECT_EQ(next->value, 2u);
    watcher.reset();
    auto third = std::allocate_shared<Counted>(allocator, alive, 3);
    EXPECT_EQ(next->value, 2u);
    EXPECT_EQ(third->value, 3u);
    EXPECT_EQ(alive, 2);
}

TEST(BlockCache, NoBlockIsHeldTwiceAcrossThreads) {
    constexpr std::size_t Size = 64;
    BlockCache<Size, 4> cache;
    constexpr int Threads = 4, Rounds = 20000;
    std::vector<int> faults(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            const auto mark = static_cast<unsigned char>(t + 1);
            for (int r = 0; r < Rounds; ++r) {
                void* held[3];
                for (void*& p : held) {
                    p = cache.allocate();
                    std::memset(p, mark, Size);
                }
                std::this_thread::yield();
                for (void* p : held) {
                    const auto* bytes = static_cast<const unsigned char*>(p);
                    for (std::size_t i = 0; i < Size; ++i)
                        if (bytes[i] != mark) {
                            ++faults[t];
                            break;
                        }
                    cache.deallocate(p);
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    cache.clear();
    EXPECT_EQ(cache.held(), 0u);
}

} // namespace
} // namespace bm
