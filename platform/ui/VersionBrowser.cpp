/*
 * Lets a user look through saved versions of a document in a second window beside its own and
 * restore one. browse() holds the document's own file open, reads the first readable version into
 * a new document in viewing mode, and then enter() puts both windows side by side, adds a dock
 * with the version list and the Done and Restore buttons, and filters every event of the
 * application. While a browser is active, a static registry answers lookups. A static action gate
 * on the responder chain refuses editing commands aimed at the version's window, and the event
 * filter refuses typing, pasting and drops in its content. done() and restore() go through exit(),
 * which puts the main window back, sends the notifications, leaves the registry, clears the gate
 * once no browser remains and schedules deletion.
 */
#include "platform/ui/VersionBrowser.h"

#include "platform/core/NotificationCenter.h"
#include "platform/document/Document.h"
#include "platform/document/DocumentController.h"
#include "platform/document/SavedVersions.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QLocale>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace platform::ui {

namespace {

// Browsers in the order browse() added them. The QPointers read as null once a browser is deleted,
// so every loop checks each entry; exit() removes its own entry and any null ones.
QList<QPointer<VersionBrowser>> &registry()
{
    static QList<QPointer<VersionBrowser>> browsers;
    return browsers;
}

// Empty until setDocumentFactory sets it; makeDocumentLike falls back to the shared document
// controller while it is empty.
VersionBrowser::DocumentFactory &documentFactory()
{
    static VersionBrowser::DocumentFactory factory;
    return factory;
}

// Gives the empty document that a version is read into: the installed factory if any, else a new
// document of the current one's file type, else nullptr, which makeViewedDocument reports as an
// error.
std::shared_ptr<Document> makeDocumentLike(const Document &current)
{
    if (documentFactory())
        return documentFactory()(current);
    if (DocumentController *controller = DocumentController::sharedDocumentController())
        return controller->makeDocumentOfType(current.fileType());
    return nullptr;
}

// Tries the window's screen, then the primary screen, and uses a fixed rectangle only when there
// is no screen at all.
QRect availableArea(const QWidget *window)
{
    QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

// Keys that only read what is shown: moving and selecting, copying, Escape, modifiers alone.
bool isReadingKey(const QKeyEvent *key)
{
    // Copy and Select All are matched as whole sequences with their modifiers. The switch looks at
    // the key code alone, so Shift+Left or Ctrl+End also count as reading.
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
        return true;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// Commands of the platform's own that only read a window: copying, moving through it,
// scrolling, printing, the window's own controls and panels.
const QSet<QString> &readingActions()
{
    // Built once on first use; an action name must match an entry exactly, trailing colon
    // included.
    static const QSet<QString> actions = [] {
        QSet<QString> names;
        for (const char *name :
             {"copy:", "selectAll:", "cancelOperation:", "noop:", "performClose:", "performZoom:", "performMiniaturize:",
              "toggleFullScreen:", "toggleToolbarShown:", "runToolbarCustomizationPalette:", "printDocument:",
              "centerSelectionInVisibleArea:", "performFindPanelAction:", "showGuessPanel:",
              "orderFrontSubstitutionsPanel:", "orderFrontFontPanel:", "orderFrontColorPanel:", "moveUp:", "moveDown:",
              "moveLeft:", "moveRight:", "moveForward:", "moveBackward:", "moveUpAndModifySelection:",
              "moveDownAndModifySelection:", "moveLeftAndModifySelection:", "moveRightAndModifySelection:", "pageUp:",
              "pageDown:", "pageUpAndModifySelection:", "pageDownAndModifySelection:", "scrollPageUp:",
              "scrollPageDown:", "scrollLineUp:", "scrollLineDown:", "scrollToBeginningOfDocument:",
              "scrollToEndOfDocument:", "moveToBeginningOfDocument:", "moveToEndOfDocument:",
              "moveToBeginningOfLine:", "moveToEndOfLine:"})
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return actions;
}

// Text fields in the version's window show text to read and copy, never to change.
void makeReadOnly(QObject *object)
{
    // Only these three classes are changed and any other object passes unchanged, so it may be
    // called on every child or every focused widget.
    if (auto *edit = qobject_cast<QTextEdit *>(object))
        edit->setReadOnly(true);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(object))
        plain->setReadOnly(true);
    else if (auto *line = qobject_cast<QLineEdit *>(object))
        line->setReadOnly(true);
}

// The result goes into m_problems, where an empty string means no problem, so every path here
// returns a non-empty sentence: the error's own reason first, then one of a few file read codes,
// then a general one.
QString reasonOf(const Error &error)
{
    if (const QString reason = reasonGiven(error); !reason.isEmpty())
        return reason;
    if (error.domain == CocoaErrorDomain) {
        switch (error.code) {
        case FileReadCorruptFileError:
            return QStringLiteral("It is damaged: it is not in a form that can be read.");
        case FileReadNoSuchFileError:
        case FileNoSuchFileError:
            return QStringLiteral("It is no longer there.");
        case FileReadNoPermissionError:
            return QStringLiteral("It may not be read.");
        case FileReadTooLargeError:
            return QStringLiteral("It is too large to be read.");
        default:
            break;
        }
    }
    return QStringLiteral("It cannot be read.");
}

// The text broken into lines no wider than width (a word wider than that keeps a line of its own).
QString wrapped(const QString &text, const QFontMetrics &metrics, int width)
{
    // Splitting on single spaces with empty parts skipped collapses runs of spaces. A line is
    // closed only when it already holds a word, which is why an overlong word stays alone. For
    // example, with a width that fits "ab cd" but not "ab cd ef", the text "ab cd ef" gives "ab
    // cd" and "ef".
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    // Empty or all-space text gives an empty string.
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// ---- Finding browsers

VersionBrowser *VersionBrowser::forWindow(const Window *window)
{
    // Only active browsers match, so one that has exited but is not yet deleted is skipped.
    if (!window)
        return nullptr;
    for (const QPointer<VersionBrowser> &browser : registry())
        if (browser && browser->m_active && browser->window() == window)
            return browser;
    return nullptr;
}

VersionBrowser *VersionBrowser::forDocument(const Document *document)
{
    if (!document)
        return nullptr;
    // Keyed by the main document that the versions belong to, not the version's document.
    for (const QPointer<VersionBrowser> &browser : registry())
        if (browser && browser->m_active && browser->m_document == document)
            return browser;
    return nullptr;
}

VersionBrowser *VersionBrowser::forViewingWindow(const QWidget *window)
{
    if (!window)
        return nullptr;
    // Matches the window that shows the version, not the document's own window.
    for (const QPointer<VersionBrowser> &browser : registry())
        if (browser && browser->m_active && browser->m_viewingWindow && browser->m_viewingWindow == window)
            return browser;
    return nullptr;
}

void VersionBrowser::exitAll()
{
    // A copy is iterated because done() runs exit(), which removes entries from the registry
    // during the loop.
    const QList<QPointer<VersionBrowser>> browsers = registry();
    for (const QPointer<VersionBrowser> &browser : browsers)
        if (browser)
            browser->done();
}

void VersionBrowser::setDocumentFactory(DocumentFactory factory)
{
    // Read by makeViewedDocument when a browse begins, so it affects only browsers made
    // afterwards.
    documentFactory() = std::move(factory);
}

QList<VersionBrowser::Version> VersionBrowser::versionsOfFile(const QString &path)
{
    QList<Version> listed;
    if (path.isEmpty())
        return listed;
    // The current file is listed first, dated by its modification time, unless holdsAutosave says
    // it holds an autosave. The kept versions follow in the order they are listed, and
    // makeViewedDocument tries entries in this list's order.
    const QFileInfo file(path);
    if (file.isFile() && !versions::holdsAutosave(path))
        listed.append({path, file.lastModified()});
    for (const versions::Version &kept : versions::listedVersionsOfFile(path))
        listed.append({kept.path, kept.date});
    return listed;
}

QString VersionBrowser::labelForDate(const QDateTime &date)
{
    // Converted to local time: the date follows the system locale's long format, and the time is
    // always 24-hour with seconds.
    const QDateTime local = date.toLocalTime();
    return QLocale::system().toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ")
           + local.time().toString(QStringLiteral("HH:mm:ss"));
}

QSizeF VersionBrowser::maxAllowedSize(const QSizeF &available)
{
    // Each window gets half of what is left after the Gap between them, plus the full height, and
    // negatives become 0. For example, an area 1920 wide with a Gap of 20 gives 950 per window.
    return QSizeF(std::max(0.0, (available.width() - Gap) / 2), std::max(0.0, available.height()));
}

// ---- Entering

VersionBrowser::VersionBrowser(Document *document, WindowController *controller, const QList<Version> &versions)
    : m_document(document), m_controller(controller), m_mainWindow(controller->window()), m_versions(versions)
{
    // One entry per version, kept index for index with m_versions. An empty entry means no reason
    // is known why the version cannot be read.
    for (qsizetype i = 0; i < m_versions.size(); ++i)
        m_problems.append(QString());
}

VersionBrowser::~VersionBrowser()
{
    // Covers a browser deleted without exit() having closed the viewed document. Closing the
    // descriptors makes paths under /proc/self/fd stop resolving.
    if (m_viewed && !m_viewed->isClosed())
        m_viewed->close();
    releaseHeldFiles();
}

VersionBrowser *VersionBrowser::browse(Document *document, WindowController *mainController,
                                       const QList<Version> &versions)
{
    // Missing inputs or an empty list return nullptr and change nothing.
    if (!document || !mainController || versions.isEmpty())
        return nullptr;
    mainController->window();
    // Each main window has at most one browser. A second request raises the existing version
    // window and returns that browser, and the versions passed in are not used.
    if (VersionBrowser *existing = forWindow(mainController->platformWindow())) {
        if (existing->m_viewingWindow)
            existing->m_viewingWindow->raise();
        return existing;
    }
    auto *browser = new VersionBrowser(document, mainController, versions);
    // Held before anything is read, so the reader already goes through the held descriptor rather
    // than the live file.
    browser->holdListedFiles();
    // A version is read first: with none that can be read the window stays as it was.
    Error error;
    // Nothing has been entered or posted yet. Deleting the browser closes its held files, and the
    // error from the first failed version is shown on the document.
    if (!browser->makeViewedDocument(&error)) {
        delete browser;
        document->presentError(error);
        return nullptr;
    }
    // One static gate serves every browser, since refusesAction looks through the registry on each
    // call.
    ResponderChain::setActionGate(&VersionBrowser::refusesAction);
    registry().append(browser);
    browser->enter();
    return browser;
}

Window *VersionBrowser::window() const
{
    // Null once the controller is gone or its window is not loaded, so later delegate calls and
    // lookups pass a null window rather than loading one.
    return m_controller && m_controller->isWindowLoaded() ? m_controller->platformWindow() : nullptr;
}

QWidget *VersionBrowser::viewingWindow() const
{
    return m_viewingWindow.data();
}

QMainWindow *VersionBrowser::mainWindow() const
{
    return m_mainWindow.data();
}

QListWidget *VersionBrowser::versionList() const
{
    return m_list.data();
}

QPushButton *VersionBrowser::restoreButton() const
{
    return m_restore.data();
}

QPushButton *VersionBrowser::doneButton() const
{
    return m_done.data();
}

bool VersionBrowser::makeViewedDocument(Error *error)
{
    std::shared_ptr<Document> viewed = makeDocumentLike(*m_document);
    if (!viewed) {
        if (error)
            *error = Error{CocoaErrorDomain, FileReadUnknownError,
                           {{LocalizedDescriptionKey, QStringLiteral("The version could not be shown.")}}};
        return false;
    }
    // Viewing mode is set before any read, so the whole lifetime of the version's document is
    // spent in it.
    viewed->setViewingMode(true);
    // The newest that can be read; those that cannot say why in the list.
    std::optional<Error> first;
    // A version that already has a problem, such as one holdListedFiles could not hold, is skipped
    // without being read. The first one that reads becomes m_selected and names the document "name
    // (date)".
    for (int index = 0; index < m_versions.size(); ++index) {
        Error failed;
        if (m_problems.at(index).isEmpty()
            && viewed->readFromURL(QUrl::fromLocalFile(m_versions.at(index).path), m_document->fileType(), &failed)) {
            m_selected = index;
            viewed->setFileType(m_document->fileType());
            viewed->setDisplayName(
                QStringLiteral("%1 (%2)").arg(m_document->displayName(), labelForDate(m_versions.at(index).date)));
            m_viewed = std::move(viewed);
            return true;
        }
        // A reason already recorded is kept rather than replaced by the read error.
        if (m_problems.at(index).isEmpty())
            m_problems[index] = reasonOf(failed);
        // Only the first failure is kept. When its error has no code, as for a version skipped for
        // a known problem, an error is built whose reason is that version's problem text.
        if (!first)
            first = failed.code ? failed
                                : Error{CocoaErrorDomain, FileReadUnknownError,
                                        {{LocalizedFailureReasonErrorKey, m_problems.at(index)}}};
    }
    if (error && first)
        *error = *first;
    return false;
}

void VersionBrowser::holdListedFiles()
{
    // The document's own file is replaced by each save and autosave; kept versions are not.
    const QUrl url = m_document->fileURL();
    // Only a local file with a resolvable canonical path is held. Comparing canonical paths also
    // matches a version listed through a link or a relative path.
    const QString file = url.isLocalFile() ? QFileInfo(url.toLocalFile()).canonicalFilePath() : QString();
    if (file.isEmpty())
        return;
    for (int index = 0; index < m_versions.size(); ++index) {
        Version &version = m_versions[index];
        if (QFileInfo(version.path).canonicalFilePath() != file)
            continue;
        // Held open, not named anywhere: what it held stays readable through the descriptor,
        // and nothing of it is left behind however the process ends.
        const int held = ::open(QFile::encodeName(version.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A failed open gives the version a problem, so it is neither read nor selectable, and
        // browsing goes on with the others.
        if (held < 0) {
            m_problems[index] = QStringLiteral("It could not be kept aside while browsing: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        m_held.push_back(held);
        // Every later read of this version, including the final restore, goes through the held
        // descriptor. Paths like this depend on the system providing /proc.
        version.path = QStringLiteral("/proc/self/fd/%1").arg(held);
    }
}

void VersionBrowser::releaseHeldFiles()
{
    // Clearing the list makes a second call, as from done() and then the destructor, close nothing
    // twice.
    for (const int held : m_held)
        ::close(held);
    m_held.clear();
}

void VersionBrowser::enter()
{
    Window *shown = window();
    WindowDelegate *delegate = shown ? shown->delegate() : nullptr;
    // Set before the will-enter callbacks, so lookups made from within them already find this
    // browser.
    m_active = true;
    if (delegate)
        delegate->windowWillEnterVersionBrowser(shown);
    NotificationCenter::defaultCenter().post(WindowWillEnterVersionBrowserNotification, shown);

    // The window's size: the delegate's answer, never beyond half the screen.
    if (m_mainWindow) {
        // Maximized and full screen are recorded as one flag, and exit() restores either with
        // showMaximized.
        m_wasMaximized = m_mainWindow->isMaximized() || m_mainWindow->isFullScreen();
        m_savedGeometry = m_mainWindow->geometry();
        if (m_wasMaximized)
            m_mainWindow->showNormal();
    }
    m_viewed->makeWindowControllers();
    // The first controller that is a WindowController gives the viewing window. With none,
    // buildControls adds only the main window's Escape shortcut.
    for (DocumentWindowController *made : m_viewed->windowControllers())
        if (auto *controller = dynamic_cast<WindowController *>(made)) {
            m_viewingWindow = controller->window();
            break;
        }
    buildControls();
    for (DocumentWindowController *made : m_viewed->windowControllers()) {
        made->synchronizeWindowTitleWithDocumentName();
        made->showWindow();
    }
    // Placed once shown: a window manager may place a window that is not shown yet its own way.
    placeWindows();
    // Installed only once both windows are built and placed. From here eventFilter sees every
    // event of the application.
    qApp->installEventFilter(this);

    // Read again after the windows change. The did-enter call goes only to the delegate that got
    // will-enter, and only if the window still has it.
    shown = window();
    if (delegate && shown && shown->delegate() == delegate)
        delegate->windowDidEnterVersionBrowser(shown);
    NotificationCenter::defaultCenter().post(WindowDidEnterVersionBrowserNotification, shown);
}

void VersionBrowser::buildControls()
{
    if (m_mainWindow) {
        // Parented to the main window, which outlives the browser, so it is deleted when the
        // browser is destroyed.
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_mainWindow, [this] { done(); });
        escape->setObjectName(QStringLiteral("versionBrowserEscape"));
        connect(this, &QObject::destroyed, escape, &QObject::deleteLater);
    }
    if (!m_viewingWindow)
        return;
    // Lets eventFilter turn the window's close box into done(); exit() removes it again.
    m_viewingWindow->installEventFilter(this);
    // Its field editor too, wherever it waits until text is shown in it.
    for (QWidget *text : m_viewingWindow->findChildren<QWidget *>())
        makeReadOnly(text);
    auto *dock = new QDockWidget(m_viewingWindow);
    dock->setObjectName(QStringLiteral("versionBrowserDock"));
    // The dock cannot be moved, floated or closed, and the empty title bar widget hides its title.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    auto *panel = new QWidget(dock);
    auto *layout = new QVBoxLayout(panel);
    auto *title = new QLabel(QStringLiteral("Versions of \u201C%1\u201D").arg(m_document->displayName()), panel);
    title->setWordWrap(true);
    layout->addWidget(title);
    m_list = new QListWidget(panel);
    m_list->setObjectName(QStringLiteral("versionList"));
    // Rows are added in m_versions order, so a row number is an index into m_versions and
    // m_problems.
    for (const Version &version : m_versions)
        m_list->addItem(labelForDate(version.date));
    // Fitted before any problem text is added, so the width comes from the dates alone.
    fitList();
    for (int index = 0; index < m_versions.size(); ++index)
        showProblem(index);
    // Runs before the currentRowChanged connection below exists, so the version already read is
    // not read again.
    m_list->setCurrentRow(m_selected);
    layout->addWidget(m_list, 1);
    auto *buttons = new QHBoxLayout;
    m_done = new QPushButton(QStringLiteral("Done"), panel);
    m_restore = new QPushButton(QStringLiteral("Restore"), panel);
    // Return in the panel presses Restore.
    m_restore->setDefault(true);
    buttons->addWidget(m_done);
    buttons->addWidget(m_restore);
    layout->addLayout(buttons);
    dock->setWidget(panel);
    m_viewingWindow->addDockWidget(Qt::LeftDockWidgetArea, dock);
    // A row of -1 or the one already shown is ignored. If another row fails to read, the list goes
    // back to the version still shown.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_selected && !selectVersion(row))
            showSelectedInList();
    });
    connect(m_restore, &QPushButton::clicked, this, [this] { restore(); });
    connect(m_done, &QPushButton::clicked, this, [this] { done(); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_viewingWindow, [this] { done(); });
    escape->setObjectName(QStringLiteral("versionBrowserEscape"));
}

void VersionBrowser::fitList()
{
    // As wide as its widest date, with room for its frame, a vertical scroll bar and the
    // item's own margins: every entry shows whole.
    int widest = 0;
    for (int row = 0; row < m_list->count(); ++row)
        widest = std::max(widest, m_list->sizeHintForIndex(m_list->model()->index(row, 0)).width());
    const int scrollBar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    // For example, a widest date of 180, a frame of 1, a scroll bar of 16 and no spacing give 180
    // + 2 + 16 + 0 + 4 = 202.
    m_list->setMinimumWidth(widest + 2 * m_list->frameWidth() + scrollBar + 2 * m_list->spacing() + 4);
    // No horizontal scroll bar, since the width is made to fit every date.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void VersionBrowser::showProblem(int index)
{
    QListWidgetItem *item = m_list ? m_list->item(index) : nullptr;
    const QString problem = m_problems.value(index);
    // Does nothing before the list exists or for a version with no problem.
    if (!item || problem.isEmpty())
        return;
    // Broken to the width the dates take, so the list keeps its width.
    const int width = m_list->minimumWidth() - 2 * m_list->frameWidth()
                      - m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list) - 16;
    item->setText(labelForDate(m_versions.at(index).date) + QLatin1Char('\n')
                  + wrapped(problem, m_list->fontMetrics(), std::max(width, 80)));
    item->setToolTip(problem);
    // The entry can no longer be made current or selected, and selectVersion refuses it as well.
    item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
}

void VersionBrowser::placeWindows()
{
    if (!m_mainWindow)
        return;
    const QRect area = availableArea(m_mainWindow);
    const QSizeF allowed = maxAllowedSize(QSizeF(area.size()));
    // The frame size minus the client size. Layout is planned in frame sizes, but resize() takes
    // client sizes.
    const QSize decorations = m_mainWindow->frameGeometry().size() - m_mainWindow->geometry().size();
    const QSizeF current = QSizeF(m_mainWindow->frameGeometry().size());
    QSizeF size = current;
    if (Window *shown = window(); shown && shown->delegate())
        size = shown->delegate()->windowWillResizeForVersionBrowser(shown, current, allowed);
    // Whatever the delegate said, the two windows fit side by side.
    size = QSizeF(std::clamp(size.width(), std::min(200.0, allowed.width()), allowed.width()),
                  std::clamp(size.height(), std::min(150.0, allowed.height()), allowed.height()));
    const QSize frame = size.toSize();
    // Never smaller than 1 by 1, even if the decorations are larger than the frame.
    const QSize client = (frame - decorations).expandedTo(QSize(1, 1));
    const int total = 2 * frame.width() + int(Gap);
    // The pair is centred. For example, an area at x 0 that is 1920 wide, with frames 900 wide and
    // a Gap of 20, gives a total of 1820, a left edge of 50, and the version window at 970. When
    // the pair is wider than the area, it starts at the area's edge.
    const int left = area.x() + std::max(0, (area.width() - total) / 2);
    const int top = area.y() + std::max(0, (area.height() - frame.height()) / 2);
    m_mainWindow->resize(client);
    m_mainWindow->move(left, top);
    if (m_viewingWindow) {
        m_viewingWindow->resize(client);
        m_viewingWindow->move(left + frame.width() + int(Gap), top);
    }
}

void VersionBrowser::showSelectedInList()
{
    if (!m_list)
        return;
    // Signals are blocked so that moving the row back does not fire currentRowChanged and call
    // selectVersion again.
    const QSignalBlocker blocker(m_list);
    m_list->setCurrentRow(m_selected);
}

bool VersionBrowser::selectVersion(int index)
{
    if (!m_active || !m_viewed || index < 0 || index >= m_versions.size())
        return false;
    // Choosing the version already shown succeeds without reading anything.
    if (index == m_selected)
        return true;
    if (!m_problems.at(index).isEmpty()) {
        showSelectedInList();
        return false;
    }
    Error error;
    // The new version is read into the same viewed document, replacing what it showed.
    if (!m_viewed->revertToVersion(m_versions.at(index).path, &error)) {
        // Said where the entry is, not in an alert: the others stay available.
        m_problems[index] = reasonOf(error);
        showProblem(index);
        showSelectedInList();
        return false;
    }
    m_selected = index;
    m_viewed->setDisplayName(
        QStringLiteral("%1 (%2)").arg(m_document->displayName(), labelForDate(m_versions.at(index).date)));
    // Each of the version's windows takes the new "name (date)" title.
    for (DocumentWindowController *made : m_viewed->windowControllers())
        made->synchronizeWindowTitleWithDocumentName();
    showSelectedInList();
    return true;
}

// ---- Leaving

void VersionBrowser::done()
{
    // exit() only schedules deletion, so the held files are closed here directly.
    exit();
    // Now: a quit runs no later turn that would delete the browser.
    releaseHeldFiles();
}

bool VersionBrowser::restore()
{
    if (!m_active)
        return false;
    // value() yields an empty path when m_selected is out of range. The browser still exits below,
    // and then false is returned.
    const QString path = m_versions.value(m_selected).path;
    Document *document = m_document;
    // Kept in locals because exit() schedules this browser's deletion. main also shows whether the
    // main window still exists after exit().
    QPointer<QMainWindow> main = m_mainWindow;
    // The state replaced is kept first: restoring it in turn brings it back.
    Error error;
    // If the current state cannot be kept, the browser stays open and nothing is restored.
    if (!document->keepStateBeforeRestore(&error)) {
        document->presentError(error);
        return false;
    }
    // The browser leaves first, so the version's document and window are closed before the main
    // document changes.
    exit();
    if (!main || path.isEmpty()) {
        releaseHeldFiles();
        return false;
    }
    // Reads through the held path before the descriptors are closed. After releaseHeldFiles, a
    // /proc/self/fd path no longer resolves.
    const bool restored = document->revertToVersion(path, &error);
    releaseHeldFiles();
    if (!restored) {
        document->presentError(error);
        return false;
    }
    return true;
}

void VersionBrowser::exit()
{
    // m_exiting makes the steps below run once, even if a callback or notification leads back to
    // done(). m_active stays true until the windows are put back.
    if (!m_active || m_exiting)
        return;
    m_exiting = true;
    // Removed first, so the teardown below passes through no filtering.
    qApp->removeEventFilter(this);
    Window *shown = window();
    WindowDelegate *delegate = shown ? shown->delegate() : nullptr;
    if (delegate)
        delegate->windowWillExitVersionBrowser(shown);
    NotificationCenter::defaultCenter().post(WindowWillExitVersionBrowserNotification, shown);

    if (m_viewingWindow)
        m_viewingWindow->removeEventFilter(this);
    if (m_viewed)
        m_viewed->close();
    if (m_mainWindow) {
        // Puts back the state that enter() recorded.
        if (m_wasMaximized)
            m_mainWindow->showMaximized();
        else if (m_savedGeometry.isValid())
            m_mainWindow->setGeometry(m_savedGeometry);
    }
    // From here on, the lookups and the gate no longer find this browser.
    m_active = false;

    shown = window();
    // Same rule as on entering: did-exit goes only to the delegate that got will-exit, if the
    // window still has it.
    if (delegate && shown && shown->delegate() == delegate)
        delegate->windowDidExitVersionBrowser(shown);
    NotificationCenter::defaultCenter().post(WindowDidExitVersionBrowserNotification, shown);
    // Null entries left by deleted browsers are dropped at the same time.
    registry().removeIf([this](const QPointer<VersionBrowser> &browser) { return !browser || browser == this; });
    // Nothing is refused once no version is browsed.
    if (registry().isEmpty())
        ResponderChain::setActionGate(nullptr);
    // The version's document goes with the browser, at a later turn.
    deleteLater();
}

// ---- What the version's window takes

bool VersionBrowser::refusesAction(const QString &action, const Responder *receiver)
{
    // The first active browser whose version window the receiver belongs to decides. Receivers
    // outside every version window are never refused.
    for (const QPointer<VersionBrowser> &browser : registry())
        if (browser && browser->m_active && browser->belongsToViewingWindow(receiver))
            return !browser->allowsAction(action);
    return false;
}

bool VersionBrowser::allowsAction(const QString &action) const
{
    // Allowed if the action is in the reading list, or the version's document allows it in viewing
    // mode.
    return readingActions().contains(action) || (m_viewed && m_viewed->allowsActionInViewingMode(action));
}

bool VersionBrowser::belongsToViewingWindow(const Responder *responder) const
{
    if (!m_viewingWindow)
        return false;
    Window *window = Window::forWidget(m_viewingWindow);
    const auto *viewed = dynamic_cast<const Responder *>(m_viewed.get());
    // The window's own responders, and whatever passes actions on to them.
    for (int steps = 0; responder && steps < 256; ++steps, responder = responder->nextResponder()) {
        if (responder == viewed)
            return true;
        if (window
            && (responder == window || responder == window->windowController() || responder == window->document()
                || responder == dynamic_cast<const Responder *>(window->delegate())))
            return true;
        if (const auto *widget = dynamic_cast<const QWidget *>(responder); widget && widget->window() == m_viewingWindow)
            return true;
    }
    return false;
}

bool VersionBrowser::isInContent(const QWidget *widget) const
{
    QWidget *content = m_viewingWindow ? m_viewingWindow->centralWidget() : nullptr;
    // Only the central widget and what it contains count. The dock with the list and buttons is
    // outside, so it stays usable.
    return content && (widget == content || content->isAncestorOf(widget));
}

namespace {
// The events by which typing, clicking or dropping could change what a widget shows.
bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}
} // namespace

bool VersionBrowser::eventFilter(QObject *object, QEvent *event)
{
    // A browser that has exited passes every event on, even before it is deleted.
    if (!m_active)
        return false;
    if (object == m_viewingWindow && event->type() == QEvent::Close) {
        // The version window's close box: Done.
        event->ignore();
        done();
        return true;
    }
    if (!object->isWidgetType())
        return false;
    // Any widget of the version's window is made read-only as it takes focus, including widgets
    // made after buildControls. The event still goes on.
    if (event->type() == QEvent::FocusIn && static_cast<QWidget *>(object)->window() == m_viewingWindow) {
        makeReadOnly(object);
        return false;
    }
    // Every event of the application passes here: the widget is looked at only for the
    // events the version's content refuses.
    if (!isInputEvent(event->type()) || !isInContent(static_cast<QWidget *>(object)))
        return false;
    // What the version's window shows is read-only: nothing typed, dropped or pasted into it.
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Not claimed by the widget: an editing key then reaches the menus' shortcuts,
        // which refuse their command.
        return !isReadingKey(static_cast<QKeyEvent *>(event));
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isReadingKey(key))
            return false;
        // One beep per press, not one per auto-repeat.
        if (!key->isAutoRepeat())
            beep();
        return true;
    }
    case QEvent::KeyRelease:
        // A release may act too (the space bar checks an item).
        return !isReadingKey(static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // The middle button pastes the selection into text.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::MiddleButton)
            return false;
        // Only middle-button presses and releases are consumed. Other buttons pass, so selecting
        // and scrolling still work.
        event->ignore();
        return true;
    case QEvent::InputMethod:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Composed text, double clicks and every stage of a drag are consumed, so nothing is
        // inserted or dropped.
        event->ignore();
        return true;
    default:
        return false;
    }
}

} // namespace platform::ui
