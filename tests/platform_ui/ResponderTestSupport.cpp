/*
 * Gives LoggingResponder the tag of an item through platform::ui::itemTag.
 */
#include "ResponderTestSupport.h"

#include "platform/ui/ResponderChain.h"

namespace uitest {

int LoggingResponder::itemTagOf(const QObject *item)
{
    return platform::ui::itemTag(item);
}

} // namespace uitest
