/*
 * Builds the header gradient once, as a function-local static, and hands out a reference to that
 * one shared object.
 */
#include "model/NSGradientPrivateCategories.h"

namespace NSGradientPrivateCategories {

const platform::Gradient &headerGradient()
{
    using platform::Color;
    static const platform::Gradient gradient({
        {Color::colorWithCalibratedWhite(0.98, 1.0), 0.25},
        {Color::colorWithCalibratedWhite(0.87, 1.0), 0.5},
        {Color::colorWithCalibratedWhite(0.98, 1.0), 0.9},
    });
    return gradient;
}

} // namespace NSGradientPrivateCategories
