/*
 * Tests of the shared font manager and the font and colour panels. Conversion tests call
 * sendFontChange or sendAttributesChange, then convertFont or convertAttributes, directly. The
 * fixture tests show a window whose first responder is a StyleReceiver, which records what it gets
 * from changeFont:, changeAttributes: and changeColor: by converting through the sending manager
 * or reading the panel's colour. Selection sources feed the receiver's current font to the
 * manager, menu items are validated and triggered as a menu would, and the panels' dialogs are
 * driven directly to stand in for user picks. The manager and panels are shared across tests, so
 * tests remove the sources, delegates and colour wells they install.
 */
#include "ResponderTestSupport.h"

#include "platform/ui/FontManager.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <memory>

using namespace uitest;

namespace platform {
// Lets gtest print a Font as its name and point size in failure messages.
inline void PrintTo(const Font &font, std::ostream *out)
{
    *out << font.fontName().toStdString() << ' ' << font.pointSize();
}
} // namespace platform

namespace {

// Takes the font and colour actions while first responder of a window.
class StyleReceiver : public Responder {
public:
    StyleReceiver()
    {
        // Converts the receiver's font through the manager that sent the action. A sender that is
        // not a FontManager records a null Font.
        addAction(QStringLiteral("changeFont:"), [this](const Sender &sender) {
            auto *manager = dynamic_cast<FontManager *>(sender.responder());
            fonts.push_back(manager ? manager->convertFont(font) : Font());
        });
        // Converts an empty set, so the result holds only what the pending change adds.
        addAction(QStringLiteral("changeAttributes:"), [this](const Sender &sender) {
            auto *manager = dynamic_cast<FontManager *>(sender.responder());
            attributes.push_back(manager ? manager->convertAttributes({}) : AttributedString::Attributes());
        });
        // Reads the colour from the sending panel; any other sender records an invalid QColor.
        addAction(QStringLiteral("changeColor:"), [this](const Sender &sender) {
            auto *panel = dynamic_cast<ColorPanel *>(sender.responder());
            colors.push_back(panel ? panel->color().toQColor() : QColor());
        });
    }
    bool acceptsFirstResponder() const override { return true; }

    // Stands for the font of the selected text; tests set it before each action.
    Font font;
    // What each changeFont: produced, in order of delivery.
    std::vector<Font> fonts;
    std::vector<AttributedString::Attributes> attributes;
    std::vector<QColor> colors;
};

class FontManagerTest : public SeamsFixture {
protected:
    void SetUp() override
    {
        SeamsFixture::SetUp();
        top = std::make_unique<QWidget>();
        window = Window::attach(top.get());
        top->show();
        window->makeKeyAndOrderFront();
        // Actions reach the receiver only as the window's first responder.
        ASSERT_TRUE(window->makeFirstResponder(&receiver));
    }
    void TearDown() override
    {
        top.reset();
        SeamsFixture::TearDown();
    }

