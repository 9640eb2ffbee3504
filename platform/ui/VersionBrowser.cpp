#include "platform/ui/VersionBrowser.h"

#include "platform/core/NotificationCenter.h"
#include "platform/document/Document.h"
#include "platform/document/DocumentController.h"
#include "platform/document/SavedVersions.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <QApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace platform::ui {

namespace {

QList<QPointer<VersionBrowser>> &registry()
{
    static QList<QPointer<VersionBrowser>> browsers;
    return browsers;
}

VersionBrowser::DocumentFactory &documentFactory()
{
    static VersionBrowser::DocumentFactory factory;
    return factory;
}

std::shared_ptr<Document> makeDocumentLike(const Document &current)
{
    if (documentFactory())
        return documentFactory()(current);
    if (DocumentController *controller = DocumentController::sharedDocumentController())
        return controller->makeDocumentOfType(current.fileType());
    return nullptr;
}

QRect availableArea(const QWidget *window)
{
    QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

// Keys that only move through what is shown.
bool isViewingKey(const QKeyEvent *key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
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
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Finding browsers

VersionBrowser *VersionBrowser::forWindow(const Window *window)
{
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
    for (const QPointer<VersionBrowser> &browser : registry())
        if (browser && browser->m_active && browser->m_document == document)
            return browser;
    return nullptr;
}

VersionBrowser *VersionBrowser::forViewingWindow(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (const QPointer<VersionBrowser> &browser : registry())
        if (browser && browser->m_active && browser->m_viewingWindow && browser->m_viewingWindow == window)
            return browser;
    return nullptr;
}

void VersionBrowser::exitAll()
{
    const QList<QPointer<VersionBrowser>> browsers = registry();
    for (const QPointer<VersionBrowser> &browser : browsers)
        if (browser)
            browser->done();
}

void VersionBrowser::setDocumentFactory(DocumentFactory factory)
{
    documentFactory() = std::move(factory);
}

QList<VersionBrowser::Version> VersionBrowser::versionsOfFile(const QString &path)
{
    QList<Version> listed;
    if (path.isEmpty())
        return listed;
    const QFileInfo file(path);
    if (file.isFile() && !versions::holdsAutosave(path))
        listed.append({path, file.lastModified()});
    for (const versions::Version &kept : versions::listedVersionsOfFile(path))
        listed.append({kept.path, kept.date});
    return listed;
}

QString VersionBrowser::labelForDate(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    return QLocale::system().toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ")
           + local.time().toString(QStringLiteral("HH:mm:ss"));
}

QSizeF VersionBrowser::maxAllowedSize(const QSizeF &available)
{
    return QSizeF(std::max(0.0, (available.width() - Gap) / 2), std::max(0.0, available.height()));
}

// ---- Entering

VersionBrowser::VersionBrowser(Document *document, WindowController *controller, const QList<Version> &versions)
    : m_document(document), m_controller(controller), m_mainWindow(controller->window()), m_versions(versions)
{
}

VersionBrowser::~VersionBrowser()
{
    if (m_viewed && !m_viewed->isClosed())
        m_viewed->close();
}

VersionBrowser *VersionBrowser::browse(Document *document, WindowController *mainController,
                                       const QList<Version> &versions)
{
    if (!document || !mainController || versions.isEmpty())
        return nullptr;
    mainController->window();
    if (VersionBrowser *existing = forWindow(mainController->platformWindow())) {
        if (existing->m_viewingWindow)
            existing->m_viewingWindow->raise();
        return existing;
    }
    auto *browser = new VersionBrowser(document, mainController, versions);
    // The version is read first: one that cannot be read leaves the window as it was.
    Error error;
    if (!browser->makeViewedDocument(&error)) {
        delete browser;
        document->presentError(error);
        return nullptr;
    }
    registry().append(browser);
    browser->enter();
    return browser;
}

Window *VersionBrowser::window() const
{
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
    viewed->setViewingMode(true);
    const Version &version = m_versions.at(m_selected);
    if (!viewed->readFromURL(QUrl::fromLocalFile(version.path), m_document->fileType(), error))
        return false;
    viewed->setFileType(m_document->fileType());
    viewed->setDisplayName(QStringLiteral("%1 (%2)").arg(m_document->displayName(), labelForDate(version.date)));
    m_viewed = std::move(viewed);
    return true;
}

void VersionBrowser::enter()
{
    Window *shown = window();
    WindowDelegate *delegate = shown ? shown->delegate() : nullptr;
    m_active = true;
    if (delegate)
        delegate->windowWillEnterVersionBrowser(shown);
    NotificationCenter::defaultCenter().post(WindowWillEnterVersionBrowserNotification, shown);

    // The window's size: the delegate's answer, never beyond half the screen.
    if (m_mainWindow) {
        m_wasMaximized = m_mainWindow->isMaximized() || m_mainWindow->isFullScreen();
        m_savedGeometry = m_mainWindow->geometry();
        if (m_wasMaximized)
            m_mainWindow->showNormal();
    }
    m_viewed->makeWindowControllers();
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
    qApp->installEventFilter(this);

    shown = window();
    if (delegate && shown && shown->delegate() == delegate)
        delegate->windowDidEnterVersionBrowser(shown);
    NotificationCenter::defaultCenter().post(WindowDidEnterVersionBrowserNotification, shown);
}

void VersionBrowser::buildControls()
{
    if (m_mainWindow) {
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_mainWindow, [this] { done(); });
        escape->setObjectName(QStringLiteral("versionBrowserEscape"));
        connect(this, &QObject::destroyed, escape, &QObject::deleteLater);
    }
    if (!m_viewingWindow)
        return;
    m_viewingWindow->installEventFilter(this);
    auto *dock = new QDockWidget(m_viewingWindow);
    dock->setObjectName(QStringLiteral("versionBrowserDock"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    auto *panel = new QWidget(dock);
    auto *layout = new QVBoxLayout(panel);
    auto *title = new QLabel(QStringLiteral("Versions of \u201C%1\u201D").arg(m_document->displayName()), panel);
    title->setWordWrap(true);
    layout->addWidget(title);
    m_list = new QListWidget(panel);
    m_list->setObjectName(QStringLiteral("versionList"));
    for (const Version &version : m_versions)
        m_list->addItem(labelForDate(version.date));
    m_list->setCurrentRow(m_selected);
    layout->addWidget(m_list, 1);
    auto *buttons = new QHBoxLayout;
    m_done = new QPushButton(QStringLiteral("Done"), panel);
    m_restore = new QPushButton(QStringLiteral("Restore"), panel);
    m_restore->setDefault(true);
    buttons->addWidget(m_done);
    buttons->addWidget(m_restore);
    layout->addLayout(buttons);
    dock->setWidget(panel);
    m_viewingWindow->addDockWidget(Qt::LeftDockWidgetArea, dock);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_selected && !selectVersion(row))
            showSelectedInList();
    });
    connect(m_restore, &QPushButton::clicked, this, [this] { restore(); });
    connect(m_done, &QPushButton::clicked, this, [this] { done(); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_viewingWindow, [this] { done(); });
    escape->setObjectName(QStringLiteral("versionBrowserEscape"));
}

void VersionBrowser::placeWindows()
{
    if (!m_mainWindow)
        return;
    const QRect area = availableArea(m_mainWindow);
    const QSizeF allowed = maxAllowedSize(QSizeF(area.size()));
    const QSize decorations = m_mainWindow->frameGeometry().size() - m_mainWindow->geometry().size();
    const QSizeF current = QSizeF(m_mainWindow->frameGeometry().size());
    QSizeF size = current;
    if (Window *shown = window(); shown && shown->delegate())
        size = shown->delegate()->windowWillResizeForVersionBrowser(shown, current, allowed);
    // Whatever the delegate said, the two windows fit side by side.
    size = QSizeF(std::clamp(size.width(), std::min(200.0, allowed.width()), allowed.width()),
                  std::clamp(size.height(), std::min(150.0, allowed.height()), allowed.height()));
    const QSize frame = size.toSize();
    const QSize client = (frame - decorations).expandedTo(QSize(1, 1));
    const int total = 2 * frame.width() + int(Gap);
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
    const QSignalBlocker blocker(m_list);
    m_list->setCurrentRow(m_selected);
}

bool VersionBrowser::selectVersion(int index)
{
    if (!m_active || !m_viewed || index < 0 || index >= m_versions.size())
        return false;
    if (index == m_selected)
        return true;
    Error error;
    if (!m_viewed->revertToVersion(m_versions.at(index).path, &error)) {
        m_document->presentError(error);
        return false;
    }
    m_selected = index;
    m_viewed->setDisplayName(
        QStringLiteral("%1 (%2)").arg(m_document->displayName(), labelForDate(m_versions.at(index).date)));
    for (DocumentWindowController *made : m_viewed->windowControllers())
        made->synchronizeWindowTitleWithDocumentName();
    showSelectedInList();
    return true;
}

// ---- Leaving

void VersionBrowser::done()
{
    exit();
}

bool VersionBrowser::restore()
{
    if (!m_active)
        return false;
    const QString path = m_versions.value(m_selected).path;
    Document *document = m_document;
    QPointer<QMainWindow> main = m_mainWindow;
    // The state replaced is kept first: restoring it in turn brings it back.
    Error error;
    if (!document->keepStateBeforeRestore(&error)) {
        document->presentError(error);
        return false;
    }
    exit();
    if (!main || path.isEmpty())
        return false;
    if (!document->revertToVersion(path, &error)) {
        document->presentError(error);
        return false;
    }
    return true;
}

void VersionBrowser::exit()
{
    if (!m_active || m_exiting)
        return;
    m_exiting = true;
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
        if (m_wasMaximized)
            m_mainWindow->showMaximized();
        else if (m_savedGeometry.isValid())
            m_mainWindow->setGeometry(m_savedGeometry);
    }
    m_active = false;

    shown = window();
    if (delegate && shown && shown->delegate() == delegate)
        delegate->windowDidExitVersionBrowser(shown);
    NotificationCenter::defaultCenter().post(WindowDidExitVersionBrowserNotification, shown);
    registry().removeIf([this](const QPointer<VersionBrowser> &browser) { return !browser || browser == this; });
    // The version's document goes with the browser, at a later turn.
    deleteLater();
}

bool VersionBrowser::eventFilter(QObject *object, QEvent *event)
{
    if (!m_active)
        return false;
    if (object == m_viewingWindow && event->type() == QEvent::Close) {
        // The version window's close box: Done.
        event->ignore();
        done();
        return true;
    }
    // The version shown is read-only: no typing, no double-click editing, no drops.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonDblClick && type != QEvent::DragEnter
        && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    if (!object->isWidgetType() || !m_viewingWindow)
        return false;
    QWidget *content = m_viewingWindow->centralWidget();
    auto *widget = static_cast<QWidget *>(object);
    if (!content || (widget != content && !content->isAncestorOf(widget)))
        return false;
    if (type == QEvent::KeyPress && isViewingKey(static_cast<QKeyEvent *>(event)))
        return false;
    event->ignore();
    return true;
}

} // namespace platform::ui
