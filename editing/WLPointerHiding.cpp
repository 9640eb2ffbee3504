/*
 * Hides the mouse pointer on request and shows it again at the first mouse move, through one
 * process-wide Watcher. hide() sets a blank override cursor and installs the watcher as an
 * application-wide event filter; a MouseMove then calls show(), which removes the filter and
 * restores the cursor. The hidden flag turns repeated hide or show calls into no-ops, so
 * override-cursor pushes and pops stay paired.
 */
#include "editing/WLPointerHiding.h"

#include <QCoreApplication>
#include <QEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QObject>

namespace {

class Watcher : public QObject {
public:
    bool hidden = false;

    void hide()
    {
        if (hidden)
            return;
        hidden = true;
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(this);
    }
    void show()
    {
        if (!hidden)
            return;
        hidden = false;
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove)
            show();
        // Returning false lets the mouse move reach its target as usual.
        return false;
    }
};

Watcher &watcher()
{
    static Watcher *shared = new Watcher;
    return *shared;
}

} // namespace

namespace WLPointerHiding {

void setHiddenUntilMouseMoves(bool hidden)
{
    if (hidden)
        watcher().hide();
    else
        watcher().show();
}

bool isHidden()
{
    return watcher().hidden;
}

} // namespace WLPointerHiding
