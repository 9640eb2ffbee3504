#include "outlineview/VYRProgressIndicatorPanelController.h"

#include "model/QNExceptionController.h"
#include "platform/ui/Display.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/WindowResources.h"

#include <QDialog>
#include <QVBoxLayout>

namespace {
const bool registered = [] {
    platform::ui::WindowResources::registerBuilder(VYRProgressIndicatorPanelController::windowNibName(),
                                                   &VYRProgressIndicatorPanelController::buildWindowResource);
    return true;
}();
} // namespace

std::unique_ptr<QWidget> VYRProgressIndicatorPanelController::buildWindowResource()
{
    auto panel = std::make_unique<QDialog>();
    panel->setObjectName(windowNibName());
    // Nothing to answer: the work that shows it closes it.
    panel->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(10);
    auto *message = new QLabel(panel.get());
    message->setObjectName(QStringLiteral("messageField"));
    message->setMinimumWidth(320);
    auto *indicator = new platform::ui::ProgressIndicator(panel.get());
    indicator->setObjectName(QStringLiteral("progressIndicator"));
    indicator->setFixedHeight(14);
    layout->addWidget(message);
    layout->addWidget(indicator);
    panel->setFixedSize(panel->sizeHint());
    return panel;
}

VYRProgressIndicatorPanelController::VYRProgressIndicatorPanelController()
{
    (void)registered;
}

VYRProgressIndicatorPanelController::~VYRProgressIndicatorPanelController()
{
    // Destroying the sheet detaches it without calling back.
    delete m_window.data();
}

QWidget *VYRProgressIndicatorPanelController::window()
{
    if (m_window)
        return m_window;
    std::unique_ptr<QWidget> loaded =
        platform::ui::WindowResources::loadOrRaise(windowNibName(), QNExceptionController::raiseWithString);
    m_window = loaded.release();
    // Outlets that died with an earlier panel are connected anew.
    if (!m_messageField)
        m_messageField = m_window->findChild<QLabel *>(QStringLiteral("messageField"));
    if (!m_progressIndicator)
        m_progressIndicator = m_window->findChild<platform::ui::ProgressIndicator *>(QStringLiteral("progressIndicator"));
    return m_window;
}

void VYRProgressIndicatorPanelController::showWindow()
{
    QWidget *panel = window();
    if (platform::ui::sheetParent(panel))
        return;
    if (panel->parentWidget()) {
        // Free-standing now, after being a sheet on some window.
        panel->hide();
        panel->setParent(nullptr, panel->windowFlags());
        panel->setWindowModality(Qt::NonModal);
    }
    panel->show();
    panel->raise();
}

bool VYRProgressIndicatorPanelController::isShownAsSheet() const
{
    return m_window && platform::ui::sheetParent(m_window) != nullptr;
}

bool VYRProgressIndicatorPanelController::showPanelWithWindowTitleMessageDoubleValue(QWidget *window,
                                                                                     const QString &title,
                                                                                     const QString &message,
                                                                                     double doubleValue)
{
    if (!window)
        return false;
    if (isShown())
        return false;
    if (window->isVisible()) {
        if (platform::ui::attachedSheet(window))
            return false;
        QWidget *panel = this->window();
        if (m_progressIndicator)
            m_progressIndicator->setDoubleValue(doubleValue);
        const std::weak_ptr<const void> alive = m_lifetime.watch();
        QPointer<QWidget> sheet = panel;
        const bool attached = platform::ui::attachSheet(panel, window, [this, alive, sheet](int returnCode) {
            if (!alive.expired())
                didEndSheetReturnCodeContextInfo(sheet, returnCode, nullptr);
        });
        if (!attached)
            return false;
    } else {
        QWidget *panel = this->window();
        if (m_progressIndicator)
            m_progressIndicator->setDoubleValue(doubleValue);
        panel->setWindowTitle(title);
        showWindow();
    }
    setMessage(message);
    // Let the window system show and paint it now; no deferred work runs meanwhile.
    platform::ui::displayIfNeeded(m_window);
    return true;
}

void VYRProgressIndicatorPanelController::setMessage(const QString &message)
{
    if (!m_messageField)
        return;
    m_messageField->setText(message);
    // At once, not at the next pass of the event loop: the caller is busy.
    if (m_messageField->isVisible())
        m_messageField->repaint();
}

void VYRProgressIndicatorPanelController::closePanel()
{
    if (!m_window)
        return;
    if (!platform::ui::sheetParent(m_window)) {
        m_window->hide();
        return;
    }
    platform::ui::endSheet(m_window, platform::ui::ModalResponseStop);
    // A sheet goes, not kept hidden for the next time: the window system activates a modal
    // window once it is mapped, and a sheet that came and went at once would then take the keys
    // from its window. The next show builds a new one.
    delete m_window.data();
}

void VYRProgressIndicatorPanelController::didEndSheetReturnCodeContextInfo(QWidget *sheet, int, void *)
{
    if (sheet)
        sheet->hide();
}
