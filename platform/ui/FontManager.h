#pragma once

#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Window.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QColorDialog;
class QFontDialog;
class QLineEdit;

namespace platform::ui {

// Told when a font or colour panel becomes key or is about to close. Held
// weakly: a destroyed delegate is never called.
class PanelDelegate {
public:
    PanelDelegate() : m_slot(std::make_shared<PanelDelegate *>(this)) {}
    virtual ~PanelDelegate() { *m_slot = nullptr; }
    PanelDelegate(const PanelDelegate &) = delete;
    PanelDelegate &operator=(const PanelDelegate &) = delete;

    virtual void panelDidBecomeKey(QWidget *panel) {}
    virtual void panelWillClose(QWidget *panel) {}

    const std::shared_ptr<PanelDelegate *> &lifetimeSlot() const { return m_slot; }

private:
    std::shared_ptr<PanelDelegate *> m_slot;
};

// A window that becomes key but never main (the font and colour panels).
class Panel : public Window {
    Q_OBJECT
public:
    // Never maximized.
    explicit Panel(QWidget *topLevel);
    bool canBecomeMainWindow() const override { return false; }

    PanelDelegate *panelDelegate() const { return m_panelDelegate ? *m_panelDelegate : nullptr; }
    void setPanelDelegate(PanelDelegate *delegate);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    std::shared_ptr<PanelDelegate *> m_panelDelegate;
};

// One change the user made to a font: what convertFont carries onto other fonts.
struct FontChange {
    std::optional<QString> family;
    // The face chosen: bold and italic.
    std::optional<std::pair<bool, bool>> face;
    std::optional<double> size;
    unsigned addTraits = 0;
    unsigned removeTraits = 0;
    // Points added (Bigger) or taken (Smaller).
    double sizeStep = 0;

    bool isEmpty() const
    {
        return !family && !face && !size && !addTraits && !removeTraits && sizeStep == 0;
    }
};

// One change to underline or strikethrough.
struct AttributesChange {
    std::optional<bool> underline;
    std::optional<bool> strikethrough;
    bool isEmpty() const { return !underline && !strikethrough; }
};

class FontPanel;

// The application's font manager: holds what the selection shows (font and
// attributes, each possibly mixed) and the user's last change, which
// receivers of changeFont: and changeAttributes: apply to their own fonts
// through convertFont and convertAttributes. Menu items target it with
// addFontTrait: / removeFontTrait: (tag: 1 italic, 2 bold; validation turns
// one into the other by the selection's traits), modifyFont:
// (tag 3 bigger, 4 smaller) and orderFrontFontPanel:.
class FontManager : public QObject, public Responder {
    Q_OBJECT
public:
    enum : int { ItalicTag = 1, BoldTag = 2, SizeUpTag = 3, SizeDownTag = 4 };

    static FontManager &sharedFontManager();

    // What the selection shows; a stale selection is asked for first.
    Font selectedFont();
    bool isMultiple();
    AttributedString::Attributes selectedAttributes();
    bool isAttributesMultiple();
    void setSelectedFont(const Font &font, bool multiple);
    void setSelectedAttributes(const AttributedString::Attributes &attributes, bool multiple);
    // The colour the selection's text shows, which the colour panel opens at
    // (none: the panel keeps its own). Sources tell it with the font.
    Color selectedColor();
    void setSelectedColor(const Color &color) { m_selectedColor = color; }
    // Who tells the selection's font and attributes (with setSelected...):
    // asked only while the panel shows them or when they are read, so a
    // selection change with the panel hidden costs nothing. The owner going
    // away drops the source.
    void setSelectionSource(const QObject *owner, std::function<void()> refresh);
    void clearSelectionSource(const QObject *owner);
    // The selection changed.
    void invalidateSelection();

