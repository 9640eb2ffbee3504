/*
 * Binds Qt controls to a BindingSource key path both ways. Each binding is a Binding object made a
 * child of its control and found by object name; makeBinding picks its kind by the control's type.
 * It subscribes to the source, shows the value passed through an optional transformer, and writes
 * the user's changes back reverse-transformed. m_writing keeps the source's notification about a
 * binding's own write from refreshing the control mid-write, after which the result is compared
 * and shown only if it differs. bind replaces any earlier binding; commitEditing and
 * discardEditing walk the bindings under a widget.
 */
#include "platform/ui/Bindings.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Color.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/ValueTransformer.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Stepper.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPointer>
#include <QSignalBlocker>

namespace platform::ui {

namespace {

// bindingOf scans direct children for this object name, forEachBinding searches descendants.
const QString BindingName = QStringLiteral("platform.binding");

// One control's binding: a child of the control, so it goes with it.
class Binding : public QObject {
public:
    // The lifetime is held weakly so refresh and write can tell whether the source is still there
    // before using m_source.
    Binding(QObject *control, BindingSource &source, const QString &keyPath,
            std::shared_ptr<ValueTransformer> transformer)
        : QObject(control)
        , m_source(&source)
        , m_sourceLifetime(source.lifetime())
        , m_keyPath(keyPath)
        , m_transformer(std::move(transformer))
    {
        setObjectName(BindingName);
    }

    // Starts following the source; the control shows its value now.
    void start()
    {
        // Notifications during this binding's own write are ignored; write compares and refreshes
        // itself afterwards.
        m_subscription = m_source->observeKeyPath(m_keyPath, [this] {
            if (!m_writing)
                refresh();
        });
        refresh();
    }

    void refresh()
    {
        if (sourceAlive())
            show(shownValue());
    }
    virtual void commit() {}
    // By default discarding just shows the source's value again.
    virtual void discard() { refresh(); }
    // Unbound while the control lives on: it stops calling back.
    virtual void detach() {}

protected:
    virtual void show(const QVariant &value) = 0;

    bool sourceAlive() const { return !m_sourceLifetime.expired(); }

    QVariant shownValue() const
    {
        const QVariant value = m_source->valueForKeyPath(m_keyPath);
        return m_transformer ? m_transformer->transformedValue(value) : value;
    }

    // The user's value goes back; what the source makes of it is not shown
    // back unless it refused or changed it.
    void write(const QVariant &shown)
    {
        if (!sourceAlive())
            return;
        // Without a transformer that can reverse, the shown value is stored unchanged.
        const QVariant stored = m_transformer && m_transformer->allowsReverseTransformation()
                                    ? m_transformer->reverseTransformedValue(shown)
                                    : shown;
        m_writing = true;
        // When the source throws, the flag is cleared and the control shows the source's value
        // before the exception goes on to the caller.
        try {
            m_source->setValueForKeyPath(stored, m_keyPath);
        } catch (...) {
            m_writing = false;
            refresh();
            throw;
        }
        m_writing = false;
        // If the source changed what it got, say clamped 120 to 100, the shown 120 differs from
        // 100 and the control is refreshed.
        if (!sameShown(shown, shownValue()))
            refresh();
    }

