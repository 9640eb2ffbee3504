#include "app/WLPropertyController.h"

#include "app/WLDocument.h"
#include "platform/ui/Beep.h"

QVariantMap WLPropertyController::properties() const
{
    return m_document.properties();
}

void WLPropertyController::setProperties(const QVariantMap &properties)
{
    m_document.setProperties(properties);
}

std::optional<QString> WLPropertyController::title() const
{
    const QVariant value = properties().value(QStringLiteral("title"));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

void WLPropertyController::setTitle(const std::optional<QString> &title)
{
    QVariantMap map = properties();
    if (title)
        map.insert(QStringLiteral("title"), *title);
    else
        map.remove(QStringLiteral("title"));
    setProperties(map);
}

void WLPropertyController::showPropertySheet()
{
    m_lastProperties = properties();
}

void WLPropertyController::ok()
{
    if (m_isInViewingMode) {
        platform::ui::beep();
        cancel();
        return;
    }
    m_lastProperties.reset();
    // Not undoable: the edit only marks the document changed.
    m_document.updateChangeCount(platform::DocumentChange::Done);
}

void WLPropertyController::cancel()
{
    if (m_lastProperties)
        setProperties(*m_lastProperties);
    m_lastProperties.reset();
}