    StyleReceiver receiver;
    std::unique_ptr<QWidget> top;
    Window *window = nullptr;
};

struct ConvertCase {
    const char *what;
    FontChange change;
    Font from;
    Font expected;
};

// The manager keeps the last change sent, so each conversion sees only its own case's change, as
// the case names show. For example, "bigger" turns 13 into 14. "smaller never below one point"
// leaves 1 at 1. A NaN size or an unknown family leaves the font as it was. Changing the family
// from LiberationSans-Bold to "Liberation Serif" gives LiberationSerif-Bold 13.
TEST(FontManagerConvert, AppliesOnlyTheLastChange)
{
    FontManager &manager = FontManager::sharedFontManager();
    const Font sans(QStringLiteral("LiberationSans"), 13);
    const Font sansBold(QStringLiteral("LiberationSans-Bold"), 13);
    auto change = [](auto setter) {
        FontChange c;
        setter(c);
        return c;
    };
    const ConvertCase cases[] = {
        {"no change", {}, sans, sans},
        {"bold added", change([](FontChange &c) { c.addTraits = Font::BoldTrait; }), sans, sansBold},
        {"bold added twice", change([](FontChange &c) { c.addTraits = Font::BoldTrait; }), sansBold, sansBold},
        {"bold removed", change([](FontChange &c) { c.removeTraits = Font::BoldTrait; }), sansBold, sans},
        {"bold keeps the size", change([](FontChange &c) { c.addTraits = Font::BoldTrait; }),
         sans.withSize(31), sansBold.withSize(31)},
        {"no italic face in the family",
         change([](FontChange &c) { c.addTraits = Font::ItalicTrait; }),
         Font(QStringLiteral("DejaVuMathTeXGyre-Regular"), 12), Font(QStringLiteral("DejaVuMathTeXGyre-Regular"), 12)},
        {"a family not installed keeps its name", change([](FontChange &c) { c.addTraits = Font::BoldTrait; }),
         Font(QStringLiteral("Helvetica"), 12), Font(QStringLiteral("Helvetica-Bold"), 12)},
        {"face chosen", change([](FontChange &c) { c.face = std::make_pair(true, false); }), sans, sansBold},
        {"family keeps the face", change([](FontChange &c) { c.family = QStringLiteral("Liberation Serif"); }),
         sansBold, Font(QStringLiteral("LiberationSerif-Bold"), 13)},
        {"unknown family", change([](FontChange &c) { c.family = QStringLiteral("No Such Family"); }), sans, sans},
        {"size", change([](FontChange &c) { c.size = 20; }), sansBold, sansBold.withSize(20)},
        {"NaN size", change([](FontChange &c) { c.size = std::nan(""); }), sans, sans},
        {"bigger", change([](FontChange &c) { c.sizeStep = 1; }), sans, sans.withSize(14)},
        {"smaller never below one point", change([](FontChange &c) { c.sizeStep = -1; }), sans.withSize(1),
         sans.withSize(1)},
        {"a null font stays null", change([](FontChange &c) { c.addTraits = Font::BoldTrait; }), Font(), Font()},
    };
    for (const ConvertCase &c : cases) {
        // Nobody takes the action here; the change is kept all the same.
        manager.sendFontChange(c.change);
        EXPECT_EQ(manager.convertFont(c.from), c.expected) << c.what;
    }
}

// Turning underline on adds UnderlineStyle 1 once, even to text already underlined. Turning both
// off strips underline and strikethrough and leaves the font entry alone.
TEST(FontManagerConvert, AttributesSetOrRemoveUnderlineAndStrikethrough)
{
    FontManager &manager = FontManager::sharedFontManager();
    const AttributedString::Attributes plain{{FontAttributeName, QVariant::fromValue(Font(QStringLiteral("LiberationSans"), 12))}};
    AttributedString::Attributes underlined = plain;
    underlined.insert(UnderlineStyleAttributeName, 1);

    AttributesChange on;
    on.underline = true;
    manager.sendAttributesChange(on);
    EXPECT_EQ(manager.convertAttributes(plain), underlined);
    EXPECT_EQ(manager.convertAttributes(underlined), underlined);

    AttributesChange off;
    off.underline = false;
    off.strikethrough = false;
    manager.sendAttributesChange(off);
    AttributedString::Attributes struck = underlined;
    struck.insert(StrikethroughStyleAttributeName, 1);
    EXPECT_EQ(manager.convertAttributes(struck), plain) << "the font is never touched";
}

// The tag selects the change. The bold tag makes LiberationSans-Bold 12. The size-down tag takes
// the still plain 12 pt font to 11. Removing italic from LiberationSans-BoldItalic leaves
// LiberationSans-Bold.
TEST_F(FontManagerTest, MenuCommandsGoOutAsChangeFont)
{
    FontManager &manager = FontManager::sharedFontManager();
    receiver.font = Font(QStringLiteral("LiberationSans"), 12);
    QAction bold, smaller, italic;
    setItemTag(&bold, FontManager::BoldTag);
    setItemTag(&smaller, FontManager::SizeDownTag);
    setItemTag(&italic, FontManager::ItalicTag);
    ASSERT_TRUE(manager.performAction(QStringLiteral("addFontTrait:"), &bold));
    ASSERT_TRUE(manager.performAction(QStringLiteral("modifyFont:"), &smaller));
    receiver.font = Font(QStringLiteral("LiberationSans-BoldItalic"), 12);
    ASSERT_TRUE(manager.performAction(QStringLiteral("removeFontTrait:"), &italic));
    EXPECT_EQ(receiver.fonts, (std::vector<Font>{Font(QStringLiteral("LiberationSans-Bold"), 12),
                                                 Font(QStringLiteral("LiberationSans"), 11),
                                                 Font(QStringLiteral("LiberationSans-Bold"), 12)}));
}

// Bold and Italic as the Format menu makes them: both send addFontTrait: to
// the manager, which reads the selection from the receiver.
struct TraitItems {
    // Whenever the manager asks, the source copies the receiver's current font into it. The owner
    // object is the key clearSelectionSource uses.
    TraitItems(FontManager &manager, StyleReceiver &receiver) : manager(manager)
    {
        manager.setSelectionSource(&owner, [&manager, &receiver] { manager.setSelectedFont(receiver.font, false); });
        setItemTarget(bold.get(), &manager);
        setItemTarget(italic.get(), &manager);
    }
    // Removes the source, since the shared manager would otherwise keep a callback that captures
    // this test's receiver.
    ~TraitItems() { manager.clearSelectionSource(&owner); }

