/*
 * Sends each message to the newest live LogCapture, otherwise to qWarning; captures chain through
 * m_previous.
 */
#include "platform/core/Log.h"

#include <QDebug>

namespace platform {

namespace {
LogCapture *g_capture = nullptr;
}

void log(const QString &message)
{
    if (g_capture) {
        g_capture->m_messages.append(message);
        return;
    }
    qWarning().noquote() << message;
}

LogCapture::LogCapture() : m_previous(g_capture) { g_capture = this; }

LogCapture::~LogCapture() { g_capture = m_previous; }

} // namespace platform
