/*
 * WLDocumentPanels implements the document layer's alert and save-panel presenter interfaces and
 * the app's WLDocumentAlerts. Through it, documents ask questions, report errors and choose save
 * locations without building widgets. Each method builds one alert or dialog and runs it through
 * the current modal presenter. No state is kept between calls.
 */
#pragma once

#include "app/WLDocument.h"
#include "platform/document/Document.h"
#include "platform/ui/ModalPresenter.h"

#include <QString>

// The documents' questions, errors and save panel, through the modal presenter.
class WLDocumentPanels : public platform::DocumentAlertPresenter,
                         public platform::SavePanelPresenter,
                         public WLDocumentAlerts {
public:
    CloseChoice askToSaveChanges(const QString &displayName) override;
    CloseChoice askToCloseAfterFailedSave(const QString &displayName, const platform::Error &error) override;
    bool askToOverwriteChangedFile(const QString &displayName) override;
    bool askToUseExtension(const QString &typedName, const QString &formatName, const QString &extension) override;
    bool askToReplaceFile(const QString &fileName) override;
    CloseChoice askToCloseWithChangedFile(const QString &displayName) override;
    void presentError(const platform::Error &error) override;
    void presentFailedSave(const QString &displayName, const platform::Error &error) override;
    platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override;
    bool runCriticalAlert(const QString &message, const QString &information) override;
    // The alert an error is shown as.
    static platform::ui::Alert alertForError(const platform::Error &error);
};
