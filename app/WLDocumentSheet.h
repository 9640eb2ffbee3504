#pragma once

#include "platform/ui/ModalPresenter.h"

#include <QDialog>

#include <functional>

// The life of a document's sheet, the same for each of its sheet controllers:
// shown document-modal on a window, brought forward when asked for again
// while up, and ended with OK (what is typed committed first) or Cancel.
namespace WLDocumentSheet {

inline void bringForward(QDialog *sheet)
{
    if (sheet && sheet->isVisible()) {
        sheet->raise();
        sheet->activateWindow();
    }
}

inline void begin(QDialog *sheet, QWidget *window, std::function<void(int)> didEnd)
{
    platform::ui::ModalPresenter::current().beginSheet(sheet, window, std::move(didEnd));
}

template <class Controller>
void end(Controller &controller, QDialog *sheet, int returnCode)
{
    if (returnCode == platform::ui::ModalResponseOK) {
        controller.commitEditing();
        controller.ok();
    } else {
        controller.cancel();
    }
    if (sheet)
        sheet->hide();
}

} // namespace WLDocumentSheet
