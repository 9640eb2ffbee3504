// Diagnostic runs: alerts recorded instead of shown, panels answered without a user.
#include "app/WLRecordingModalPresenter.h"
#include "app/WLTextImportPreview.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Log.h"

#include <QDialog>
#include <QJsonObject>
#include <QLabel>

// Each alert is appended to m_alerts as a JSON object holding its message, informative text and
// button titles, and is also logged. The caller always gets the first-button answer, so code that
// branches on an alert takes its first-button path.
int WLRecordingModalPresenter::runAlert(const platform::ui::Alert &alert)
{
    m_alerts.append(QJsonObject{{QStringLiteral("message"), alert.messageText},
                                {QStringLiteral("information"), alert.informativeText},
                                {QStringLiteral("buttons"), QJsonArray::fromStringList(alert.buttons)}});
    platform::log(QStringLiteral("Alert: %1 %2").arg(alert.messageText, alert.informativeText));
    return platform::ui::AlertFirstButtonReturn;
}

// The alert is recorded at once. didEnd is not called inside this call but performed later on the
// application target, so the caller still sees its completion arrive after the sheet began.
void WLRecordingModalPresenter::beginAlertSheet(const platform::ui::Alert &alert, QWidget *,
                                                platform::ui::SheetCompletion didEnd)
{
    const int answer = runAlert(alert);
    if (didEnd)
        platform::perform(platform::MessageTarget::application(), QStringLiteral("alertSheetDidEnd"), {}, 0,
                          [didEnd, answer] { didEnd(answer); });
}

// The preview is recognised only by its object name, so renaming WLTextImportPreview::ResourceName
// or the "messageField" label changes what is logged or accepted here.
int WLRecordingModalPresenter::runModal(QDialog *panel)
{
    // A text file opened in a diagnostic run is taken in the encoding proposed.
    if (panel && panel->objectName() == WLTextImportPreview::ResourceName) {
        const auto *message = panel->findChild<QLabel *>(QStringLiteral("messageField"));
        platform::log(QStringLiteral("Text import preview: %1 in %2")
                          .arg(panel->windowTitle(), message ? message->text() : QString()));
        return platform::ui::ModalResponseStop;
    }
    return platform::ui::ModalResponseCancel;
}

// No sheet is ever shown. A given completion is performed later with the cancel answer, so callers
// still get their callback after this returns.
void WLRecordingModalPresenter::beginSheet(QDialog *, QWidget *, platform::ui::SheetCompletion didEnd)
{
    if (didEnd)
        platform::perform(platform::MessageTarget::application(), QStringLiteral("sheetDidEnd"), {}, 0,
                          [didEnd] { didEnd(platform::ui::ModalResponseCancel); });
}

QAction *WLRecordingModalPresenter::popUpMenu(QMenu *, const QPoint &)
{
    // No action is chosen, as when the user dismisses the menu.
    return nullptr;
}
