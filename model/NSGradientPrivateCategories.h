#pragma once

#include "platform/graphics/Gradient.h"

// Gradients of the interface.
namespace NSGradientPrivateCategories {

// Opaque calibrated greys: white 0.98 at 0.25, 0.87 at 0.5, 0.98 at 0.9.
// Built once; every call answers the same object.
const platform::Gradient &headerGradient();

} // namespace NSGradientPrivateCategories
