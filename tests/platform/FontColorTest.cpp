/*
 * Tests for four pieces of the platform layer. The Font tests cover names that are not installed,
 * which are split into a family and traits by their spelling; installed Liberation faces, answered
 * through fontconfig; and the conversion to a QFont at a given screen resolution. The substitute
 * tests compare drawingFamily with a fontconfig query made here by matchedFamily, over several
 * orders of asked styles. The Color tests check conversion to and from QColor and blending. The
 * ParagraphStyle test checks the default tab stops, alignment and line breaking.
 */
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/text/FontConfig.h"
#include "platform/text/ParagraphStyle.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <vector>

using platform::Color;
using platform::Font;

// None of these names is installed, so family and traits can come only from the name itself.
// "Oblique" counts as italic, "Roman" gives no trait, a trailing "MT" is dropped, and AquaKana's
// family gains a leading dot.
TEST(Font, FamilyAndTraitsFromNamesThatAreNotInstalled)
{
    struct Case {
        const char *name;
        const char *family;
        unsigned traits;
    };
    const Case cases[] = {
        {".HelveticaNeueDeskUI", ".Helvetica Neue Desk UI", 0},
        {".HelveticaNeueDeskUI-Bold", ".Helvetica Neue Desk UI", Font::BoldTrait},
        {".HelveticaNeueDeskUI-BoldItalic", ".Helvetica Neue Desk UI", Font::BoldTrait | Font::ItalicTrait},
        {".LucidaGrandeUI", ".Lucida Grande UI", 0},
        {"AquaKana-Bold", ".Aqua Kana", Font::BoldTrait},
        {"HelveticaNeue-Italic", "Helvetica Neue", Font::ItalicTrait},
        {"Helvetica-Oblique", "Helvetica", Font::ItalicTrait},
        {"Times-Roman", "Times", 0},
        {"ArialMT", "Arial", 0},
        {"HiraKakuProN-W3", "Hira Kaku Pro N", 0},
    };
    for (const auto &c : cases) {
        Font f(c.name, 12);
        EXPECT_EQ(f.familyName(), c.family) << c.name;
        // Fixed pitch is masked out, so only bold and italic are compared here.
        EXPECT_EQ(f.traits() & ~unsigned(Font::FixedPitchTrait), c.traits) << c.name;
        EXPECT_FALSE(f.isInstalled()) << c.name;
    }
}

TEST(Font, InstalledFacesAnswerThroughFontconfig)
{
    // This depends on the Liberation faces being installed on the test machine. Without them the
    // remaining checks are meaningless, hence ASSERT.
    Font sans("LiberationSans-Bold", 13);
    ASSERT_TRUE(sans.isInstalled()) << "fonts-liberation2 is a build dependency";
    EXPECT_EQ(sans.familyName(), "Liberation Sans");
    EXPECT_TRUE(sans.isBold());
    EXPECT_FALSE(sans.isItalic());
    EXPECT_TRUE(Font("LiberationMono", 10).isFixedPitch());
    EXPECT_FALSE(Font("LiberationSerif", 10).isFixedPitch());

    EXPECT_TRUE(sans.coversString(QStringLiteral("Hello, world\n")));
    EXPECT_TRUE(sans.coversString(QString::fromUtf8("\xc3\xa9t\xc3\xa9"))); // été
    // Hiragana: not in the Liberation faces
    EXPECT_FALSE(sans.coversString(QString::fromUtf8("\xe3\x81\x82")));
    // A default Font has no face, so it covers not even a single letter.
    EXPECT_FALSE(Font().coversString(QStringLiteral("a")));
}

TEST(Font, QtFontsUseOnePointPerPixelOnScreen)
{
    Font f("LiberationSerif-Italic", 13);
    // At 96 dpi, 13 pixels is 13 × 72 / 96 = 9.75 points. At 72 dpi one pixel equals one point, so
    // the size stays 13.
    const QFont q = f.toQFontForDpi(96);
    EXPECT_EQ(q.family(), "Liberation Serif");
    EXPECT_DOUBLE_EQ(q.pointSizeF(), 13 * 72.0 / 96);
    EXPECT_DOUBLE_EQ(f.toQFontForDpi(72).pointSizeF(), 13);
    // A name that is not installed keeps its style for the face fontconfig picks, and is given
    // to the toolkit as that face's installed family.
    const QFont missing = Font("HelveticaNeue-BoldItalic", 11).toQFontForDpi(72);
    EXPECT_TRUE(missing.bold());
    EXPECT_TRUE(missing.italic());
    EXPECT_TRUE(platform::fontconfig::familyInstalled(missing.family())) << missing.family().toStdString();
    EXPECT_EQ(missing.family(), platform::fontconfig::drawingFamily("Helvetica Neue", true, false));
}