    // Subclasses loosen this to the kind of value their control holds.
    virtual bool sameShown(const QVariant &shown, const QVariant &current) const { return shown == current; }

private:
    BindingSource *m_source;
    std::weak_ptr<void> m_sourceLifetime;
    QString m_keyPath;
    std::shared_ptr<ValueTransformer> m_transformer;
    Subscription m_subscription;
    bool m_writing = false;
};

// The two kinds of text a user types: one line, or several.
bool isModified(const QLineEdit *field) { return field->isModified(); }
// Overloads that let TextBinding treat a one-line field and a plain-text editor alike.
void setModified(QLineEdit *field, bool modified) { field->setModified(modified); }
QString textOf(const QLineEdit *field) { return field->text(); }
void setTextOf(QLineEdit *field, const QString &text) { field->setText(text); }
bool isModified(const QPlainTextEdit *text) { return text->document()->isModified(); }
void setModified(QPlainTextEdit *text, bool modified) { text->document()->setModified(modified); }
QString textOf(const QPlainTextEdit *text) { return text->toPlainText(); }
void setTextOf(QPlainTextEdit *text, const QString &value) { text->setPlainText(value); }

// A line is written when editing ends, several lines when they lose focus;
// both at commitEditing.
template <class Edit>
class TextBinding : public Binding {
public:
    TextBinding(Edit *edit, BindingSource &source, const QString &keyPath, std::shared_ptr<ValueTransformer> t)
        : Binding(edit, source, keyPath, std::move(t)), m_edit(edit)
    {
        // A plain-text editor has no editing-finished signal, so losing focus is caught by an
        // event filter.
        if constexpr (std::is_same_v<Edit, QLineEdit>)
            connect(edit, &QLineEdit::editingFinished, this, [this] { commit(); });
        else
            edit->installEventFilter(this);
    }
    void commit() override
    {
        // Unmodified text is not written. The flag is cleared before writing so a refresh after
        // the write is not skipped by show.
        if (!isModified(m_edit))
            return;
        setModified(m_edit, false);
        write(textOf(m_edit));
    }
    void discard() override
    {
        // Clearing the flag first lets refresh replace what the user typed.
        setModified(m_edit, false);
        refresh();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit && event->type() == QEvent::FocusOut)
            commit();
        // The focus-out event still reaches the editor.
        return false;
    }

protected:
    void show(const QVariant &value) override
    {
        // What the user is typing stays until it is committed or discarded.
        if (isModified(m_edit))
            return;
        const QString text = value.toString();
        // Text is replaced only when it differs.
        if (textOf(m_edit) != text)
            setTextOf(m_edit, text);
        // What a later commit writes is then only the user's typing.
        setModified(m_edit, false);
    }
    bool sameShown(const QVariant &shown, const QVariant &current) const override
    {
        // Compared as text, so a stored 5 and the typed "5" count as the same.
        return shown.toString() == current.toString();
    }

private:
    Edit *m_edit;
};

class SwitchBinding : public Binding {
public:
    SwitchBinding(QAbstractButton *button, BindingSource &source, const QString &keyPath,
                  std::shared_ptr<ValueTransformer> t)
        : Binding(button, source, keyPath, std::move(t)), m_button(button)
    {
        button->setCheckable(true);
        // clicked comes from the user; show's setChecked does not write back.
        connect(button, &QAbstractButton::clicked, this, [this](bool checked) { write(checked); });
    }

protected:
    void show(const QVariant &value) override
    {
        // Signals are blocked while the source's value is shown, so it is not taken as the user's.
        const QSignalBlocker block(m_button);
        m_button->setChecked(value.toBool());
    }
    bool sameShown(const QVariant &shown, const QVariant &current) const override
    {
        return shown.toBool() == current.toBool();
    }

private:
    QAbstractButton *m_button;
};

// Two values that both convert to integers compare as numbers, so "3" and 3 match; otherwise plain
// QVariant equality decides.
bool sameTag(const QVariant &a, const QVariant &b)
{
    bool okA = false, okB = false;
    const qlonglong x = a.toLongLong(&okA);
    const qlonglong y = b.toLongLong(&okB);
    return okA && okB ? x == y : a == b;
}

class ComboBinding : public Binding {
public:
    ComboBinding(QComboBox *box, BindingSource &source, const QString &keyPath, std::shared_ptr<ValueTransformer> t)
        : Binding(box, source, keyPath, std::move(t)), m_box(box)
    {
        // activated fires only on the user's choice; the chosen item's data is written.
        connect(box, &QComboBox::activated, this, [this](int index) { write(m_box->itemData(index)); });
    }

protected:
    void show(const QVariant &value) override
    {
        // The first item whose data matches is shown; an invalid value or no match gives -1,
        // leaving no item current.
        int found = -1;
        for (int i = 0; i < m_box->count() && found < 0; ++i)
            if (value.isValid() && sameTag(m_box->itemData(i), value))
                found = i;
        const QSignalBlocker block(m_box);
        m_box->setCurrentIndex(found);
    }
    bool sameShown(const QVariant &shown, const QVariant &current) const override { return sameTag(shown, current); }

private:
    QComboBox *m_box;
};

class PopUpBinding : public Binding {
public:
    PopUpBinding(PopUpButton *button, BindingSource &source, const QString &keyPath,
                 std::shared_ptr<ValueTransformer> t)
        : Binding(button, source, keyPath, std::move(t)), m_button(button)
    {
        connect(button, &PopUpButton::itemChosen, this, [this](int index, int submenuIndex) {
            // Only a top-level item's tag is written; a choice inside a submenu has submenuIndex 0
            // or more and writes nothing.
            if (const PopUpItem *item = m_button->itemAtIndex(index); item && submenuIndex < 0)
                write(QVariant::fromValue<qlonglong>(item->tag));
        });
    }

protected:
    void show(const QVariant &value) override
    {
        bool ok = false;
        const qlonglong tag = value.toLongLong(&ok);
        // A value that is not a number selects index -1.
        m_button->selectItemAtIndex(ok ? m_button->indexOfItemWithTag(int(tag)) : -1);
    }
    bool sameShown(const QVariant &shown, const QVariant &current) const override { return sameTag(shown, current); }

private:
    PopUpButton *m_button;
};

class LabelBinding : public Binding {
public:
    LabelBinding(QLabel *label, BindingSource &source, const QString &keyPath, std::shared_ptr<ValueTransformer> t)
        : Binding(label, source, keyPath, std::move(t)), m_label(label)
    {
    }

protected:
    void show(const QVariant &value) override
    {
        // Images and pixmaps show as a picture, anything else as text.
        if (value.typeId() == QMetaType::QImage)
            m_label->setPixmap(QPixmap::fromImage(value.value<QImage>()));
        else if (value.typeId() == QMetaType::QPixmap)
            m_label->setPixmap(value.value<QPixmap>());
        else
            m_label->setText(value.toString());
    }

private:
    QLabel *m_label;
};

class WellBinding : public Binding {
public:
    WellBinding(ColorWell *well, BindingSource &source, const QString &keyPath, std::shared_ptr<ValueTransformer> t)
        : Binding(well, source, keyPath, std::move(t)), m_well(well)
    {
        // The well's callback may run after the binding is deleted; the QPointer turns that into
        // nothing.
        QPointer<WellBinding> self(this);
        well->setColorDidChange([self](const Color &color) {
            if (self)
                self->write(QVariant::fromValue(color));
        });
    }
    // Clears the callback so the well stops calling into this binding.
    void detach() override { m_well->setColorDidChange(nullptr); }

protected:
    void show(const QVariant &value) override
    {
        // A value that cannot become a Color shows a default Color.
        m_well->setColor(value.canConvert<Color>() ? value.value<Color>() : Color());
    }
    bool sameShown(const QVariant &shown, const QVariant &current) const override
    {
        return shown.value<Color>() == current.value<Color>();
    }

private:
    ColorWell *m_well;
};

class StepperBinding : public Binding {
public:
    StepperBinding(Stepper *stepper, BindingSource &source, const QString &keyPath,
                   std::shared_ptr<ValueTransformer> t)
        : Binding(stepper, source, keyPath, std::move(t)), m_stepper(stepper)
    {
        QPointer<StepperBinding> self(this);
        // Guarded as the well's callback is, and cleared by detach.
        stepper->setValueDidChange([self](qint64 value) {
            if (self)
                self->write(QVariant::fromValue<qlonglong>(value));
        });
    }
    void detach() override { m_stepper->setValueDidChange(nullptr); }

protected:
    void show(const QVariant &value) override { m_stepper->setValue(value.toLongLong()); }
    bool sameShown(const QVariant &shown, const QVariant &current) const override { return sameTag(shown, current); }

private:
    Stepper *m_stepper;
};

class GroupBinding : public Binding {
public:
    GroupBinding(QButtonGroup *group, BindingSource &source, const QString &keyPath,
                 std::shared_ptr<ValueTransformer> t)
        : Binding(group, source, keyPath, std::move(t)), m_group(group)
    {
        // The clicked button's id is the value written.
        connect(group, &QButtonGroup::idClicked, this, [this](int id) { write(QVariant::fromValue<qlonglong>(id)); });
    }

protected:
    void show(const QVariant &value) override
    {
        bool ok = false;
        const qlonglong id = value.toLongLong(&ok);
        QAbstractButton *button = ok ? m_group->button(int(id)) : nullptr;
        if (button) {
            button->setChecked(true);
            return;
        }
        // No button has the value: none is checked.
        const bool exclusive = m_group->exclusive();
        m_group->setExclusive(false);
        for (QAbstractButton *b : m_group->buttons())
            b->setChecked(false);
        m_group->setExclusive(exclusive);
    }
    bool sameShown(const QVariant &shown, const QVariant &current) const override { return sameTag(shown, current); }

private:
    QButtonGroup *m_group;
};

// Only direct children are searched; the cast relies on only Binding objects carrying BindingName.
Binding *bindingOf(const QObject *control)
{
    for (QObject *child : control->children())
        if (child->objectName() == BindingName)
            return static_cast<Binding *>(child);
    return nullptr;
}

template <class Each>
void forEachBinding(QWidget *root, Each each)
{
    // The root's own binding first, then those of every descendant.
    if (Binding *own = bindingOf(root))
        each(own);
    for (QObject *child : root->findChildren<QObject *>(BindingName))
        each(static_cast<Binding *>(child));
}

// Tests run in order and the first match wins, so a ColorWell is checked before the
// QAbstractButton test. An unsupported control throws before anything is created.
Binding *makeBinding(QWidget *control, BindingSource &source, const QString &keyPath,
                     std::shared_ptr<ValueTransformer> transformer)
{
    if (auto *field = qobject_cast<QLineEdit *>(control))
        return new TextBinding<QLineEdit>(field, source, keyPath, std::move(transformer));
    if (auto *text = qobject_cast<QPlainTextEdit *>(control))
        return new TextBinding<QPlainTextEdit>(text, source, keyPath, std::move(transformer));
    if (auto *box = qobject_cast<QComboBox *>(control))
        return new ComboBinding(box, source, keyPath, std::move(transformer));
    if (auto *popUp = qobject_cast<PopUpButton *>(control))
        return new PopUpBinding(popUp, source, keyPath, std::move(transformer));
    if (auto *well = dynamic_cast<ColorWell *>(control))
        return new WellBinding(well, source, keyPath, std::move(transformer));
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return new SwitchBinding(button, source, keyPath, std::move(transformer));
    if (auto *label = qobject_cast<QLabel *>(control))
        return new LabelBinding(label, source, keyPath, std::move(transformer));
    if (auto *stepper = dynamic_cast<Stepper *>(control))
        return new StepperBinding(stepper, source, keyPath, std::move(transformer));
    throw Exception(InvalidArgumentException,
                    QStringLiteral("No binding for a %1").arg(QString::fromLatin1(control->metaObject()->className())));
}

// A key path the source refuses leaves the control unbound.
void start(Binding *binding)
{
    // If the source refuses the key path, the binding is detached and deleted before the exception
    // goes on, so the control ends up unbound.
    try {
        binding->start();
    } catch (...) {
        binding->detach();
        delete binding;
        throw;
    }
}

} // namespace

