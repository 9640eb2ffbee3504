/*
 * Shows a plain-text file decoded with a proposed encoding in a modal dialog and lets the user try
 * other encodings before accepting. registerResources must run before construction, because the
 * constructor loads the dialog built under ResourceName and finds its widgets by object name.
 * previewFileURL stores the file and encoding, fills the view and runs the dialog through the
 * current modal presenter. Each encoding the assistant reports goes through
 * didChangeSelectedEncoding to updateView, which rereads the file with readExcerpt and keeps the
 * scroll position. OK and Cancel end the dialog with Stop and Abort, and only Stop writes the
 * chosen encoding back.
 */
#include "app/WLTextImportPreview.h"

#include "app/WLEncodingPopUpButton.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/Error.h"
#include "platform/document/Document.h"
#include "platform/text/TextDecoder.h"
#include "platform/text/TextEncodings.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/WindowResources.h"

#include <QAbstractTextDocumentLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString WLTextImportPreview::ResourceName = QStringLiteral("textImportPreview");

namespace {

// Bytes read per call; the file is decoded piece by piece, so it is never held whole in memory.
constexpr qsizetype ChunkSize = 64 * 1024;

// The message names only the file's last path component. The encoding case puts reason in as the
// encoding's name, and the default case puts it in as the cause.
QString fileError(int code, const QString &path, const QString &reason = {})
{
    const QString name = QFileInfo(path).fileName();
    QString description;
    switch (code) {
    case platform::FileReadInapplicableStringEncodingError:
        description = QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened using the text encoding %2.")
                          .arg(name, reason);
        break;
    case platform::FileReadNoSuchFileError:
        description = QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened because there is no such file.").arg(name);
        break;
    default:
        description = QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened: %2").arg(name, reason);
    }
    return description;
}

} // namespace

void WLTextImportPreview::registerResources()
{
    // A second call keeps the builder already registered.
    if (platform::ui::WindowResources::hasResource(ResourceName))
        return;
    // The object names set below are what the constructor and the recording presenter look up;
    // renaming any of them leaves its pointer null or its button unconnected.
    platform::ui::WindowResources::registerBuilder(ResourceName, [] {
        auto window = std::make_unique<QDialog>();
        window->setObjectName(ResourceName);
        window->setWindowTitle(QStringLiteral("Text Import"));
        window->resize(560, 420);
        auto *column = new QVBoxLayout(window.get());
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Text encoding:"), window.get()));
        auto *popUp = new platform::ui::PopUpButton(window.get());
        popUp->setObjectName(QStringLiteral("popupButton"));
        popUp->setAccessibleName(QStringLiteral("Text encoding"));
        row->addWidget(popUp, 1);
        column->addLayout(row);
        auto *view = new QPlainTextEdit(window.get());
        view->setObjectName(QStringLiteral("view"));
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        column->addWidget(view, 1);
        auto *message = new QLabel(window.get());
        message->setObjectName(QStringLiteral("messageField"));
        message->setWordWrap(true);
        column->addWidget(message);
        auto *buttons = new QDialogButtonBox(window.get());
        QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
        ok->setObjectName(QStringLiteral("okButton"));
        ok->setDefault(true);
        column->addWidget(buttons);
        return window;
    });
}

WLTextImportPreview::WLTextImportPreview()
    : m_encodingPopUp(std::make_shared<WLEncodingPopUp>())
    , m_encodingAssistant(std::make_unique<WLCharacterEncodingMenuAssistant>())
{
    // Ownership passes from loaded to m_window only once the cast has produced a dialog.
    std::unique_ptr<QWidget> loaded = platform::ui::WindowResources::load(ResourceName);
    auto *dialog = qobject_cast<QDialog *>(loaded.get());
    if (!dialog)
        QNExceptionController::raiseWithString(QStringLiteral("textImportPreview.nib Not loaded"));
    loaded.release();
    m_window.reset(dialog);
    m_view = dialog->findChild<QPlainTextEdit *>(QStringLiteral("view"));
    m_popupButton = dialog->findChild<platform::ui::PopUpButton *>(QStringLiteral("popupButton"));
    m_messageField = dialog->findChild<QLabel *>(QStringLiteral("messageField"));
    // The dialog is the connection's context, so the connection goes when the dialog does.
    if (auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("okButton")))
        QObject::connect(ok, &QPushButton::clicked, dialog, [this] { this->ok(); });
    if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")))
        QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { this->cancel(); });
    m_encodingAssistant->setPopUpButtonNeedsAutoItem(m_encodingPopUp, false);
    WLBindEncodingPopUpButton(*m_encodingAssistant, m_popupButton);
    // From here, a choice in the popup reaches didChangeSelectedEncoding.
    m_encodingAssistant->setDelegate(this);
}

