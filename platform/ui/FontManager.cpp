/*
 * Implements the shared font manager, the font and colour panels and the Panel window that hosts
 * them. Font menu actions and panel picks become a FontChange or AttributesChange stored on the
 * manager. That change is then sent as changeFont: or changeAttributes: with the manager as
 * sender, and receivers read it back through convertFont and convertAttributes for each run. The
 * selection's font, colour and attributes are read lazily: a registered source refills them only
 * when marked stale and a read comes. The colour panel coalesces picks and hands the latest one
 * either to an active colour well or to changeColor:. The shared objects' panels are deleted by a
 * post routine registered once an application exists.
 */
#include "platform/ui/FontManager.h"

#include "platform/text/FontConfig.h"
#include "platform/ui/ResponderChain.h"

#include <QAction>
#include <QColorDialog>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#ifdef LOVO_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cmath>

namespace platform::ui {

namespace {

// The shared panels hold widgets, which must go before the application does.
FontManager *g_fontManager = nullptr;
// Made by sharedColorPanel; exists() reports whether it is non-null.
ColorPanel *g_colorPanel = nullptr;

// The font panel is fetched with create false, so none is made just to be deleted; the manager
// object itself is not deleted here.
void deleteSharedPanels()
{
    if (g_fontManager)
        delete g_fontManager->fontPanel(false);
    delete g_colorPanel;
    // Reset so that exists() reports false afterwards and a later sharedColorPanel would make a
    // new panel.
    g_colorPanel = nullptr;
}

void registerCleanup()
{
    // Registered at most once. If no QCoreApplication exists yet, nothing is registered and a
    // later call tries again.
    static bool registered = false;
    if (!registered && QCoreApplication::instance()) {
        qAddPostRoutine(deleteSharedPanels);
        registered = true;
    }
}

// Panels float above every window of the application and behind other
// programs' windows. On X11 that is a window transient for the root window:
// the window manager takes it as transient for the application's whole group
// (Qt names a hidden window of its own, which window managers take as an
// ordinary parent, so a click in a document window would bury the panel).
void floatAboveApplicationWindows(QWidget *panel)
{
#ifdef LOVO_HAVE_XCB
    // Without an X11 connection or before the panel has a native window, nothing is done.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    QWindow *handle = panel->windowHandle();
    if (!x11 || !x11->connection() || !handle)
        return;
    // One root wrapper is cached for all panels; the QPointer lets it be made again if it is
    // destroyed.
    static QPointer<QWindow> root;
    if (!root) {
        const xcb_setup_t *setup = xcb_get_setup(x11->connection());
        xcb_screen_t *screen = setup ? xcb_setup_roots_iterator(setup).data : nullptr;
        if (!screen)
            return;
        root = QWindow::fromWinId(screen->root);
    }
    // Set only when different, so repeated Show events leave the parent alone.
    if (root && handle->transientParent() != root)
        handle->setTransientParent(root);
#else
    Q_UNUSED(panel);
#endif
}

} // namespace

// ---- Panel

Panel::Panel(QWidget *topLevel) : Window(topLevel)
{
    keepFromMaximizing(widget());
}

// The delegate's lifetime slot is held rather than the delegate pointer; nullptr clears it.
void Panel::setPanelDelegate(PanelDelegate *delegate)
{
    if (delegate)
        m_panelDelegate = delegate->lifetimeSlot();
    else
        m_panelDelegate.reset();
}

bool Panel::eventFilter(QObject *object, QEvent *event)
{
    // The base filter runs for every event and its result is returned unchanged; the panel only
    // adds side effects for its own top-level widget.
    const bool filtered = Window::eventFilter(object, event);
    if (object == widget()) {
        // Before it is mapped: the window manager reads the parent then.
        if (event->type() == QEvent::Show)
            floatAboveApplicationWindows(widget());
        if (event->type() == QEvent::WindowActivate) {
            if (PanelDelegate *d = panelDelegate())
                d->panelDidBecomeKey(widget());
        } else if (event->type() == QEvent::Close) {
            if (PanelDelegate *d = panelDelegate())
                d->panelWillClose(widget());
        }
    }
    return filtered;
}

// ---- FontManager

FontManager::FontManager()
{
    addAction(QStringLiteral("addFontTrait:"), [this](const Sender &sender) {
        FontChange change;
        // ItalicTag selects italic; any other tag selects bold.
        change.addTraits = sender.tag() == ItalicTag ? Font::ItalicTrait : Font::BoldTrait;
        sendFontChange(change);
    });
    addAction(QStringLiteral("removeFontTrait:"), [this](const Sender &sender) {
        FontChange change;
        change.removeTraits = sender.tag() == ItalicTag ? Font::ItalicTrait : Font::BoldTrait;
        sendFontChange(change);
    });
    addAction(QStringLiteral("modifyFont:"), [this](const Sender &sender) {
        FontChange change;
        // SizeDownTag steps down one point; any other tag steps up one. convertFont keeps the
        // result at 1 point or more.
        change.sizeStep = sender.tag() == SizeDownTag ? -1 : 1;
        sendFontChange(change);
    });
    addAction(QStringLiteral("orderFrontFontPanel:"), [this](const Sender &) { orderFrontFontPanel(); });
    // The colour panel is made on first use; the menu item asks the manager.
    addAction(QStringLiteral("orderFrontColorPanel:"), [this](const Sender &) { orderFrontColorPanel(); });
}

bool FontManager::validateMenuItem(QAction *item)
{
    const QString action = itemAction(item);
    const int tag = itemTag(item);
    if ((action == QLatin1String("addFontTrait:") || action == QLatin1String("removeFontTrait:"))
        && (tag == BoldTag || tag == ItalicTag)) {
        // The item becomes a toggle. If the selection is bold, the Bold item's action becomes
        // removeFontTrait: and it is checked; if not, addFontTrait: and unchecked.
        const unsigned trait = tag == ItalicTag ? Font::ItalicTrait : Font::BoldTrait;
        // Asked afresh: a change of the selected text's font need not be announced.
        m_selectionStale = true;
        const Font font = selectedFont();
        const bool has = !font.isNull() && (font.traits() & trait);
        setItemAction(item, has ? QStringLiteral("removeFontTrait:") : QStringLiteral("addFontTrait:"));
        item->setCheckable(true);
        item->setChecked(has);
    }
    // Every item, including the rewritten trait items, still goes through the base validation.
    return Responder::validateMenuItem(item);
}

ActionChange FontManager::changeMadeByAction(const QString &action) const
{
    // These three actions do their work through changeFont:, so that action and the target the
    // responder chain finds for it are reported; any other action gives an empty change.
    if (action != QLatin1String("addFontTrait:") && action != QLatin1String("removeFontTrait:")
        && action != QLatin1String("modifyFont:"))
        return {};
    const QString change = QStringLiteral("changeFont:");
    return {change, ResponderChain::targetForAction(change)};
}

FontManager &FontManager::sharedFontManager()
{
    // Made on first use.
    if (!g_fontManager) {
        g_fontManager = new FontManager;
        registerCleanup();
    }
    return *g_fontManager;
}

void FontManager::setSelectedFont(const Font &font, bool multiple)
{
    m_selectedFont = font;
    m_fontMultiple = multiple;
    // A hidden panel is not updated here; orderFrontFontPanel pushes the selection when it is
    // shown.
    if (m_panel && m_panel->isVisible())
        m_panel->setPanelFont(m_selectedFont, m_fontMultiple, m_selectedAttributes);
}

void FontManager::setSelectedAttributes(const AttributedString::Attributes &attributes, bool multiple)
{
    m_selectedAttributes = attributes;
    m_attributesMultiple = multiple;
    if (m_panel && m_panel->isVisible())
        m_panel->setPanelFont(m_selectedFont, m_fontMultiple, m_selectedAttributes);
}

Font FontManager::selectedFont()
{
    // Each getter refills the cached values first if they are stale.
    refreshSelection();
    return m_selectedFont;
}

Color FontManager::selectedColor()
{
    refreshSelection();
    return m_selectedColor;
}

bool FontManager::isMultiple()
{
    refreshSelection();
    return m_fontMultiple;
}

AttributedString::Attributes FontManager::selectedAttributes()
{
    refreshSelection();
    return m_selectedAttributes;
}

bool FontManager::isAttributesMultiple()
{
    refreshSelection();
    return m_attributesMultiple;
}

void FontManager::setSelectionSource(const QObject *owner, std::function<void()> refresh)
{
    // Only one source at a time: a new owner replaces the previous one, and the cache is marked
    // stale so the next read asks the new source.
    m_selectionOwner = owner;
    m_selectionSource = std::move(refresh);
    invalidateSelection();
}

void FontManager::clearSelectionSource(const QObject *owner)
{
    // A clear from an owner that has already been replaced does nothing. The cached values are
    // kept.
    if (m_selectionOwner != owner)
        return;
    m_selectionOwner = nullptr;
    m_selectionSource = nullptr;
}

void FontManager::invalidateSelection()
{
    // A hidden panel shows nothing: the walk over the selection waits for a read.
    m_selectionStale = true;
    if (m_panel && m_panel->isVisible())
        refreshSelection();
}

void FontManager::refreshSelection()
{
    if (!m_selectionStale)
        return;
    // The flag is cleared before the source runs, so a read made by the source itself returns the
    // cached values instead of calling the source again.
    m_selectionStale = false;
    if (m_selectionSource && m_selectionOwner) {
        // The colour is nulled first; a source that reports no colour leaves selectedColor null.
        m_selectedColor = Color();
        m_selectionSource();
    }
}

Font FontManager::fontWithTraits(const Font &font, bool bold, bool italic)
{
    const unsigned traits = font.traits();
    // A font that already has the asked traits is returned as it is.
    if (bool(traits & Font::BoldTrait) == bold && bool(traits & Font::ItalicTrait) == italic)
        return font;
    const QString family = font.familyName();
    const QString installed = fontconfig::postScriptNameFor(family, bold, italic);
    if (!installed.isEmpty()) {
        const Font candidate(installed, font.pointSize());
        const unsigned got = candidate.traits();
        // A fontconfig face is taken only if its traits really match what was asked.
        if (bool(got & Font::BoldTrait) == bold && bool(got & Font::ItalicTrait) == italic)
            return candidate;
    }
    if (fontconfig::familyInstalled(family))
        return font; // the family has no such face
    // A family not installed here (documents name them): name the face the way
    // PostScript names are made, so the traits survive and fontconfig can draw it.
    QString base = family;
    base.remove(QLatin1Char(' '));
    if (base.isEmpty())
        return font;
    // Example: family "Times New Roman" asked bold and italic gives "TimesNewRoman-BoldItalic".
    const QString suffix = bold && italic ? QStringLiteral("-BoldItalic")
                           : bold         ? QStringLiteral("-Bold")
                           : italic       ? QStringLiteral("-Italic")
                                          : QString();
    return Font(base + suffix, font.pointSize());
}

Font FontManager::convertFont(const Font &font) const
{
    // Steps apply in order: family, face, added or removed traits, absolute size, then size step.
    if (font.isNull() || m_change.isEmpty())
        return font;
    Font result = font;
    if (m_change.family) {
        const unsigned traits = result.traits();
        const bool bold = traits & Font::BoldTrait, italic = traits & Font::ItalicTrait;
        // The new family keeps the current bold and italic, falling back to its plain face. If no
        // face is found, the family is left unchanged.
        QString name = fontconfig::postScriptNameFor(*m_change.family, bold, italic);
        if (name.isEmpty())
            name = fontconfig::postScriptNameFor(*m_change.family, false, false);
        if (!name.isEmpty())
            result = Font(name, result.pointSize());
    }
    if (m_change.face)
        result = fontWithTraits(result, m_change.face->first, m_change.face->second);
    if (m_change.addTraits || m_change.removeTraits) {
        // Example: a bold font with addTraits italic becomes bold italic; removeTraits bold on
        // bold italic leaves italic.
        const unsigned traits = (result.traits() | m_change.addTraits) & ~m_change.removeTraits;
        result = fontWithTraits(result, traits & Font::BoldTrait, traits & Font::ItalicTrait);
    }
    // Sizes that are not finite or not positive are ignored.
    if (m_change.size && std::isfinite(*m_change.size) && *m_change.size > 0)
        result = result.withSize(*m_change.size);
    if (m_change.sizeStep != 0)
        result = result.withSize(std::max(1.0, result.pointSize() + m_change.sizeStep));
    return result;
}

AttributedString::Attributes FontManager::convertAttributes(const AttributedString::Attributes &attributes) const
{
    AttributedString::Attributes result = attributes;
    // An unset option leaves the attribute as it is; true stores 1 and false removes it.
    auto apply = [&result](const std::optional<bool> &on, const QString &name) {
        if (!on)
            return;
        if (*on)
            result.insert(name, 1);
        else
            result.remove(name);
    };
    apply(m_attributesChange.underline, UnderlineStyleAttributeName);
    apply(m_attributesChange.strikethrough, StrikethroughStyleAttributeName);
    return result;
}

bool FontManager::sendFontChange(const FontChange &change)
{
    // The change is stored before sending, because receivers read it back during the action. It
    // stays until the next change replaces it.
    m_change = change;
    return sendAction(QStringLiteral("changeFont:"), nullptr, this);
}

bool FontManager::sendAttributesChange(const AttributesChange &change)
{
    m_attributesChange = change;
    return sendAction(QStringLiteral("changeAttributes:"), nullptr, this);
}

FontPanel *FontManager::fontPanel(bool create)
{
    // With create false, this only returns an existing panel or null.
    if (!m_panel && create) {
        registerCleanup();
        m_panel = new FontPanel(this);
    }
    return m_panel;
}

void FontManager::orderFrontFontPanel()
{
    FontPanel *panel = fontPanel(true);
    // Marked stale so the panel opens on the selection as it is now, even if no change was
    // announced.
    m_selectionStale = true;
    refreshSelection();
    panel->setPanelFont(m_selectedFont, m_fontMultiple, m_selectedAttributes);
    panel->orderFront();
}

void FontManager::orderFrontColorPanel()
{
    ColorPanel &panel = ColorPanel::sharedColorPanel();
    // While a colour well is active, the panel keeps that well's colour. Otherwise it shows the
    // selection's colour, if there is one.
    if (!panel.activeColorWell()) {
        m_selectionStale = true;
        if (const Color color = selectedColor(); !color.isNull())
            panel.setColor(color);
    }
    panel.orderFront();
}

// ---- FontPanel

FontPanel::FontPanel(FontManager *manager) : m_manager(manager)
{
    m_dialog = new QFontDialog;
    // There are no buttons and the dialog is non-modal, so each pick applies at once through
    // currentFontChanged.
    m_dialog->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    m_dialog->setWindowFlag(Qt::Tool);
    m_dialog->setModal(false);
    m_dialog->setWindowTitle(QCoreApplication::translate("FontPanel", "Fonts"));
    m_window = new Panel(m_dialog);
    // Later picks are compared with this baseline to find what the user changed.
    m_baseline = m_dialog->currentFont();
    connect(m_dialog, &QFontDialog::currentFontChanged, this, &FontPanel::userChangedFont);
}

FontPanel::~FontPanel()
{
    delete m_dialog;
}

bool FontPanel::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

void FontPanel::orderFront()
{
    m_window->orderFront();
}

void FontPanel::setDelegate(PanelDelegate *delegate)
{
    m_window->setPanelDelegate(delegate);
}

void FontPanel::setPanelFont(const Font &font, bool, const AttributedString::Attributes &attributes)
{
    // A null font keeps the dialog's current font. Underline and strikethrough are on when their
    // attribute value is non-zero.
    QFont shown = font.isNull() ? m_dialog->currentFont() : font.toQFont();
    shown.setUnderline(attributes.value(UnderlineStyleAttributeName).toInt() != 0);
    shown.setStrikeOut(attributes.value(StrikethroughStyleAttributeName).toInt() != 0);
    // Guards against the currentFontChanged signal raised by setCurrentFont being sent back as a
    // user change.
    m_updating = true;
    m_dialog->setCurrentFont(shown);
    m_updating = false;
    // The dialog rounds sizes and substitutes faces: what it shows now is the
    // baseline later picks are measured from.
    m_baseline = m_dialog->currentFont();
    // A family not installed is drawn in another, but the text keeps its
    // own: the panel names the family stored, not the one substituted.
    if (QLineEdit *family = familyEdit(); family && !font.isNull()) {
        const QString stored = font.familyName();
        if (!stored.isEmpty() && !QFontDatabase::hasFamily(stored))
            family->setText(stored);
    }
}

QLineEdit *FontPanel::familyEdit() const
{
    // The dialog's first line shows the family of the font it shows.
    const QList<QLineEdit *> lines = m_dialog->findChildren<QLineEdit *>();
    // The first QLineEdit child is taken; a dialog with none gives nullptr.
    return lines.isEmpty() ? nullptr : lines.first();
}

QString FontPanel::shownFamily() const
{
    const QLineEdit *family = familyEdit();
    return family ? family->text() : QString();
}

void FontPanel::userChangedFont(const QFont &font)
{
    if (m_updating)
        return;
    // Only what differs from the baseline is sent. Example: baseline Helvetica 12 bold, the user
    // picks 14, so only size 14 is sent and each run keeps its own family and face.
    const QFont before = m_baseline;
    m_baseline = font;
    FontChange change;
    if (font.family() != before.family())
        change.family = Font::fromQFont(font).familyName();
    if (font.bold() != before.bold() || font.italic() != before.italic() || font.styleName() != before.styleName())
        change.face = std::make_pair(font.bold(), font.italic());
    if (font.pointSizeF() != before.pointSizeF())
        change.size = Font::fromQFont(font).pointSize();
    AttributesChange attributes;
    if (font.underline() != before.underline())
        attributes.underline = font.underline();
    if (font.strikeOut() != before.strikeOut())
        attributes.strikethrough = font.strikeOut();
    // Font and attribute changes go as separate actions, each only when non-empty; a pick that
    // changes both sends both.
    if (!change.isEmpty())
        m_manager->sendFontChange(change);
    if (!attributes.isEmpty())
        m_manager->sendAttributesChange(attributes);
}

// ---- ColorPanel

ColorPanel::ColorPanel()
{
    m_dialog = new QColorDialog;
    m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel);
    m_dialog->setWindowFlag(Qt::Tool);
    m_dialog->setModal(false);
    m_dialog->setWindowTitle(QCoreApplication::translate("ColorPanel", "Colors"));
    m_window = new Panel(m_dialog);
    m_color = Color::fromQColor(m_dialog->currentColor());
    connect(m_dialog, &QColorDialog::currentColorChanged, this, &ColorPanel::userPickedColor);
    // The colour panel answers orderFrontColorPanel: itself, besides the manager's action.
    addAction(QStringLiteral("orderFrontColorPanel:"), [this](const Sender &) { orderFront(); });
}

