#pragma once

#include "platform/ui/Bindings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>

class QAbstractButton;
class QWidget;

namespace platform::ui {

// Stands between a content (a map of values by key) and the controls bound to
// it. Key paths are "selection.KEY"; observers hear a key's new value each time
// it changes; check boxes and enabled states follow their keys both ways.
class ObjectController : public QObject, public BindingSource {
    Q_OBJECT
public:
    explicit ObjectController(QObject *parent = nullptr);
    ~ObjectController() override;

    const QVariantMap &content() const { return m_content; }
    // Replaces the content; observers of every key whose value moved are told.
    void setContent(const QVariantMap &content);

    // The content's value by plain key, and a change of it (observers are told).
    QVariant valueForKey(const QString &key) const { return m_content.value(key); }
    void setValueForKey(const QVariant &value, const QString &key);

    // "selection.KEY"; any other path raises InvalidArgumentException.
    QVariant valueForKeyPath(const QString &keyPath) const override;
    // A change from a control or a caller: it goes to the content setter when
    // there is one (the content's owner stores it, then calls setValueForKey),
    // else straight to setValueForKey.
    void setValueForKeyPath(const QVariant &value, const QString &keyPath) override;
    Subscription observeKeyPath(const QString &keyPath, std::function<void()> changed) override;
    using ContentSetter = std::function<void(const QVariant &value, const QString &key)>;
    void setContentSetter(ContentSetter setter) { m_setter = std::move(setter); }

    using Observer = std::function<void(const QString &keyPath, const QVariant &newValue)>;
    using Token = std::uint64_t;
    Token addObserver(const QString &keyPath, Observer observer);
    void removeObserver(Token token);

    // Removes its observer when destroyed (also when the controller went first).
    using ObserverHandle = Subscription;
    ObserverHandle observe(const QString &keyPath, Observer observer);

    // The button's checked state shows the key's boolean and a click sets it.
    void bindChecked(QAbstractButton *button, const QString &keyPath);
    // The widget is enabled while the key's value is true.
    void bindEnabled(QWidget *widget, const QString &keyPath);
    // Drops every binding of the widget (they also go when it is destroyed).
    void unbind(QWidget *widget);

private:
    static QString keyOfPath(const QString &keyPath);
    void tell(const QString &key, const QVariant &value);

    QVariantMap m_content;
    ContentSetter m_setter;
    struct Entry {
        QString key;
        Observer observer;
    };
    std::map<Token, Entry> m_observers;
    std::multimap<QWidget *, Token> m_bindings;
    Token m_nextToken = 1;
};

} // namespace platform::ui
