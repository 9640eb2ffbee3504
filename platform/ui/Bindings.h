#pragma once

#include "platform/core/Subscription.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QButtonGroup;
class QObject;
class QWidget;

namespace platform {
class DefaultsController;
class ValueTransformer;
} // namespace platform

namespace platform::ui {

// What controls bind to: a value by key path, a change of it, and word when
// it moves. Controls bound to a source that goes away stop following it.
class BindingSource {
public:
    BindingSource() = default;
    BindingSource(const BindingSource &) = delete;
    BindingSource &operator=(const BindingSource &) = delete;
    virtual ~BindingSource() = default;

    virtual QVariant valueForKeyPath(const QString &keyPath) const = 0;
    virtual void setValueForKeyPath(const QVariant &value, const QString &keyPath) = 0;
    // Called after each change of the value at the key path.
    virtual Subscription observeKeyPath(const QString &keyPath, std::function<void()> changed) = 0;

    // Expires when the source is destroyed.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<void> m_lifetime = std::make_shared<int>(0);
};

// A defaults controller as a binding source ("values.KEY", "defaults.KEY").
// It keeps the controller alive as long as controls are bound to it.
class DefaultsBindingSource : public BindingSource {
public:
    explicit DefaultsBindingSource(std::shared_ptr<DefaultsController> controller);
    ~DefaultsBindingSource() override;
    DefaultsController &controller() const { return *m_controller; }

    QVariant valueForKeyPath(const QString &keyPath) const override;
    void setValueForKeyPath(const QVariant &value, const QString &keyPath) override;
    Subscription observeKeyPath(const QString &keyPath, std::function<void()> changed) override;

private:
    std::shared_ptr<DefaultsController> m_controller;
};

// Binds a control to the value at the key path: the control shows the value
// (through the transformer when one is given) and the user's change goes back
// (reversed through it). A change the control makes is not shown back to it.
// Check boxes, radio buttons, pop-ups (the selected item's tag, for combo boxes
// the item data), colour wells and steppers write at once; text fields write
// when editing ends (plain text edits: when they lose focus) or at
// commitEditing; labels only show (text or image).
// A field whose value is absent shows nothing and writes nothing until edited.
// Binding a control again replaces its binding; it ends with the control.
void bind(QWidget *control, BindingSource &source, const QString &keyPath,
          std::shared_ptr<ValueTransformer> transformer = nullptr);
// The transformer by registered name; an unknown name raises InvalidArgumentException.
void bind(QWidget *control, BindingSource &source, const QString &keyPath, const QString &transformerName);
// A group of radio buttons: the checked button's id is the value.
void bind(QButtonGroup *group, BindingSource &source, const QString &keyPath,
          std::shared_ptr<ValueTransformer> transformer = nullptr);
void unbind(QObject *control);
bool isBound(const QObject *control);

// Text still being typed in the fields bound under root (root included) goes to their sources.
void commitEditing(QWidget *root);
// The fields under root drop what is typed and show their values again.
void discardEditing(QWidget *root);

} // namespace platform::ui
