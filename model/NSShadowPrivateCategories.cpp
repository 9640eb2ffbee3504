/*
 * Cancels any shadow in the current context by setting a fresh one whose colour is clear.
 */
#include "model/NSShadowPrivateCategories.h"

namespace NSShadowPrivateCategories {

void resetShadow()
{
    platform::Shadow shadow;
    shadow.shadowColor = platform::Color::clearColor();
    shadow.set();
}

} // namespace NSShadowPrivateCategories
