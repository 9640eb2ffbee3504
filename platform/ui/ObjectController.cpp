/*
 * Holds a map of values and tells observers, registered by token, when a key's value or presence
 * changes. Key paths must be "selection." plus a non-empty key, which keyOfPath strips or rejects
 * by throwing. Changes from controls go through setValueForKeyPath to the content setter when one
 * is set, else to setValueForKey; setValueForKey and setContent call tell only for keys that
 * actually moved. bindEnabled keeps a widget's enabled state on an observer recorded in
 * m_bindings, which unbind or the widget's destruction removes.
 */
#include "platform/ui/ObjectController.h"

#include "platform/core/Exception.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace platform::ui {

namespace {
const QString SelectionPrefix = QStringLiteral("selection.");
}

ObjectController::ObjectController(QObject *parent) : QObject(parent) {}

ObjectController::~ObjectController() = default;

QString ObjectController::keyOfPath(const QString &keyPath)
{
    // "selection.name" gives "name"; "selection." alone and any other prefix throw.
    if (!keyPath.startsWith(SelectionPrefix) || keyPath.size() == SelectionPrefix.size())
        throw Exception(InvalidArgumentException, QStringLiteral("No key path \"%1\" on an object controller").arg(keyPath));
    return keyPath.mid(SelectionPrefix.size());
}

void ObjectController::setContent(const QVariantMap &content)
{
    const QVariantMap old = m_content;
    // Stored before anyone is told, so observers read the new content.
    m_content = content;
    QStringList keys = old.keys();
    for (const QString &key : content.keys())
        if (!old.contains(key))
            keys.append(key);
    // Walks the union of old and new keys: old {a:1, b:2}, new {b:3, c:4} tells a an invalid
    // QVariant, b 3 and c 4.
    for (const QString &key : keys)
        if (old.value(key) != content.value(key) || old.contains(key) != content.contains(key))
            tell(key, content.value(key));
}

void ObjectController::setValueForKey(const QVariant &value, const QString &key)
{
    // Storing an equal value tells nobody; inserting a key that was absent always counts as a
    // change.
    const bool changed = !m_content.contains(key) || m_content.value(key) != value;
    m_content.insert(key, value);
    if (changed)
        tell(key, value);
}

QVariant ObjectController::valueForKeyPath(const QString &keyPath) const
{
    return m_content.value(keyOfPath(keyPath));
}

void ObjectController::setValueForKeyPath(const QVariant &value, const QString &keyPath)
{
    const QString key = keyOfPath(keyPath);
    // With a setter, nothing is stored or told here unless the setter calls setValueForKey.
    if (m_setter)
        m_setter(value, key);
    else
        setValueForKey(value, key);
}

ObjectController::Token ObjectController::addObserver(const QString &keyPath, Observer observer)
{
    const Token token = m_nextToken++;
    // keyOfPath throws before insertion, so a bad path registers nothing, though its token is used
    // up.
    m_observers.emplace(token, Entry{keyOfPath(keyPath), std::move(observer)});
    return token;
}

void ObjectController::removeObserver(Token token)
{
    // An unknown or already removed token is ignored.
    m_observers.erase(token);
}

void ObjectController::tell(const QString &key, const QVariant &value)
{
    // An observer may add or remove observers: walk a copy of the tokens.
    std::vector<Token> tokens;
    for (const auto &[token, entry] : m_observers)
        if (entry.key == key)
            tokens.push_back(token);
    const QString keyPath = SelectionPrefix + key;
    for (Token token : tokens) {
        const auto it = m_observers.find(token);
        if (it == m_observers.end())
            continue;
        // Copied so the function survives if the observer removes itself while it runs.
        const Observer observer = it->second.observer;
        observer(keyPath, value);
    }
}

ObjectController::ObserverHandle ObjectController::observe(const QString &keyPath, Observer observer)
{
    const Token token = addObserver(keyPath, std::move(observer));
    return Subscription([controller = QPointer<ObjectController>(this), token] {
        if (controller)
            controller->removeObserver(token);
    });
}

Subscription ObjectController::observeKeyPath(const QString &keyPath, std::function<void()> changed)
{
    return observe(keyPath, [changed = std::move(changed)](const QString &, const QVariant &) { changed(); });
}

void ObjectController::bindChecked(QAbstractButton *button, const QString &keyPath)
{
    platform::ui::bind(button, *this, keyPath);
}

void ObjectController::bindEnabled(QWidget *widget, const QString &keyPath)
{
    keyOfPath(keyPath);
    // A missing key reads as an invalid QVariant, which is false, so the widget starts disabled.
    widget->setEnabled(valueForKeyPath(keyPath).toBool());
    QPointer<QWidget> guarded(widget);
    const Token token = addObserver(keyPath, [guarded](const QString &, const QVariant &value) {
        if (guarded)
            guarded->setEnabled(value.toBool());
    });
    m_bindings.emplace(widget, token);
    // With the controller as context, the connection dies with it, so unbind never runs on a
    // destroyed controller.
    connect(widget, &QObject::destroyed, this, [this, widget] { unbind(widget); });
}

void ObjectController::unbind(QWidget *widget)
{
    // Removes the observer of every bindEnabled call made for this widget.
    const auto [first, last] = m_bindings.equal_range(widget);
    for (auto it = first; it != last; ++it)
        removeObserver(it->second);
    m_bindings.erase(first, last);
    platform::ui::unbind(widget);
}

} // namespace platform::ui