DefaultsBindingSource::DefaultsBindingSource(std::shared_ptr<DefaultsController> controller)
    : m_controller(std::move(controller))
{
}

DefaultsBindingSource::~DefaultsBindingSource() = default;

QVariant DefaultsBindingSource::valueForKeyPath(const QString &keyPath) const
{
    return m_controller->valueForKeyPath(keyPath);
}

void DefaultsBindingSource::setValueForKeyPath(const QVariant &value, const QString &keyPath)
{
    m_controller->setValueForKeyPath(value, keyPath);
}

Subscription DefaultsBindingSource::observeKeyPath(const QString &keyPath, std::function<void()> changed)
{
    // The controller's observer gets a key and value; they are dropped and only changed runs. The
    // handle is shared so the Subscription's callable can be copied.
    auto handle = std::make_shared<DefaultsController::ObserverHandle>(
        m_controller->observe(keyPath, [changed = std::move(changed)](const QString &, const QVariant &) { changed(); }));
    // The controller stays alive while the handle may still reach it.
    return Subscription([handle, controller = m_controller] { handle->reset(); });
}

void bind(QWidget *control, BindingSource &source, const QString &keyPath,
          std::shared_ptr<ValueTransformer> transformer)
{
    // Any earlier binding goes first, so a control has at most one.
    unbind(control);
    start(makeBinding(control, source, keyPath, std::move(transformer)));
}

