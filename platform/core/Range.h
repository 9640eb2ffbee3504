#pragma once

#include <QMetaType>

#include <cstdint>
#include <limits>

namespace platform {

// The "not found" location of a range and of index searches.
inline constexpr std::int64_t NotFound = std::numeric_limits<std::int64_t>::max();

// A span of UTF-16 code units (or of indexes): location and length.
struct Range {
    std::int64_t location = NotFound;
    std::int64_t length = 0;

    constexpr Range() = default;
    constexpr Range(std::int64_t loc, std::int64_t len) : location(loc), length(len) {}

    constexpr std::int64_t end() const { return location + length; }
    constexpr bool isNotFound() const { return location == NotFound; }
    constexpr bool contains(std::int64_t index) const { return index >= location && index < end(); }
    constexpr bool operator==(const Range &) const = default;
};

} // namespace platform

// Ranges travel in QVariants (grammar details, dictionaries of values).
Q_DECLARE_METATYPE(platform::Range)
