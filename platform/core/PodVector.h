#pragma once

// A growable array of trivially copyable values. Large ones live in their own mapping and
// grow by remapping, so the huge tables of large archives are never copied while they grow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include <sys/mman.h>

namespace platform {

// Makes the pages of [p, p + bytes) present and writable in one call. Only advice: where
// the kernel declines, each page faults in on first use as usual. On a busy virtual
// machine a fault per page costs several times what this does per page.
inline void preparePagesForWriting(void *p, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t Page = 4096;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + Page - 1) & ~(Page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + bytes;
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// For a vector reserved at once for far more elements than it holds at first: called
// after elements are added to it (it held `before`), it makes ready the next stretch of
// the room whenever the elements enter a new one, so the room fills without a fault per
// page.
template <class Vector>
inline void prepareRoomAhead(Vector &v, std::size_t before)
{
    constexpr std::size_t Stretch = std::size_t(256) << 10;
    using T = typename Vector::value_type;
    const std::size_t stretch = v.size() * sizeof(T) / Stretch;
    if (before != 0 && before * sizeof(T) / Stretch == stretch)
        return;
    const std::size_t from = (stretch + 1) * Stretch, room = v.capacity() * sizeof(T);
    if (from < room)
        preparePagesForWriting(reinterpret_cast<char *>(v.data()) + from, std::min(Stretch, room - from));
}

// Asks for large pages over [p, p + bytes), as far as it spans whole ones: a large table or
// buffer made afresh then costs one fault per two megabytes instead of one per four kilobytes,
// which on a virtual machine is most of what fresh memory costs. Only advice.
inline void preferLargePages(void *p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t Large = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + Large - 1) & ~(Large - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(Large - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

template <class T>
class PodVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodVector() = default;
    PodVector(const PodVector &) = delete;
    PodVector &operator=(const PodVector &) = delete;
    ~PodVector() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    T &back() { return m_data[m_size - 1]; }
    void pop_back() { --m_size; }
    void clear() { m_size = 0; }

    void reserve(std::size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        const std::size_t bytes = capacity * sizeof(T);
        if (capacity > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void *p;
        if (bytes < MappedBytes && !m_mapped) {
            p = std::realloc(m_data, bytes);
            if (!p)
                throw std::bad_alloc();
        } else if (m_mapped) {
            // The kernel moves the pages; nothing is copied.
            p = mremap(m_data, m_capacity * sizeof(T), bytes, MREMAP_MAYMOVE);
            if (p != MAP_FAILED) {
                preferLargePages(p, bytes); // the part added
            } else {
                // The kernel may refuse to move the mapping: move by copying instead.
                p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p == MAP_FAILED)
                    throw std::bad_alloc();
                preferLargePages(p, bytes);
                preparePagesForWriting(p, m_size * sizeof(T));
                m_ready = m_size;
                if (m_size)
                    std::memcpy(p, m_data, m_size * sizeof(T));
                munmap(m_data, m_capacity * sizeof(T));
            }
        } else {
            p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            preferLargePages(p, bytes);
            preparePagesForWriting(p, m_size * sizeof(T));
            m_ready = m_size;
            if (m_size)
                std::memcpy(p, m_data, m_size * sizeof(T));
            std::free(m_data);
            m_mapped = true;
        }
        m_data = static_cast<T *>(p);
        m_capacity = capacity;
        if (!m_mapped)
            m_ready = capacity;
    }
    // Inlined at every call: it is the inner step of the large archive loops.
    [[gnu::always_inline]] void push_back(const T &value)
    {
        if (m_size == m_ready)
            makeRoom(m_size + 1);
        m_data[m_size++] = value;
    }
    void append(const T *values, std::size_t count)
    {
        if (m_size + count > m_ready)
            makeRoom(m_size + count);
        if (count)
            std::memcpy(m_data + m_size, values, count * sizeof(T));
        m_size += count;
    }
    void assign(std::size_t count, const T &value)
    {
        m_size = 0;
        reserve(count);
        prepare(count, count);
        std::fill(m_data, m_data + count, value);
        m_size = count;
    }

    // Grows by count elements left unset, answering the first of them.
    T *extend(std::size_t count)
    {
        if (m_size + count > m_ready)
            makeRoom(m_size + count);
        T *const at = m_data + m_size;
        m_size += count;
        return at;
    }
    // Drops the elements from count on.
    void truncate(std::size_t count) { m_size = std::min(m_size, count); }

    // Grows to count elements, the new ones set to value.
    void assignGrow(std::size_t count, const T &value)
    {
        if (count <= m_size)
            return;
        reserve(count);
        prepare(count, count);
        std::fill(m_data + m_size, m_data + count, value);
        m_size = count;
    }

private:
    static constexpr std::size_t MappedBytes = std::size_t(1) << 20;
    static constexpr std::size_t AheadBytes = std::size_t(4) << 20; // made ready at a time

    void makeRoom(std::size_t count)
    {
        if (count > m_capacity)
            reserve(std::max<std::size_t>({count, m_capacity * 2, 256}));
        prepare(count, m_ready + AheadBytes / sizeof(T));
    }
    // Elements up to `count` at least, `ahead` at most, ready for writing.
    void prepare(std::size_t count, std::size_t ahead)
    {
        const std::size_t target = std::min(m_capacity, std::max(count, ahead));
        if (target <= m_ready)
            return;
        preparePagesForWriting(m_data + m_ready, (target - m_ready) * sizeof(T));
        m_ready = target;
    }

    void release()
    {
        if (m_mapped)
            munmap(m_data, m_capacity * sizeof(T));
        else
            std::free(m_data);
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_ready = 0; // elements whose pages are ready (all of them when not mapped)
    bool m_mapped = false;
};

} // namespace platform
