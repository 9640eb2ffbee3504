#pragma once
// Small aids for tests of documents: outline files written from a shape, a
// document's window shown, and an alert presenter that records what a document
// would show.
#include "app/WLDocument.h"
#include "platform/document/Document.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindowController.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QUrl>

#include <string>

#include <gtest/gtest.h>

namespace lovotest {

// Errors are recorded, a question about unsaved changes cancels, a file changed
// elsewhere is overwritten.
struct RecordedDocumentAlerts : platform::DocumentAlertPresenter {
    QList<platform::Error> shown;
    int asked = 0;
    CloseChoice askToSaveChanges(const QString &) override
    {
        ++asked;
        return CloseChoice::Cancel;
    }
    bool askToOverwriteChangedFile(const QString &) override { return true; }
    void presentError(const platform::Error &error) override { shown << error; }
};

// Leaves in the folder no file but one named name holding "old" (none for nullptr): where a
// save over a file starts.
inline void holdOnly(const QString &folder, const char *name)
{
    for (const QString &file : QDir(folder).entryList(QDir::Files))
        QFile::remove(QDir(folder).filePath(file));
    if (!name)
        return;
    QFile old(QDir(folder).filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
}

// Writes an outline of that shape to path as a native file.
inline void writeOutlineFile(const QString &path, const std::string &shape, bool checkBoxes = false,
                             platform::SaveOperation operation = platform::SaveOperation::SaveAs)
{
    WLDocument doc;
    doc.makeEmptyDataSource();
    outline::build(doc.dataSource()->rootItem(), shape);
    if (checkBoxes)
        doc.dataSource()->setIsShowCheckBox(true);
    platform::Error error;
    ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(path), WLDocument::PlainNativeType, operation, &error))
        << error.code;
}

// Makes the document's window and shows it at 640 × 480, its first view not
// taking a selection of its own; null when no window was made.
inline WLWindowController *shownWindowOf(WLDocument &doc)
{
    doc.makeWindowControllers();
    WLWindowController *window = doc.windowController();
    if (!window)
        return nullptr;
    window->window()->resize(640, 480);
    window->showWindow();
    window->setIsAcceptFirstViewSelectionAfterDidLoad(false);
    return window;
}

} // namespace lovotest