WLTextImportPreview::~WLTextImportPreview()
{
    // Both callbacks are cleared so that neither the assistant nor the shared popup object, which
    // may outlive this preview, calls back into it.
    m_encodingAssistant->setDelegate(nullptr);
    m_encodingPopUp->didChange = nullptr;
}

void WLTextImportPreview::ok()
{
    // Stop is the only answer previewFileURL treats as acceptance; the recording presenter returns
    // the same value to accept a preview.
    m_window->done(platform::ui::ModalResponseStop);
}

void WLTextImportPreview::cancel()
{
    m_window->done(platform::ui::ModalResponseAbort);
}

bool WLTextImportPreview::previewFileURL(const QUrl &url, platform::StringEncoding *encoding)
{
    // A null pointer, a zero encoding or a non-local URL is refused without showing anything, and
    // *encoding is left as it was.
    if (!encoding || *encoding == 0 || !url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    m_window->setWindowFilePath(path);
    m_window->setWindowTitle(platform::Document::escapedForTitle(QFileInfo(path).fileName()));
    m_fileURL = url;
    m_encoding = *encoding;
    m_encodingAssistant->startSessionBySelectEncoding(*encoding);
    // The stored scroll position is dropped so that a new file opens at the top.
    m_visibleRect = QRect();
    if (m_view)
        m_view->clear();
    updateView();

    // The run goes through the current presenter, so a diagnostic run answers it without a user.
    const int response = platform::ui::ModalPresenter::current().runModal(m_window.get());
    const bool accepted = response == platform::ui::ModalResponseStop;
    // Only Stop writes back the last encoding chosen and saves the recent encodings. Abort, or a
    // cancel answer from a presenter, leaves *encoding as given.
    if (accepted) {
        *encoding = m_encoding;
        m_encodingAssistant->saveRecentlyUsedEncodings();
    }
    // The text and scroll position are dropped after the run, so the next file starts empty and at
    // the top.
    m_visibleRect = QRect();
    if (m_view)
        m_view->clear();
    m_window->close();
    return accepted;
}

void WLTextImportPreview::didChangeSelectedEncoding(platform::StringEncoding encoding)
{
    m_encoding = encoding;
    updateView();
}

void WLTextImportPreview::storeVisibleRect()
{
    if (!m_view)
        return;
    const QWidget *viewport = m_view->viewport();
    m_visibleRect = QRect(m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value(),
                          viewport->width(), viewport->height());
}

void WLTextImportPreview::updateView()
{
    // Nothing is read before previewFileURL has set a file and an encoding.
    if (!m_fileURL.isValid() || m_encoding == 0 || !m_view)
        return;
    // The position is saved only when the view already shows text, so the first fill of a file
    // (after previewFileURL cleared the view) keeps an empty rectangle and starts at the top.
    if (!m_view->document()->isEmpty()) {
        storeVisibleRect();
        m_view->clear();
    }
    // The font preference is read on every update, so a changed preference shows on the next
    // encoding switch.
    m_view->setFont(WLPrefDefaults::fontValue(QString(WLPrefKey::TextFont)).toQFont());
    const Excerpt excerpt = readExcerpt(m_fileURL.toLocalFile(), m_encoding);
    // On failure the view stays empty, and the message field shows the error instead of the
    // encoding's name.
    if (!excerpt.text) {
        m_view->clear();
        if (m_messageField)
            m_messageField->setText(excerpt.error);
        return;
    }
    // The scroll position is put back only for a text longer than ShownWhole. For example, a text
    // of 25000 units shows its first 9999 and keeps its place, while a text of 800 units starts at
    // the top.
    const bool long_ = excerpt.length > ShownWhole;
    setTextKeepingScroll(shownPart(*excerpt.text, excerpt.length), long_);
    if (m_messageField)
        m_messageField->setText(platform::TextEncodings::localizedNameOfStringEncoding(m_encoding));
}

void WLTextImportPreview::setTextKeepingScroll(const QString &text, bool restoreScroll)
{
    m_view->setPlainText(text);
    if (!restoreScroll || m_visibleRect.isEmpty())
        return;
    // The scroll range must cover the whole text before the position is put back.
    m_view->document()->documentLayout()->documentSize();
    m_view->ensurePolished();
    // These are the scroll-bar values storeVisibleRect kept in y and x, not a pixel position.
    m_view->verticalScrollBar()->setValue(m_visibleRect.y());
    m_view->horizontalScrollBar()->setValue(m_visibleRect.x());
}

// Example: a length of 10000 returns kept unchanged. A length of 10001 returns the first 9999
// units, or 9998 when the units at indices 9998 and 9999 form a high and low surrogate pair.
QString WLTextImportPreview::shownPart(const QString &kept, qint64 length)
{
    if (length <= ShownWhole)
        return kept;
    qsizetype end = qMin<qsizetype>(ShownPrefix, kept.size());
    // end < kept.size() keeps at(end) in range when kept is shorter than ShownPrefix.
    if (end > 0 && end < kept.size() && kept.at(end - 1).isHighSurrogate() && kept.at(end).isLowSurrogate())
        --end;
    return kept.left(end);
}

WLTextImportPreview::Excerpt WLTextImportPreview::readExcerpt(const QString &path, platform::StringEncoding encoding)
{
    Excerpt excerpt;
    const QByteArray native = QFile::encodeName(path);
    // Opened without blocking, then checked: a FIFO or a device is never read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file gets its own message; any other open failure carries the system's error
        // text.
        excerpt.error = errno == ENOENT ? fileError(platform::FileReadNoSuchFileError, path)
                                        : fileError(platform::FileReadUnknownError, path,
                                                    QString::fromLocal8Bit(strerror(errno)));
        return excerpt;
    }
    struct stat info {};
    // The descriptor is closed by hand on every return before QFile takes it over.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        excerpt.error = fileError(platform::FileReadUnknownError, path, QStringLiteral("it is not a regular file."));
        return excerpt;
    }
    QFile file;
    // With AutoCloseHandle the QFile closes fd once it is open; if opening fails, fd is still this
    // function's to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        excerpt.error = fileError(platform::FileReadUnknownError, path, file.errorString());
        return excerpt;
    }
    platform::TextDecoder decoder(encoding);
    QString kept;
    qint64 length = 0;
    // The buffer is not zero-filled; only the first got bytes of each read are decoded.
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    bool readFailed = false;
    while (true) {
        const qint64 got = file.read(chunk.data(), ChunkSize);
        if (got < 0) {
            readFailed = true;
            break;
        }
        // A read of 0 bytes is the end of the file, and decoding with last set lets the decoder
        // finish any byte sequence it held back; an incomplete one can then raise the error.
        const bool last = got == 0;
        const QString piece = decoder.decode(chunk.constData(), got, last);
        // A decode error ends the loop and is reported below as an inapplicable encoding, not as a
        // read failure.
        if (decoder.hasError())
            break;
        // length counts every unit of the whole text, while kept grows only up to ShownWhole + 1.
        // For example, a 50000-unit file ends with length 50000 and kept at 10001 units.
        length += piece.size();
        // One unit beyond what is shown tells whether the text is longer.
        if (kept.size() <= ShownWhole)
            kept.append(QStringView(piece).left(ShownWhole + 1 - kept.size()));
        if (last)
            break;
    }
    // On either failure excerpt.text stays empty, which is how updateView tells failure from an
    // empty file.
    if (readFailed) {
        excerpt.error = fileError(platform::FileReadUnknownError, path, file.errorString());
        return excerpt;
    }
    if (decoder.hasError()) {
        excerpt.error = fileError(platform::FileReadInapplicableStringEncodingError, path,
                                  platform::TextEncodings::localizedNameOfStringEncoding(encoding));
        return excerpt;
    }
    excerpt.text = std::move(kept);
    excerpt.length = length;
    return excerpt;
}
