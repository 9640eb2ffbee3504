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
            if (p == MAP_FAILED) {
                // The kernel may refuse to move the mapping: move by copying instead.
                p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p == MAP_FAILED)
                    throw std::bad_alloc();
                if (m_size)
                    std::memcpy(p, m_data, m_size * sizeof(T));
                munmap(m_data, m_capacity * sizeof(T));
            }
        } else {
            p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            if (m_size)
                std::memcpy(p, m_data, m_size * sizeof(T));
            std::free(m_data);
            m_mapped = true;
        }
        m_data = static_cast<T *>(p);
        m_capacity = capacity;
    }
    void push_back(const T &value)
    {
        if (m_size == m_capacity)
            reserve(std::max<std::size_t>({m_size + 1, m_capacity * 2, 256}));
        m_data[m_size++] = value;
    }
    void append(const T *values, std::size_t count)
    {
        if (m_size + count > m_capacity)
            reserve(std::max<std::size_t>({m_size + count, m_capacity * 2, 256}));
        if (count)
            std::memcpy(m_data + m_size, values, count * sizeof(T));
        m_size += count;
    }
    void assign(std::size_t count, const T &value)
    {
        m_size = 0;
        reserve(count);
        std::fill(m_data, m_data + count, value);
        m_size = count;
    }

    // Grows to count elements, the new ones set to value.
    void assignGrow(std::size_t count, const T &value)
    {
        if (count <= m_size)
            return;
        reserve(count);
        std::fill(m_data + m_size, m_data + count, value);
        m_size = count;
    }

private:
    static constexpr std::size_t MappedBytes = std::size_t(1) << 20;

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
    bool m_mapped = false;
};

} // namespace platform
