#pragma once

#include "platform/ui/ModalPresenter.h"

#include <QJsonArray>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// Records alerts instead of showing them and answers their first button;
// the text import preview accepts its proposal; other panels and sheets are
// cancelled and menus dismissed (diagnostic runs).
class WLRecordingModalPresenter : public platform::ui::ModalPresenter {
public:
    const QJsonArray &alerts() const { return m_alerts; }
    int runAlert(const platform::ui::Alert &alert) override;
    void beginAlertSheet(const platform::ui::Alert &alert, QWidget *window, platform::ui::SheetCompletion didEnd) override;
    // A text import preview is accepted (and logged); other panels are cancelled.
    int runModal(QDialog *panel) override;
    void beginSheet(QDialog *sheet, QWidget *window, platform::ui::SheetCompletion didEnd) override;
    QAction *popUpMenu(QMenu *menu, const QPoint &globalLocation) override;

private:
    QJsonArray m_alerts;
};
