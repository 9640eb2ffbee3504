#pragma once

#include "model/QNNumberLabelFormat.h"
#include "platform/graphics/Color.h"

#include <memory>

// The preferences: registration of every setting's initial value at launch.
class WLPrefController {
public:
    // Called once at launch, before any document or window exists; calling
    // it again writes the same values again.
    static void setupUserDefaults();

    // The initial label colours (not archived).
    static platform::Color initialLabelColor1();
    static platform::Color initialLabelColor2();
    static platform::Color initialLabelColor3();
    static platform::Color initialLabelColor4();
    static platform::Color initialLabelColor5();
    static platform::Color initialLabelColor6();
    static platform::Color initialLabelColor7();

    // A new format on every call, which the caller may change.
    static std::shared_ptr<QNNumberLabelFormat> initialNumberLabelFormatLegal();
    static std::shared_ptr<QNNumberLabelFormat> initialNumberLabelFormatHarvard();
};