ColorPanel::~ColorPanel()
{
    delete m_dialog;
}

ColorPanel &ColorPanel::sharedColorPanel()
{
    if (!g_colorPanel) {
        g_colorPanel = new ColorPanel;
        registerCleanup();
    }
    return *g_colorPanel;
}

bool ColorPanel::exists()
{
    return g_colorPanel != nullptr;
}

void ColorPanel::setColor(const Color &color)
{
    m_color = color;
    // Keeps setCurrentColor's signal from being taken as a user pick.
    m_updating = true;
    m_dialog->setCurrentColor(color.toQColor());
    m_updating = false;
}

void ColorPanel::orderFront()
{
    m_window->orderFront();
}

bool ColorPanel::isVisible() const
{
    return m_dialog->isVisible();
}

void ColorPanel::setDelegate(PanelDelegate *delegate)
{
    m_window->setPanelDelegate(delegate);
}

void ColorPanel::setActiveColorWell(QObject *well, std::function<void(const Color &)> take)
{
    m_activeWell = well;
    // Clearing the well also drops its callback.
    m_takeColor = well ? std::move(take) : nullptr;
}

void ColorPanel::userPickedColor(const QColor &color)
{
    // Invalid colours, and changes made by setColor, are ignored.
    if (m_updating || !color.isValid())
        return;
    m_color = Color::fromQColor(color);
    // Dragging through the colour wheel reports many colours at once: the
    // receivers hear the last one, once per event turn.
    if (m_deliveryPending)
        return;
    m_deliveryPending = true;
    QTimer::singleShot(0, this, &ColorPanel::deliver);
}

void ColorPanel::deliver()
{
    // Cleared first so the next pick schedules a new delivery. An active well with a callback gets
    // the colour directly; otherwise changeColor: is sent with the panel as sender.
    m_deliveryPending = false;
    if (m_activeWell && m_takeColor) {
        m_takeColor(m_color);
        return;
    }
    sendAction(QStringLiteral("changeColor:"), nullptr, this);
}

} // namespace platform::ui