namespace {

// The family fontconfig itself matches for a family not installed in a style, by the pattern
// the toolkit sorts its substitutes by: family, slant, and monospace weakly for fixed pitch.
QString matchedFamily(const QString &family, bool italic, bool fixedPitch)
{
    // Every pattern made here is destroyed before returning. The family string belongs to the
    // match, so it is copied into a QString before the match is destroyed.
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (fixedPitch) {
        FcValue generic;
        generic.type = FcTypeString;
        generic.u.s = reinterpret_cast<const FcChar8 *>("monospace");
        // A weak binding appended after the family lets "monospace" break ties without outranking
        // the family asked for.
        FcPatternAddWeak(pattern, FC_FAMILY, generic, FcTrue);
    }
    // Configuration rules, aliases among them, are applied first and default values second. This
    // is the order fontconfig expects before FcFontMatch.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    QString matched;
    FcChar8 *name = nullptr;
    // FcFontMatch can return null; the result then stays an empty string.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        matched = QString::fromUtf8(reinterpret_cast<const char *>(name));
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return matched;
}

} // namespace

// A family not installed is drawn with the family fontconfig matches for it in the style
// asked, whichever style was asked first: families without substitutes of their own share
// a match, and those the configuration names substitutes for (aliases) keep theirs.
TEST(Font, AFamilyNotInstalledIsDrawnWithTheSubstituteOfItsStyle)
{
    struct Style {
        bool italic;
        bool fixedPitch;
    };
    const Style plain{false, false}, italic{true, false}, fixed{false, true};
    // Each family is asked in a different order of styles, so an answer cached from the first
    // style asked would show up as a mismatch on a later one.
    const struct {
        const char *family;
        std::vector<Style> asked; // in this order
    } cases[] = {
        {"Unlisted Plain First", {plain, fixed, italic}},
        {"Unlisted Fixed First", {fixed, plain, italic}},
        {"Unlisted Italic First", {italic, fixed, plain}},
        {"Helvetica", {fixed, plain, italic}},
        {"Courier New", {plain, fixed}},
        {"Times", {italic, plain, fixed}},
        // Named by the configuration's rules as fontconfig compares names: blanks and case aside.
        {"courier  new", {fixed, plain}},
        {"Arial", {plain, italic}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family);
        const QString family = QString::fromLatin1(c.family);
        // This is a precondition: an installed family would be drawn as itself and test nothing
        // about substitutes.
        ASSERT_FALSE(platform::fontconfig::familyInstalled(family));
        for (const Style &style : c.asked) {
            SCOPED_TRACE(std::string(style.italic ? "italic" : style.fixedPitch ? "fixed pitch" : "plain"));
            const QString drawn = platform::fontconfig::drawingFamily(family, style.italic, style.fixedPitch);
            // Comparing as std::string makes gtest print both family names when they differ.
            EXPECT_EQ(drawn.toStdString(), matchedFamily(family, style.italic, style.fixedPitch).toStdString());
            EXPECT_TRUE(platform::fontconfig::familyInstalled(drawn)) << drawn.toStdString();
        }
        // The test's fonts give fixed pitch a face of its own, where no alias decides.
        if (family.startsWith(QLatin1String("Unlisted"))) {
            EXPECT_NE(platform::fontconfig::drawingFamily(family, false, true).toStdString(),
                      platform::fontconfig::drawingFamily(family, false, false).toStdString());
        }
    }
}

