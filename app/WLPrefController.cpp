/*
 * Registers the application's settings at launch and supplies their initial values.
 * setupUserDefaults writes the header-and-footer switch on every call. It writes the recently used
 * encodings list and its sorted flag only when none are stored. It then sets up the shared
 * defaults controller to hold changes rather than apply them and to fall back on WLPrefDefaults'
 * initial values. Finally it registers three value transformers by name for the preference
 * window's bindings to look up. The label colour and number format getters forward to
 * WLPrefDefaults.
 */
#include "app/WLPrefController.h"

#include "app/QNColorToLabelImageValueTransformer.h"
#include "app/QNFontToDisplayNameValueTransformer.h"
#include "app/QNNilToEmptyStringValueTransformer.h"
#include "app/WLCharacterEncodingMenuAssistant.h"
#include "model/WLPrefDefaults.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/settings/ValueTransformer.h"

void WLPrefController::setupUserDefaults()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    // Written on every call, not only when the key is absent, so the stored value is true after
    // each launch.
    defaults.setBoolForKey(true, WLPrefKey::PrintHeaderAndFooter);
    // Stored values, not initial ones: they persist from the first launch on,
    // and a list the user has (even an empty one) is kept.
    if (!defaults.hasStoredValueForKey(WLPrefKey::RecentlyUsedCharacterEncodings))
        defaults.setObjectForKey(WLCharacterEncodingMenuAssistant::defaultRecentlyUsedList(),
                                 WLPrefKey::RecentlyUsedCharacterEncodings);
    if (!defaults.hasStoredValueForKey(WLPrefKey::RecentlyUsedCharacterEncodingsListSorted))
        defaults.setBoolForKey(true, WLPrefKey::RecentlyUsedCharacterEncodingsListSorted);

    platform::DefaultsController &controller = platform::DefaultsController::sharedUserDefaultsController();
    // Changes made through the controller stay pending until the preference window's OK saves them
    // or its Cancel reverts them.
    controller.setAppliesImmediately(false);
    // Keys with no stored value read as these initial values.
    controller.setInitialValues(WLPrefDefaults::initialValues());

    // bindControls in the preference window refers to these transformers by exactly these name
    // strings.
    platform::ValueTransformer::setValueTransformerForName(std::make_shared<QNFontToDisplayNameValueTransformer>(),
                                                           QStringLiteral("QNFontToDisplayNameValueTransformer"));
    platform::ValueTransformer::setValueTransformerForName(std::make_shared<QNColorToLabelImageValueTransformer>(),
                                                           QStringLiteral("QNColorToLabelImageValueTransformer"));
    platform::ValueTransformer::setValueTransformerForName(std::make_shared<QNNilToEmptyStringValueTransformer>(),
                                                           QStringLiteral("QNNilToEmptyStringValueTransformer"));
}

// The numbers 1 to 7 match the seven labels that bindControls and revertLabelToDefault walk.
platform::Color WLPrefController::initialLabelColor1() { return WLPrefDefaults::initialLabelColor(1); }
platform::Color WLPrefController::initialLabelColor2() { return WLPrefDefaults::initialLabelColor(2); }
platform::Color WLPrefController::initialLabelColor3() { return WLPrefDefaults::initialLabelColor(3); }
platform::Color WLPrefController::initialLabelColor4() { return WLPrefDefaults::initialLabelColor(4); }
platform::Color WLPrefController::initialLabelColor5() { return WLPrefDefaults::initialLabelColor(5); }
platform::Color WLPrefController::initialLabelColor6() { return WLPrefDefaults::initialLabelColor(6); }
platform::Color WLPrefController::initialLabelColor7() { return WLPrefDefaults::initialLabelColor(7); }

// Forwards to WLPrefDefaults; revertNumberingToDefault hands the result straight to the numbering
// editor.
std::shared_ptr<QNNumberLabelFormat> WLPrefController::initialNumberLabelFormatLegal()
{
    return WLPrefDefaults::initialNumberLabelFormatLegal();
}

std::shared_ptr<QNNumberLabelFormat> WLPrefController::initialNumberLabelFormatHarvard()
{
    return WLPrefDefaults::initialNumberLabelFormatHarvard();
}
