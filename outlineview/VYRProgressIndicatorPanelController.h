#pragma once

#include "platform/core/DelayedMessages.h"
#include "platform/ui/ProgressIndicator.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

// A small panel with a message and a progress indicator, shown while long work
// runs on the main thread: as a sheet on a visible window, as a free-standing
// titled panel otherwise. It refuses to show when it cannot, and callers go
// on without it.
//
// Its window comes from the window resource "progressIndicatorPanel" (built
// here), loaded when first needed. The window and the outlets are weak: a
// document window destroyed under the sheet takes the panel with it, and then
// setMessage and closePanel do nothing until the next show loads a new one.
class VYRProgressIndicatorPanelController {
public:
    static QString windowNibName() { return QStringLiteral("progressIndicatorPanel"); }
    // The builder registered under windowNibName(): a dialog with a label
    // "messageField" and a progress indicator "progressIndicator".
    static std::unique_ptr<QWidget> buildWindowResource();

    VYRProgressIndicatorPanelController();
    // Takes its panel down with it.
    ~VYRProgressIndicatorPanelController();
    VYRProgressIndicatorPanelController(const VYRProgressIndicatorPanelController &) = delete;
    VYRProgressIndicatorPanelController &operator=(const VYRProgressIndicatorPanelController &) = delete;

    // The panel window, loaded when first asked for; raises
    // "progressIndicatorPanel.nib NOT loaded" when the resource is missing.
    QWidget *window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    // Shows the panel free-standing.
    void showWindow();

    // YES when the panel was shown: as a sheet on a visible window that has no
    // sheet yet, or free-standing, titled with title, for a hidden window. NO
    // without a window or while the panel is up.
    bool showPanelWithWindowTitleMessageDoubleValue(QWidget *window, const QString &title, const QString &message,
                                                    double doubleValue);
    // The message field shows message and repaints at once.
    void setMessage(const QString &message);
    // Ends the sheet and lets it go, or orders the free-standing panel out.
    void closePanel();
    // The end of the sheet: orders it out.
    void didEndSheetReturnCodeContextInfo(QWidget *sheet, int returnCode, void *contextInfo);

    // Whether the panel is up, and whether as a sheet.
    bool isShown() const { return m_window && m_window->isVisible(); }
    bool isShownAsSheet() const;

    QLabel *messageField() const { return m_messageField; }
    void setMessageField(QLabel *field) { m_messageField = field; }
    platform::ui::ProgressIndicator *progressIndicator() const { return m_progressIndicator; }
    void setProgressIndicator(platform::ui::ProgressIndicator *indicator) { m_progressIndicator = indicator; }

private:
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_messageField;
    QPointer<platform::ui::ProgressIndicator> m_progressIndicator;
    platform::Lifetime m_lifetime;
};