// Colours are compared by packed 8-bit RGBA, so float differences smaller than one step in 255 do
// not count.
TEST(Color, ComponentsAndDrawingValues)
{
    struct Case {
        const char *name;
        Color color;
        QColor expected;
    };
    const Case cases[] = {
        {"calibrated rgb", Color::colorWithCalibratedRed(1, 0.5, 0, 0.25), QColor::fromRgbF(1, 0.5f, 0, 0.25f)},
        {"device white", Color::colorWithDeviceWhite(0.2), QColor::fromRgbF(0.2f, 0.2f, 0.2f)},
        {"out of gamut is clamped", Color::colorWithDeviceRed(1.5, -1, 0.5), QColor::fromRgbF(1, 0, 0.5f)},
        {"known catalog colour", Color::textBackgroundColor(), QColor(Qt::white)},
        {"unknown catalog colour uses its fallback",
         Color::colorWithCatalogName("Custom", "Mine", Color::colorWithCalibratedRed(0, 0, 1)), QColor(Qt::blue)},
        {"unknown catalog colour without fallback is black", Color::colorWithCatalogName("Custom", "Mine"),
         QColor(Qt::black)},
        {"null is transparent", Color(), QColor::fromRgbF(0, 0, 0, 0)},
        {"grey is half white", Color::grayColor(), QColor::fromRgbF(0.5f, 0.5f, 0.5f)},
        {"selected control colour is a light blue", Color::selectedControlColor(), QColor::fromRgbF(0.70f, 0.84f, 1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.color.toQColor().rgba(), c.expected.rgba()) << c.name;

    // Cyan 0, magenta 1, yellow 1, black 0 converts to pure red. Only the RGB is compared, after
    // conversion.
    const QColor cmyk = Color::colorWithDeviceCyan(0, 1, 1, 0).toQColor();
    EXPECT_EQ(cmyk.toRgb().rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(Color::fromQColor(QColor(Qt::red)), Color::colorWithCalibratedRed(1, 0, 0));
}

// Each result is from × (1 − f) + to × f, taken after both colours are clamped into 0...1. Halfway
// from red to grey gives 1 × 0.5 + 0.5 × 0.5 = 0.75 for red and 0.25 for green and blue. From
// white 0.2, a quarter of the way to blue gives 0.15, 0.15 and 0.2 × 0.75 + 0.25 = 0.4.
TEST(Color, BlendedColorWithFraction)
{
    struct Case {
        const char *name;
        Color from;
        double fraction;
        Color to;
        double r, g, b, a;
    };
    const Color red = Color::colorWithCalibratedRed(1, 0, 0);
    const Case cases[] = {
        {"fraction 0 keeps the receiver", red, 0, Color::whiteColor(), 1, 0, 0, 1},
        {"fraction 1 is the other colour", red, 1, Color::whiteColor(), 1, 1, 1, 1},
        {"halfway to grey", red, 0.5, Color::grayColor(), 0.75, 0.25, 0.25, 1},
        {"alpha blends too", red, 0.5, Color::clearColor(), 0.5, 0, 0, 0.5},
        {"white space against rgb", Color::colorWithDeviceWhite(0.2), 0.25, Color::colorWithDeviceRed(0, 0, 1), 0.15,
         0.15, 0.4, 1},
        {"catalog colour by its value", Color::selectedControlColor(), 1, Color::selectedControlColor(), 0.70, 0.84,
         1.0, 1},
        {"pattern by its fallback", Color::colorWithCatalogName("Custom", "Stripes", Color::colorWithCalibratedWhite(0)),
         0.5, Color::whiteColor(), 0.5, 0.5, 0.5, 1},
        {"components outside 0...1 are clamped first", Color::colorWithCalibratedRed(4, -3, 0.5), 0.5,
         Color::blackColor(), 0.5, 0, 0.25, 1},
        {"NaN components count as 0", Color::colorWithCalibratedRed(std::nan(""), 1, 1), 0.5, Color::whiteColor(),
         0.5, 1, 1, 1},
        {"fraction beyond 1 is clamped", red, 7, Color::blackColor(), 0, 0, 0, 1},
        {"NaN fraction keeps the receiver", red, std::nan(""), Color::blackColor(), 1, 0, 0, 1},
    };
    for (const auto &c : cases) {
        const Color blended = c.from.blendedColorWithFraction(c.fraction, c.to);
        EXPECT_EQ(blended.colorSpace(), Color::Space::CalibratedRGB) << c.name;
        // ASSERT stops the row before components() is indexed, so a wrong size never reads past
        // the end.
        ASSERT_EQ(blended.components().size(), 3) << c.name;
        EXPECT_NEAR(blended.components()[0], c.r, 1e-12) << c.name;
        EXPECT_NEAR(blended.components()[1], c.g, 1e-12) << c.name;
        EXPECT_NEAR(blended.components()[2], c.b, 1e-12) << c.name;
        EXPECT_NEAR(blended.alphaComponent(), c.a, 1e-12) << c.name;
    }
}

// Twelve stops 28 points apart run from 28 to 12 × 28 = 336.
TEST(ParagraphStyle, DefaultHasTwelveTabStops)
{
    const auto &style = platform::ParagraphStyle::defaultParagraphStyle();
    ASSERT_EQ(style.tabStops.size(), 12);
    EXPECT_DOUBLE_EQ(style.tabStops.first().location, 28);
    EXPECT_DOUBLE_EQ(style.tabStops.last().location, 336);
    EXPECT_EQ(style.alignment, platform::TextAlignment::Natural);
    EXPECT_EQ(style.lineBreakMode, platform::LineBreakMode::WordWrapping);
}
