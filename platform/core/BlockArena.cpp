#include "platform/core/BlockArena.h"

#include "platform/core/PodVector.h"

#include <atomic>
#include <cstdint>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define LOVO_ARENA_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOVO_ARENA_HEAP_BLOCKS 1
#endif
#endif
#ifdef LOVO_ARENA_HEAP_BLOCKS
#include <cstdlib>
#endif

namespace platform {

namespace {

// At the start of every block, which is aligned to its size: an object finds its block
// from its own address.
struct BlockHeader {
    std::atomic<std::size_t> live; // objects in the block, and one while an arena makes more in it
};

constexpr std::size_t HeaderBytes = 64;
static_assert(sizeof(BlockHeader) <= HeaderBytes);

std::atomic<std::size_t> g_blocksInUse{0};

char *mapBlock()
{
    constexpr std::size_t Bytes = BlockArena::BlockBytes;
#ifdef LOVO_ARENA_HEAP_BLOCKS
    // Under the sanitizers a block is an ordinary heap block: the leak checker then sees
    // it reached through the items pointing into it, and a lost cycle of items is a lost
    // block, reported as such.
    char *heapBlock = static_cast<char *>(std::aligned_alloc(Bytes, Bytes));
    if (!heapBlock)
        throw std::bad_alloc();
    new (heapBlock) BlockHeader{1};
    g_blocksInUse.fetch_add(1, std::memory_order_relaxed);
    return heapBlock;
#else
    // Twice the size, then trimmed to an aligned block.
    void *mapped = mmap(nullptr, 2 * Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + Bytes - 1) & ~std::uintptr_t(Bytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + 2 * Bytes; end > aligned + Bytes)
        munmap(reinterpret_cast<void *>(aligned + Bytes), end - (aligned + Bytes));
    char *block = reinterpret_cast<char *>(aligned);
    // Not asked for in a huge page: where memory is fragmented, the kernel would stop to
    // compact it for every block.
    preparePagesForWriting(block, Bytes);
    new (block) BlockHeader{1};
    g_blocksInUse.fetch_add(1, std::memory_order_relaxed);
    return block;
#endif
}

void release(char *block) noexcept
{
    auto *header = reinterpret_cast<BlockHeader *>(block);
    if (header->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        header->~BlockHeader();
        g_blocksInUse.fetch_sub(1, std::memory_order_relaxed);
#ifdef LOVO_ARENA_HEAP_BLOCKS
        std::free(block);
#else
        munmap(block, BlockArena::BlockBytes);
#endif
    }
}

} // namespace

BlockArena::~BlockArena() { retire(); }

std::size_t BlockArena::blocksInUse() { return g_blocksInUse.load(std::memory_order_relaxed); }

void BlockArena::retire() noexcept
{
    if (m_block)
        release(m_block);
    m_block = nullptr;
    m_used = 0;
}

void *BlockArena::allocate(std::size_t bytes, std::size_t alignment)
{
    if (alignment == 0 || alignment > HeaderBytes || (alignment & (alignment - 1)) != 0
        || bytes > BlockBytes - HeaderBytes)
        throw std::bad_alloc();
    std::size_t at = (m_used + alignment - 1) & ~(alignment - 1);
    if (!m_block || at + bytes > BlockBytes) {
        char *block = mapBlock();
        retire();
        m_block = block;
        ++m_blocks;
        at = HeaderBytes;
    }
    reinterpret_cast<BlockHeader *>(m_block)->live.fetch_add(1, std::memory_order_relaxed);
    m_used = at + bytes;
    return m_block + at;
}

void BlockArena::deallocate(void *p) noexcept
{
    if (!p)
        return;
    release(reinterpret_cast<char *>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(BlockBytes - 1)));
}

} // namespace platform
