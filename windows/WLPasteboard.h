#pragma once

#include "platform/core/Installed.h"

#include <QMimeData>

#include <memory>

// The general pasteboard the item commands copy to and paste from: the
// system clipboard, unless a test installed another.
class WLPasteboard {
public:
    virtual ~WLPasteboard() = default;
    // Replaces the contents; false when the pasteboard did not take them.
    virtual bool setMimeData(std::unique_ptr<QMimeData> data) = 0;
    // The contents; null when empty or unreadable.
    virtual const QMimeData *mimeData() const = 0;

    static WLPasteboard &general();
};

class WLClipboardPasteboard final : public WLPasteboard {
public:
    bool setMimeData(std::unique_ptr<QMimeData> data) override;
    const QMimeData *mimeData() const override;
};

using WLScopedPasteboard = platform::ScopedInstall<WLPasteboard>;