    FontManager &manager;
    QObject owner;
    std::unique_ptr<QAction> bold{makeMenuItem(QStringLiteral("Bold"), QStringLiteral("addFontTrait:"), FontManager::BoldTag)};
    std::unique_ptr<QAction> italic{
        makeMenuItem(QStringLiteral("Italic"), QStringLiteral("addFontTrait:"), FontManager::ItalicTag)};
};

TEST_F(FontManagerTest, BoldAndItalicItemsTakeTheTraitOffWhereTheSelectionHasIt)
{
    FontManager &manager = FontManager::sharedFontManager();
    TraitItems items(manager, receiver);
    QAction *bold = items.bold.get();
    QAction *italic = items.italic.get();

    struct Case {
        const char *name;
        const char *selected;
        QAction *item;
        bool shownChecked;
        const char *after;
    };
    // The shown state follows the selection. On text that already has the trait, the item is
    // checked, its action becomes removeFontTrait:, and triggering strips the trait. For example,
    // bold on LiberationSans-BoldItalic gives LiberationSans-Italic.
    const Case cases[] = {
        {"bold on plain text", "LiberationSans", bold, false, "LiberationSans-Bold"},
        {"bold on bold text", "LiberationSans-Bold", bold, true, "LiberationSans"},
        {"bold on bold italic text", "LiberationSans-BoldItalic", bold, true, "LiberationSans-Italic"},
        {"italic on bold text", "LiberationSans-Bold", italic, false, "LiberationSans-BoldItalic"},
        {"italic on italic text", "LiberationSans-Italic", italic, true, "LiberationSans"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        receiver.font = Font(QString::fromLatin1(c.selected), 12);
        receiver.fonts.clear();
        // Makes the manager ask the source again, so validation reads this case's font.
        manager.invalidateSelection();
        // Shown in a menu: validated first.
        EXPECT_TRUE(validateMenuItem(c.item));
        EXPECT_EQ(c.item->isCheckable() && c.item->isChecked(), c.shownChecked);
        // Validation swaps the item's action as well as its check mark.
        EXPECT_EQ(itemAction(c.item), c.shownChecked ? QStringLiteral("removeFontTrait:") : QStringLiteral("addFontTrait:"));
        // Its shortcut: the item is judged as it is triggered, the selection having changed since.
        manager.invalidateSelection();
        c.item->trigger();
        EXPECT_EQ(receiver.fonts, (std::vector<Font>{Font(QString::fromLatin1(c.after), 12)}));
    }
}

// A shortcut restyles the selected text without telling the manager: the
// items are judged afresh all the same, as shown and as triggered.
TEST_F(FontManagerTest, BoldAndItalicFollowAFontChangedWithoutAnnouncement)
{
    FontManager &manager = FontManager::sharedFontManager();
    TraitItems items(manager, receiver);
    QAction *bold = items.bold.get();
    QAction *italic = items.italic.get();
    struct Case {
        const char *name;
        QAction *item;
        const char *restyled;
        const char *after;
    };
    const Case cases[] = {
        {"bold", bold, "LiberationSans-Bold", "LiberationSans"},
        {"italic", italic, "LiberationSans-Italic", "LiberationSans"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        receiver.font = Font(QStringLiteral("LiberationSans"), 12);
        manager.invalidateSelection();
        EXPECT_TRUE(validateMenuItem(c.item));
        EXPECT_FALSE(c.item->isChecked());
        // Restyled behind the manager's back.
        receiver.font = Font(QString::fromLatin1(c.restyled), 12);
        EXPECT_TRUE(validateMenuItem(c.item));
        EXPECT_TRUE(c.item->isChecked()) << "the menu shows the new state";
        receiver.fonts.clear();
        c.item->trigger();
        EXPECT_EQ(receiver.fonts, (std::vector<Font>{Font(QString::fromLatin1(c.after), 12)})) << "the trait comes off";
    }
}

TEST_F(FontManagerTest, FontPanelSendsUserPicksAndNeverEchoes)
{
    FontManager &manager = FontManager::sharedFontManager();
    int asked = 0;
    QObject owner;
    // Counts how often the manager asks the source, to show when the selection is read.
    manager.setSelectionSource(&owner, [&] {
        ++asked;
        manager.setSelectedFont(Font(QStringLiteral("LiberationSerif"), 13), false);
    });
    // Installing a source with the panel hidden does not ask it yet.
    EXPECT_EQ(asked, 0) << "a hidden panel asks nothing";
    manager.invalidateSelection();
    // Reading selectedFont after invalidating is what asks, once.
    EXPECT_EQ(manager.selectedFont(), Font(QStringLiteral("LiberationSerif"), 13)) << "computed on read";
    EXPECT_EQ(asked, 1);

    manager.orderFrontFontPanel();
    FontPanel *panel = manager.fontPanel(false);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Setting the selection updates the dialog without sending changeFont:, so the program's own
    // changes are not echoed back.
    manager.setSelectedFont(Font(QStringLiteral("LiberationSans"), 20), false);
    EXPECT_EQ(panel->dialog()->currentFont().family(), QStringLiteral("Liberation Sans"));
    EXPECT_TRUE(receiver.fonts.empty()) << "what the program shows is no change";

    // The user picks the bold face: only that goes out, whatever size the
    // dialog rounded the shown one to.
    receiver.font = Font(QStringLiteral("LiberationMono"), 9);
    QFont picked = panel->dialog()->currentFont();
    picked.setStyleName(QStringLiteral("Bold"));
    panel->dialog()->setCurrentFont(picked);
    ASSERT_FALSE(receiver.fonts.empty());
    EXPECT_EQ(receiver.fonts.back(), Font(QStringLiteral("LiberationMono-Bold"), 9));

    // Underline from the panel goes out as an attribute change.
    picked = panel->dialog()->currentFont();
    picked.setUnderline(true);
    // Counted before, to prove the underline pick sends no font change.
    const size_t fontsBefore = receiver.fonts.size();
    panel->dialog()->setCurrentFont(picked);
    ASSERT_EQ(receiver.attributes.size(), 1u);
    EXPECT_EQ(receiver.attributes.back().value(UnderlineStyleAttributeName).toInt(), 1);
    EXPECT_EQ(receiver.fonts.size(), fontsBefore) << "no font change rides along";

    const int askedBefore = asked;
    manager.invalidateSelection();
    // With the panel shown, invalidating asks the source at once instead of waiting for a read.
    EXPECT_EQ(asked, askedBefore + 1) << "a shown panel follows the selection at once";
    panel->dialog()->hide();
    // Hides the panel and removes the source, both of which outlive this test.
    manager.clearSelectionSource(&owner);
}

// A run whose family is not installed is drawn in another; the panel names
// the family the run keeps, and a pick of another size leaves it.
TEST_F(FontManagerTest, FontPanelNamesTheStoredFamilyOfAFontNotInstalled)
{
    FontManager &manager = FontManager::sharedFontManager();
    manager.orderFrontFontPanel();
    FontPanel *panel = manager.fontPanel(false);
    ASSERT_NE(panel, nullptr);
    // Face0 is taken to be a family not installed; the panel shows the stored name rather than the
    // family it is drawn in.
    manager.setSelectedFont(Font(QStringLiteral("Face0"), 12), false);
    EXPECT_EQ(panel->shownFamily(), QStringLiteral("Face0"));
    receiver.font = Font(QStringLiteral("Face0"), 12);
    QFont picked = panel->dialog()->currentFont();
    picked.setPointSizeF(18);
    panel->dialog()->setCurrentFont(picked);
    ASSERT_FALSE(receiver.fonts.empty());
    // The expected size is the picked size as Font::fromQFont reads it, and the family stays
    // Face0.
    EXPECT_EQ(receiver.fonts.back(), Font(QStringLiteral("Face0"), Font::fromQFont(picked).pointSize()))
        << "the size changes, the family stays";

    manager.setSelectedFont(Font(QStringLiteral("LiberationSans"), 12), false);
    // An installed family is shown as the dialog names it, with the space.
    EXPECT_EQ(panel->shownFamily(), QStringLiteral("Liberation Sans")) << "an installed family as the dialog shows it";
    panel->dialog()->hide();
}

TEST_F(FontManagerTest, ColorPanelDeliversOnePickPerTurnAndNeverEchoes)
{
    ColorPanel &panel = ColorPanel::sharedColorPanel();
    // A colour set by the program sends nothing, even after events are processed.
    panel.setColor(Color::fromQColor(Qt::red));
    QApplication::processEvents();
    EXPECT_TRUE(receiver.colors.empty()) << "a colour the program sets is no pick";
    EXPECT_EQ(panel.color().toQColor(), QColor(Qt::red));

    panel.dialog()->setCurrentColor(Qt::green);
    // Two picks in one turn deliver only the last, blue, once events run.
    panel.dialog()->setCurrentColor(Qt::blue);
    EXPECT_TRUE(receiver.colors.empty()) << "delivered at the end of the turn";
    QApplication::processEvents();
    EXPECT_EQ(receiver.colors, std::vector<QColor>{QColor(Qt::blue)});

    // An active colour well takes the pick instead of the first responder.
    QObject well;
    std::vector<QColor> wellColors;
    // With an active well, the pick goes to the well's callback and the receiver still holds only
    // its one colour.
    panel.setActiveColorWell(&well, [&](const Color &c) { wellColors.push_back(c.toQColor()); });
    panel.dialog()->setCurrentColor(Qt::yellow);
    QApplication::processEvents();
    EXPECT_EQ(wellColors, std::vector<QColor>{QColor(Qt::yellow)});
    EXPECT_EQ(receiver.colors.size(), 1u);
    // Clears the well so the shared panel does not call into this test's locals later.
    panel.setActiveColorWell(nullptr, {});
}

TEST_F(FontManagerTest, PanelsAreKeyNeverMainAndTellTheirDelegate)
{
    struct Delegate : PanelDelegate {
        QStringList events;
        void panelDidBecomeKey(QWidget *) override { events << QStringLiteral("key"); }
        void panelWillClose(QWidget *) override { events << QStringLiteral("close"); }
    };
    ColorPanel &panel = ColorPanel::sharedColorPanel();
    {
        // Installs a delegate that is destroyed at the end of this block. The close below expects
        // it not to be called.
        Delegate gone;
        panel.setDelegate(&gone);
    }
    Delegate delegate;
    panel.orderFront();
    panel.window()->makeKeyWindow();
    panel.window()->makeMainWindow();
    EXPECT_EQ(Window::keyWindow(), panel.window());
    // Making the panel main is expected to leave the fixture window as main window.
    EXPECT_EQ(Window::mainWindow(), window) << "a panel never becomes main";
    EXPECT_EQ(Window::orderedWindows().front(), panel.window());
    panel.dialog()->close(); // a destroyed delegate is not called
    panel.setDelegate(&delegate);
    panel.orderFront();
    // A WindowActivate sent to the dialog counts as the panel becoming key.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(panel.dialog(), &activate);
    panel.dialog()->close();
    // Only the second delegate's messages are expected, one for becoming key and one for closing.
    EXPECT_EQ(delegate.events, QStringList({"key", "close"}));
    // Resets the delegate on the shared panel so later tests do not reach this local.
    panel.setDelegate(nullptr);
}

// Panels offer no maximizing, and a window manager that maximizes one
// anyway (some ignore the hints) sees it put back at its size.
TEST_F(FontManagerTest, PanelsCannotBeMaximized)
{
    QWidget plain(nullptr, Qt::Tool);
    plain.resize(300, 200);
    // Attaching a Panel makes the plain tool widget behave as a panel.
    new Panel(&plain);
    struct Case {
        const char *name;
        QWidget *panel;
    };
    const Case cases[] = {
        {"a panel", &plain},
        {"the font panel", FontManager::sharedFontManager().fontPanel(true)->dialog()},
        {"the colour panel", ColorPanel::sharedColorPanel().dialog()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.panel->show();
        QApplication::processEvents();
        // Recorded before the maximize attempt, to check the panel is put back at this size.
        const QSize size = c.panel->size();
        EXPECT_FALSE(c.panel->windowFlags() & Qt::WindowMaximizeButtonHint);
        c.panel->showMaximized();
        QApplication::processEvents();
        EXPECT_FALSE(c.panel->isMaximized());
        EXPECT_TRUE(c.panel->size() == size) << c.panel->width() << "x" << c.panel->height();
        c.panel->hide();
    }
}

} // namespace
