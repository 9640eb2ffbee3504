#pragma once

#include "platform/graphics/GraphicsContext.h"

// Switching shadows off between parts that cast one and parts that do not.
namespace NSShadowPrivateCategories {

// Sets a shadow of the clear colour into the current graphics context, so
// that what is drawn next casts none. Nothing when no drawing is going on.
void resetShadow();

} // namespace NSShadowPrivateCategories

// The name the shadow extensions go by elsewhere.
namespace NSShadowPrivateCetegories = NSShadowPrivateCategories;
