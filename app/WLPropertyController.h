#pragma once

#include "platform/ui/ObjectController.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <QStringList>

#include <memory>
#include <optional>

class QDialog;
class QWidget;
class WLDocument;

// The document properties behind the properties sheet (title, authors,
// organizations, copyright, subject, keywords, comment) and the character
// count it shows. The properties are the document's; the sheet edits them in
// place and Cancel puts back what they were when it was shown.
class WLPropertyController {
public:
    explicit WLPropertyController(WLDocument &document);

    WLDocument &document() const { return m_document; }
    QVariantMap properties() const;
    void setProperties(const QVariantMap &properties);
    // The "title" property; none when absent, empty or not a string.
    std::optional<QString> title() const;
    // None removes the title.
    void setTitle(const std::optional<QString> &title);

    quint64 numberOfCharacters() const { return m_numberOfCharacters; }
    void setNumberOfCharacters(quint64 count) { m_numberOfCharacters = count; }

    static const QString SheetResource;
    static void registerSheetResource();
    // Keywords as one line: ", " between them, a comma in a keyword written
    // "\,", a backslash "\\"; reading splits at the other commas and trims.
    static QString keywordsText(const QStringList &keywords);
    static QStringList keywordsFromText(const QString &text);

    // The sheet: shown, then ended with OK or Cancel. Showing it again while
    // it is up keeps the edits and what Cancel restores.
    void showPropertySheet();
    // The sheet's window ("propertySheet.nib NOT loaded" without a resource),
    // made on first use.
    QDialog *sheet();
    // Shows the sheet document-modal on window; OK and Cancel end it. While up,
    // it is brought forward instead.
    void beginSheetOnWindow(QWidget *window);
    // The sheet's fields bind to "selection.KEY" of it; what they write goes
    // into the document's properties at once (an emptied field removes its key).
    platform::ui::ObjectController &objectController() { return m_objectController; }
    // Text still in a field goes into the properties: only fields the user
    // edited, so a value the sheet cannot show stays as it was.
    void commitEditing();
    void didEndSheet(int returnCode);
    bool isSheetShown() const { return m_lastProperties.has_value(); }
    // Marks the document changed, changed or not; in a read-only viewing it beeps and acts as Cancel.
    void ok();
    void cancel();
    const std::optional<QVariantMap> &lastProperties() const { return m_lastProperties; }
    // Whether the document is shown read-only (the version browser); the windows code sets it.
    void setIsInViewingMode(bool viewing) { m_isInViewingMode = viewing; }

    ~WLPropertyController();

private:
    void fillSheet();

    WLDocument &m_document;
    platform::ui::ObjectController m_objectController;
    // Attached, the sheet is its window's child: it may go with the window.
    QPointer<QDialog> m_sheet;
    quint64 m_numberOfCharacters = 0;
    std::optional<QVariantMap> m_lastProperties;
    bool m_isInViewingMode = false;
};
