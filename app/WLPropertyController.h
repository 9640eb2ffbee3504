#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class WLDocument;

// The document properties behind the properties sheet (title, authors,
// organizations, copyright, subject, keywords, comment) and the character
// count it shows. The properties are the document's; the sheet edits them in
// place and Cancel puts back what they were when it was shown.
class WLPropertyController {
public:
    explicit WLPropertyController(WLDocument &document) : m_document(document) {}

    WLDocument &document() const { return m_document; }
    QVariantMap properties() const;
    void setProperties(const QVariantMap &properties);
    // The "title" property; none when absent, empty or not a string.
    std::optional<QString> title() const;
    // None removes the title.
    void setTitle(const std::optional<QString> &title);

    quint64 numberOfCharacters() const { return m_numberOfCharacters; }
    void setNumberOfCharacters(quint64 count) { m_numberOfCharacters = count; }

    // The sheet: shown, then ended with OK or Cancel.
    void showPropertySheet();
    bool isSheetShown() const { return m_lastProperties.has_value(); }
    // Marks the document changed, changed or not; in a read-only viewing it beeps and acts as Cancel.
    void ok();
    void cancel();
    const std::optional<QVariantMap> &lastProperties() const { return m_lastProperties; }
    // Whether the document is shown read-only (the version browser); the windows code sets it.
    void setIsInViewingMode(bool viewing) { m_isInViewingMode = viewing; }

private:
    WLDocument &m_document;
    quint64 m_numberOfCharacters = 0;
    std::optional<QVariantMap> m_lastProperties;
    bool m_isInViewingMode = false;
};
