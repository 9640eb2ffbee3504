#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Doubles in fixed chunks of 1024: positions stay exact far past 2^24 points,
// and growing never moves what is stored.
class VYRDoubleArray {
public:
    static constexpr std::int64_t Length = 1024;

    std::int64_t count() const { return m_count; }
    // Grows with zeroes, or forgets the slots past count (their chunks are kept).
    void resize(std::int64_t count)
    {
        if (count < 0)
            count = 0;
        const std::size_t chunks = static_cast<std::size_t>((count + Length - 1) / Length);
        while (m_chunks.size() < chunks)
            m_chunks.push_back(std::make_unique<Chunk>());
        for (std::int64_t i = count; i < m_count && i < static_cast<std::int64_t>(m_chunks.size()) * Length; ++i)
            (*m_chunks[static_cast<std::size_t>(i / Length)])[static_cast<std::size_t>(i % Length)] = 0;
        m_count = count;
    }
    // Pads with zeroes up to the slot; a negative slot is ignored.
    void set(std::int64_t slot, double value)
    {
        if (slot < 0)
            return;
        if (slot >= m_count)
            resize(slot + 1);
        (*m_chunks[static_cast<std::size_t>(slot / Length)])[static_cast<std::size_t>(slot % Length)] = value;
    }
    // 0 outside the array.
    double at(std::int64_t slot) const
    {
        if (slot < 0 || slot >= m_count)
            return 0;
        return (*m_chunks[static_cast<std::size_t>(slot / Length)])[static_cast<std::size_t>(slot % Length)];
    }
    std::size_t bytes() const { return m_chunks.size() * sizeof(Chunk); }

private:
    using Chunk = std::array<double, Length>;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::int64_t m_count = 0;
};