    // The last change applied to a font; the font itself when there is none
    // or the change names a face that does not exist.
    Font convertFont(const Font &font) const;
    AttributedString::Attributes convertAttributes(const AttributedString::Attributes &attributes) const;
    const FontChange &lastChange() const { return m_change; }
    const AttributesChange &lastAttributesChange() const { return m_attributesChange; }

    // Makes a change and sends changeFont: (or changeAttributes:) along the
    // responder chain with the manager as sender; answers whether someone took it.
    bool sendFontChange(const FontChange &change);
    bool sendAttributesChange(const AttributesChange &change);

    // The font with exactly these traits in its family, the font itself when
    // there is no such face.
    static Font fontWithTraits(const Font &font, bool bold, bool italic);

    FontPanel *fontPanel(bool create);
    void orderFrontFontPanel();
    // Opens the colour panel at the selection's colour, unless a colour
    // well takes its picks.
    void orderFrontColorPanel();

    // Bold and Italic turn into their removing form (removeFontTrait:, shown
    // checked) while the selection has the trait, and back.
    bool validateMenuItem(QAction *item) override;
    // Its font commands change the selected text, as changeFont: sent to whoever shows it.
    ActionChange changeMadeByAction(const QString &action) const override;

private:
    FontManager();
    void refreshSelection();

    Font m_selectedFont;
    bool m_fontMultiple = false;
    AttributedString::Attributes m_selectedAttributes;
    bool m_attributesMultiple = false;
    Color m_selectedColor;
    bool m_selectionStale = false;
    std::function<void()> m_selectionSource;
    QPointer<const QObject> m_selectionOwner;
    FontChange m_change;
    AttributesChange m_attributesChange;
    QPointer<FontPanel> m_panel;
};

// The font panel: a non-modal font dialog without buttons. A pick by the user
// becomes one change of the manager; fonts the program shows never echo back.
class FontPanel : public QObject {
    Q_OBJECT
public:
    explicit FontPanel(FontManager *manager);
    ~FontPanel() override;

    QFontDialog *dialog() const { return m_dialog; }
    Panel *window() const { return m_window; }
    bool isVisible() const;
    void orderFront();
    // Shows a font without telling anyone.
    void setPanelFont(const Font &font, bool multiple, const AttributedString::Attributes &attributes);
    void setDelegate(PanelDelegate *delegate);
    // The family the panel names.
    QString shownFamily() const;

private:
    QLineEdit *familyEdit() const;
    void userChangedFont(const QFont &font);

    FontManager *m_manager;
    QFontDialog *m_dialog = nullptr;
    Panel *m_window = nullptr;
    // What the panel showed after the program last set it or the user last
    // changed it: a change is measured from here.
    QFont m_baseline;
    bool m_updating = false;
};

// The colour panel: a non-modal colour dialog. A pick goes to the active
// colour well when one is, else changeColor: to the first responder, at most
// once per event turn; colours the program sets never echo back.
class ColorPanel : public QObject, public Responder {
    Q_OBJECT
public:
    static ColorPanel &sharedColorPanel();
    // Whether the shared panel has been made (nothing is made by asking this).
    static bool exists();

    Color color() const { return m_color; }
    void setColor(const Color &color);
    void orderFront();
    bool isVisible() const;
    QColorDialog *dialog() const { return m_dialog; }
    Panel *window() const { return m_window; }
    void setDelegate(PanelDelegate *delegate);

    // A colour well taking picks while it is active (nullptr: none).
    void setActiveColorWell(QObject *well, std::function<void(const Color &)> take);
    QObject *activeColorWell() const { return m_activeWell; }

    // What a pick by the user does (the dialog's signal lands here).
    void userPickedColor(const QColor &color);

    ~ColorPanel() override;

private:
    ColorPanel();
    void deliver();

    QColorDialog *m_dialog = nullptr;
    Panel *m_window = nullptr;
    Color m_color;
    bool m_updating = false;
    bool m_deliveryPending = false;
    QPointer<QObject> m_activeWell;
    std::function<void(const Color &)> m_takeColor;
};

} // namespace platform::ui