void bind(QWidget *control, BindingSource &source, const QString &keyPath, const QString &transformerName)
{
    std::shared_ptr<ValueTransformer> transformer = ValueTransformer::valueTransformerForName(transformerName);
    // An unknown name throws before any existing binding is removed.
    if (!transformer)
        throw Exception(InvalidArgumentException, QStringLiteral("No value transformer \"%1\"").arg(transformerName));
    bind(control, source, keyPath, std::move(transformer));
}

void bind(QButtonGroup *group, BindingSource &source, const QString &keyPath,
          std::shared_ptr<ValueTransformer> transformer)
{
    unbind(group);
    start(new GroupBinding(group, source, keyPath, std::move(transformer)));
}

void unbind(QObject *control)
{
    if (Binding *binding = bindingOf(control)) {
        // Detaching before deleting stops the well or stepper from calling back into a deleted
        // binding.
        binding->detach();
        delete binding;
    }
}

bool isBound(const QObject *control)
{
    return bindingOf(control) != nullptr;
}

void commitEditing(QWidget *root)
{
    // A null root does nothing, as in discardEditing.
    if (root)
        forEachBinding(root, [](Binding *binding) { binding->commit(); });
}

void discardEditing(QWidget *root)
{
    if (root)
        forEachBinding(root, [](Binding *binding) { binding->discard(); });
}

} // namespace platform::ui
