// An autosave that cannot write the document's file in place: the edits wait in the
// autosave folder, the record for the next launch names them, and the document's windows
// say so in a notice (never an alert: the autosave may come while the user types). An
// untitled document whose autosave fails says so the same way.

#include "app/WLDocument.h"

#include "platform/core/Log.h"
#include "platform/ui/WindowController.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString failureReason(const platform::Error &error)
{
    const QString reason = platform::reasonGiven(error);
    return reason.isEmpty() ? QStringLiteral("the file could not be written") : reason;
}

// Shows text in the windows' notice; an empty text takes away the notice `shown` only (a
// window may hold another document's tabs, and their notice stays).
void showNoticeInWindows(const std::vector<platform::DocumentWindowController *> &controllers, const QString &text,
                         const QString &shown = {})
{
    for (platform::DocumentWindowController *controller : controllers) {
        auto *windowController = dynamic_cast<platform::ui::WindowController *>(controller);
        if (!windowController || !windowController->isWindowLoaded())
            continue;
        auto *window = qobject_cast<WLWindow *>(windowController->window());
        if (window && (!text.isEmpty() || window->noticeText() == shown))
            window->showNotice(text);
    }
}

} // namespace

QString WLDocument::reasonForFailedSave(const platform::Error &error)
{
    const QString path = error.userInfo.value(platform::FilePathErrorKey).toString();
    QString reason = failureReason(error);
    if (!path.isEmpty() && !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        reason = QStringLiteral("Its folder \u201C%1\u201D no longer exists (%2)").arg(QFileInfo(path).absolutePath(), reason);
    else if (!path.isEmpty() && error.code == platform::FileNoSuchFileError)
        reason = QStringLiteral("\u201C%1\u201D is no longer there: %2").arg(path, reason);
    else if (!path.isEmpty())
        reason = QStringLiteral("\u201C%1\u201D could not be written: %2").arg(path, reason);
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return reason;
}

QString WLDocument::noticeForAutosaveTrouble(const platform::AutosaveTrouble &trouble) const
{
    const QString autosaves = QDir::toNativeSeparators(autosaveDirectory());
    // Autosaved only into the autosave folder (untitled), and that failed.
    if (!trouble.fileChanged && !trouble.error.code)
        return QStringLiteral("\u201C%1\u201D could not be autosaved in Lovo\u2019s autosave folder \u201C%2\u201D: %3. "
                              "Save it with File > Save\u2026 to keep your changes.")
            .arg(displayName(), autosaves, failureReason(trouble.keptError));
    const QString folder = QFileInfo(fileURL().toLocalFile()).absolutePath();
    // What failed may be another place than the document's folder (its folder of kept saves).
    const QString failed = trouble.error.userInfo.value(platform::FilePathErrorKey).toString();
    const bool failedElsewhere = !failed.isEmpty() && QFileInfo(failed).absoluteFilePath() != folder
                                 && QFileInfo(failed).absolutePath() != folder;
    QString text;
    if (trouble.fileInTrash)
        text = QStringLiteral("\u201C%1\u201D was moved to the Trash from \u201C%2\u201D, so Lovo did not save it there again.")
                   .arg(displayName(), folder);
    else if (trouble.fileGone)
        text = QStringLiteral("\u201C%1\u201D is no longer in \u201C%2\u201D: it was deleted, or moved where Lovo cannot "
                              "follow it, so Lovo did not save it there again.")
                   .arg(displayName(), folder);
    else if (trouble.earlierRun && QFileInfo(folder).isDir())
        text = QStringLiteral("\u201C%1\u201D could not be saved in its folder \u201C%2\u201D before Lovo last ended.")
                   .arg(displayName(), folder);
    else if (trouble.fileChanged)
        text = QStringLiteral("\u201C%1\u201D in \u201C%2\u201D was changed by another program, so Lovo did not save over it.")
                   .arg(displayName(), folder);
    else if (failedElsewhere && QFileInfo(folder).isDir())
        text = QStringLiteral("\u201C%1\u201D could not be saved: %2").arg(displayName(), reasonForFailedSave(trouble.error));
    else if (!QFileInfo(folder).isDir())
        text = QStringLiteral("\u201C%1\u201D could not be saved: its folder \u201C%2\u201D no longer exists.")
                   .arg(displayName(), folder);
    else
        text = QStringLiteral("\u201C%1\u201D could not be saved in its folder \u201C%2\u201D: %3.")
                   .arg(displayName(), folder, failureReason(trouble.error));
    if (trouble.kept && trouble.fileGone)
        text += QStringLiteral(" Your changes are kept in Lovo\u2019s autosave folder \u201C%1\u201D and come back if "
                               "Lovo ends; File > Save writes the file there again, File > Save As\u2026 saves them "
                               "elsewhere.")
                    .arg(autosaves);
    else if (trouble.kept)
        text += QStringLiteral(" Your changes are kept in Lovo\u2019s autosave folder \u201C%1\u201D and come back if "
                               "Lovo ends; File > Save As\u2026 saves them elsewhere.")
                    .arg(autosaves);
    else
        text += QStringLiteral(" Your changes could not be kept in Lovo\u2019s autosave folder either (%1): save them "
                               "elsewhere with Save As\u2026 in the File menu.")
                    .arg(failureReason(trouble.keptError));
    return text;
}

void WLDocument::autosaveDidFail(const platform::AutosaveTrouble &trouble)
{
    m_autosaveNotice = noticeForAutosaveTrouble(trouble);
    platform::log(m_autosaveNotice);
    showNoticeInWindows(windowControllers(), m_autosaveNotice);
}

void WLDocument::showAutosaveNoticeInNewWindow(WLWindowController *controller)
{
    if (!m_autosaveNotice.isEmpty())
        showNoticeInWindows({controller}, m_autosaveNotice);
}

void WLDocument::autosaveTroubleDidEnd()
{
    showNoticeInWindows(windowControllers(), QString(), m_autosaveNotice);
    m_autosaveNotice.clear();
}

void WLDocument::autosavedContentsFileURLDidChange()
{
    WLDocumentControllerHooks *hooks = documentControllerHooks();
    if (!hooks)
        return;
    // Only edits kept aside for a file: an untitled document's autosave is found without the record.
    if (!autosavedContentsFileURL().isEmpty()) {
        if (autosavesIntoItsFile())
            hooks->recordAutosavedContentsOfDocument(this);
    } else {
        hooks->forgetAutosavedContentsOfDocument(this);
    }
}
