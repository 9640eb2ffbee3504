#pragma once

// Objects made by the hundred thousand at once (the items of a large outline read from a
// file) come from large blocks instead of one heap allocation each. A block is made ready
// for writing in one call: on a virtual machine the fault of each fresh page costs more
// than making the object in it.
//
// Each object lives as long as usual: a block counts the objects in it and goes back to
// the system when the last one is freed, on whatever thread. An arena makes objects on
// one thread at a time.
//
//   platform::BlockArena arena;
//   auto item = std::allocate_shared<Item>(platform::ArenaAllocator<Item>(arena));

#include <cstddef>
#include <new>

namespace platform {

class BlockArena {
public:
    static constexpr std::size_t BlockBytes = std::size_t(2) << 20;

    BlockArena() = default;
    ~BlockArena();
    BlockArena(const BlockArena &) = delete;
    BlockArena &operator=(const BlockArena &) = delete;

    // Room for `bytes` aligned to `alignment` (at most 64); throws std::bad_alloc.
    // Larger than a block's room: std::bad_alloc too (callers keep to small objects).
    void *allocate(std::size_t bytes, std::size_t alignment);
    // Frees room given by any arena, from any thread.
    static void deallocate(void *p) noexcept;

    // Blocks this arena took so far.
    std::size_t blockCount() const { return m_blocks; }
    // Blocks of every arena not yet given back to the system.
    static std::size_t blocksInUse();

private:
    void retire() noexcept;

    char *m_block = nullptr;
    std::size_t m_used = 0;
    std::size_t m_blocks = 0;
};

// An allocator over a BlockArena, for std::allocate_shared. Freeing needs no arena: a
// copy kept with an object may outlive the arena it came from.
template <class T>
class ArenaAllocator {
public:
    using value_type = T;

    explicit ArenaAllocator(BlockArena &arena) : m_arena(&arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U> &other) : m_arena(other.m_arena)
    {
    }

    T *allocate(std::size_t n)
    {
        if (!m_arena)
            throw std::bad_alloc();
        return static_cast<T *>(m_arena->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T *p, std::size_t) noexcept { BlockArena::deallocate(p); }

    template <class U>
    bool operator==(const ArenaAllocator<U> &) const
    {
        return true; // any one frees what another gave
    }

private:
    template <class U>
    friend class ArenaAllocator;
    BlockArena *m_arena = nullptr;
};

} // namespace platform
