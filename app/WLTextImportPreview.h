#pragma once

#include "app/WLCharacterEncodingMenuAssistant.h"
#include "platform/ui/PopUpButton.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QDialog;

// The window a plain-text file is shown in before it becomes an outline: the
// text decoded with a proposed encoding, a popup to try others, OK and Cancel.
// The document controller keeps one for the whole run.
class WLTextImportPreview : public WLCharacterEncodingMenuAssistantDelegate {
public:
    static const QString ResourceName; // "textImportPreview"
    // Units shown whole; a longer text shows its first ShownPrefix units.
    static constexpr qsizetype ShownWhole = 10000;
    static constexpr qsizetype ShownPrefix = 9999;

    // Registers the window's builder under ResourceName (once per run is enough).
    static void registerResources();

    // Raises "textImportPreview.nib Not loaded" when the window is not registered.
    WLTextImportPreview();
    ~WLTextImportPreview() override;

    QDialog *window() const { return m_window.get(); }
    QPlainTextEdit *view() const { return m_view; }
    platform::ui::PopUpButton *popupButton() const { return m_popupButton; }
    QLabel *messageField() const { return m_messageField; }
    const QUrl &fileURL() const { return m_fileURL; }
    platform::StringEncoding encoding() const { return m_encoding; }
    WLCharacterEncodingMenuAssistant &encodingAssistant() { return *m_encodingAssistant; }
    // The text view's visible rectangle (its scroll position), kept while the encoding changes.
    QRect visibleRect() const { return m_visibleRect; }

    // Runs the preview; true when accepted, encoding then holding the one chosen last.
    bool previewFileURL(const QUrl &url, platform::StringEncoding *encoding);
    void ok();
    void cancel();
    void didChangeSelectedEncoding(platform::StringEncoding encoding) override;
    void updateView();

    // What the view shows of a file: the first units of its text, how many the
    // whole text has, or why it could not be read. The file is decoded once,
    // in pieces, holding no more than the shown units; only regular files are read.
    struct Excerpt {
        std::optional<QString> text;
        qint64 length = 0;
        QString error;
    };
    static Excerpt readExcerpt(const QString &path, platform::StringEncoding encoding);
    // At most ShownWhole units whole; else the first ShownPrefix, one fewer when
    // that would split a surrogate pair.
    static QString shownPart(const QString &kept, qint64 length);

private:
    void setTextKeepingScroll(const QString &text, bool restoreScroll);
    void storeVisibleRect();

    std::unique_ptr<QDialog> m_window;
    QPointer<QPlainTextEdit> m_view;
    QPointer<platform::ui::PopUpButton> m_popupButton;
    QPointer<QLabel> m_messageField;
    QUrl m_fileURL;
    platform::StringEncoding m_encoding = 0;
    std::shared_ptr<WLEncodingPopUp> m_encodingPopUp;
    std::unique_ptr<WLCharacterEncodingMenuAssistant> m_encodingAssistant;
    QRect m_visibleRect;
};
