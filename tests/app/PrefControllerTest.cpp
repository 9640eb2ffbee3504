/*
 * Tests how the preference controller sets up settings at launch and how its value transformers
 * show stored values. Each test runs on a temporary standard settings file, and a guard forces the
 * locale's character-set name to UTF-8, so the export encoding and the recent-encoding list come
 * out the same on any machine. Tests that depend on the registered table call setupUserDefaults
 * first. They then read values through the shared defaults controller's "values." key paths or
 * decode the settings file's own bytes. The transformer tests build their transformers directly
 * and feed them intact, truncated and wrong-kind data.
 */
#include "app/QNColorToLabelImageValueTransformer.h"
#include "app/QNFontToDisplayNameValueTransformer.h"
#include "app/QNNilToEmptyStringValueTransformer.h"
#include "app/WLCharacterEncodingMenuAssistant.h"
#include "app/WLPrefController.h"
#include "model/QNTree.h"
#include "model/WLPrefDefaults.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/settings/ValueTransformer.h"
#include "platform/text/AttributedString.h"
#include "platform/text/StringEncoding.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>

namespace {

using platform::Color;
using platform::DefaultsController;
using platform::Font;
using platform::UserDefaults;

// Scoped guard: the constructor sets the name the platform reports as the locale's character set,
// and the destructor clears the override by passing nullopt.
class CharsetOverride {
public:
    explicit CharsetOverride(const QString &name) { platform::setLocaleCharsetNameOverride(name); }
    ~CharsetOverride() { platform::setLocaleCharsetNameOverride(std::nullopt); }
};

// Wraps n as a qulonglong QVariant, the type the tests expect stored encoding numbers to have;
// several tests check typeId on its own beside the value.
QVariant u(quint64 n)
{
    return QVariant::fromValue<qulonglong>(n);
}

// The ten default recent encodings, as the platform numbers them.
const QVariantList kTenRecent{u(10),         u(4),          u(30),         u(12),         u(0x80000001),
                              u(0x80000A01), u(0x80000002), u(0x80000003), u(0x80000019), u(0x80000632)};

// Settings on a fresh file, with the shared controller back as it was afterwards.
class PrefControllerTest : public ::testing::Test {
protected:
    // Both accessors look the singleton up on each call rather than caching it, so they follow
    // whatever store and controller are current at that moment.
    UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }
    DefaultsController &controller() { return DefaultsController::sharedUserDefaultsController(); }
    // What the settings file holds once written, read from its bytes.
    QVariantMap fileContents()
    {
        // The file holds only what synchronize has written, so pending values are flushed before
        // its bytes are read; a failure is recorded and the read still goes ahead.
        EXPECT_TRUE(defaults().synchronize());
        QFile file(m_settings.filePath());
        // An unreadable file yields an empty map, so later key checks fail as mismatches instead
        // of crashing.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // decodeValues answers nullopt for bytes it cannot decode; that counts as a failure, and
        // an empty map is returned in its place.
        std::optional<QVariantMap> values = UserDefaults::decodeValues(file.readAll());
        EXPECT_TRUE(values.has_value());
        return values.value_or(QVariantMap());
    }

    // Declared before m_settings, so the UTF-8 override is in force before the temporary settings
    // exist and is cleared only after they are gone.
    CharsetOverride m_charset{QStringLiteral("UTF-8")};
    platform::TemporaryStandardUserDefaults m_settings;
};

} // namespace

// First launch: the whole initial table is registered in memory, but only three plain keys are
// written to the file.
TEST_F(PrefControllerTest, FreshAccountGetsTheTableAndThreeStoredKeys)
{
    WLPrefController::setupUserDefaults();

    // After setup, values set through the controller stay pending until save or revert; the font
    // test below depends on this.
    EXPECT_FALSE(controller().appliesImmediately());
    EXPECT_EQ(controller().initialValues(), WLPrefDefaults::initialValues());
    // A fresh account: rich text in the tree view, spelling as you type, Tab indents,
    // label 1 named by "red" and pure red.
    EXPECT_EQ(controller().valueForKeyPath("values.kKeyForNewDocumentViewDisplayed"), u(1));
    EXPECT_EQ(controller().valueForKeyPath("values.newDocumentTextFormat"), u(0));
    EXPECT_EQ(controller().valueForKeyPath("values.isContinuousSpellCheckingEnabled"), true);
    EXPECT_EQ(controller().valueForKeyPath("values.indentByTabKey"), true);
    EXPECT_EQ(controller().valueForKeyPath("values.labelName1"), "Red");
    // Label colours are held as archived data, so the value is decoded before it is compared with
    // a Color.
    EXPECT_EQ(UserDefaults::colorWithArchivedData(controller().valueForKeyPath("values.labelColor1").toByteArray()),
              Color::colorWithCalibratedRed(1, 0, 0));

    // Only the plain keys are stored; the initial values stay in memory.
    const QVariantMap stored = fileContents();
    // QVariantMap keys come out sorted, so "NSPrintHeaderAndFooter" comes first: an upper-case N
    // sorts before a lower-case r.
    EXPECT_EQ(stored.keys(), QStringList({"NSPrintHeaderAndFooter", "recentlyUsedCharacterEncodings",
                                          "recentlyUsedCharacterEncodingsListSorted"}));
    EXPECT_EQ(stored.value("NSPrintHeaderAndFooter"), true);
    EXPECT_EQ(stored.value("recentlyUsedCharacterEncodings"), kTenRecent);
    EXPECT_EQ(stored.value("recentlyUsedCharacterEncodingsListSorted"), true);

    // A second launch writes the same.
    WLPrefController::setupUserDefaults();
    EXPECT_EQ(fileContents(), stored);
    EXPECT_EQ(controller().initialValues(), WLPrefDefaults::initialValues());
}

// Values already stored for the plain keys survive setup, except the print flag, which is set to
// true again.
TEST_F(PrefControllerTest, StoredPlainKeysAreKeptExceptThePrintFlag)
{
    defaults().setBoolForKey(false, WLPrefKey::PrintHeaderAndFooter);
    defaults().setObjectForKey(QVariantList{}, WLPrefKey::RecentlyUsedCharacterEncodings);
    defaults().setBoolForKey(false, WLPrefKey::RecentlyUsedCharacterEncodingsListSorted);

    WLPrefController::setupUserDefaults();

    EXPECT_EQ(defaults().objectForKey(WLPrefKey::PrintHeaderAndFooter), true);
    // An empty stored list is kept; it is not treated as missing and refilled with the ten
    // defaults.
    EXPECT_EQ(defaults().objectForKey(WLPrefKey::RecentlyUsedCharacterEncodings), QVariantList{});
    EXPECT_EQ(defaults().objectForKey(WLPrefKey::RecentlyUsedCharacterEncodingsListSorted), false);

    // A list the user has is kept too.
    defaults().setObjectForKey(QVariantList{u(5)}, WLPrefKey::RecentlyUsedCharacterEncodings);
    WLPrefController::setupUserDefaults();
    EXPECT_EQ(defaults().objectForKey(WLPrefKey::RecentlyUsedCharacterEncodings), QVariantList{u(5)});
}

// Each case pairs a charset name with the export encoding number setup should register for it;
// ANSI_X3.4-1968 gets the same number as UTF-8.
TEST_F(PrefControllerTest, TheLocaleCharacterSetDecidesTheExportEncoding)
{
    const struct {
        const char *charset;
        quint64 encoding;
    } cases[] = {
        {"UTF-8", 4},
        {"ISO-8859-1", 5},
        {"EUC-JP", 0x80000920},
        {"ANSI_X3.4-1968", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.charset);
        // This inner guard replaces the fixture's UTF-8 override for one case only.
        CharsetOverride charset(QString::fromLatin1(c.charset));
        // Setup runs again on each pass so that the export encoding is computed under this case's
        // charset.
        WLPrefController::setupUserDefaults();
        const QVariant value = controller().valueForKeyPath("values.exportTextEncoding");
        // The type is checked on its own, so the value has to be stored as ULongLong and not
        // merely as an equal number.
        EXPECT_EQ(value.typeId(), QMetaType::ULongLong);
        EXPECT_EQ(value, u(c.encoding));
    }
}

// A font set through the controller is pending: observers hear of it and readers see it, but it is
// written only on save.
TEST_F(PrefControllerTest, APendingFontChangeIsObservedSavedAndReverted)
{
    WLPrefController::setupUserDefaults();
    const QByteArray initial = WLPrefDefaults::initialValueForKey(WLPrefKey::TextFont).toByteArray();
    const QByteArray georgia = UserDefaults::archivedDataWithFont(Font(QStringLiteral("Georgia"), 17));
    // Collects, in order, every value the observer is told of.
    std::vector<QVariant> heard;
    const auto handle = controller().observe("values.textFont", [&](const QString &, const QVariant &v) { heard.push_back(v); });

    controller().setValueForKeyPath(georgia, "values.textFont");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.back(), georgia);
    // No stored value yet, yet fontValue already returns Georgia 17: readers see the pending
    // value.
    EXPECT_FALSE(defaults().hasStoredValueForKey(WLPrefKey::TextFont)); // pending
    EXPECT_EQ(WLPrefDefaults::fontValue(WLPrefKey::TextFont), Font(QStringLiteral("Georgia"), 17));

    // Revert drops the pending font, and the observer hears the initial value as a second call.
    controller().revert();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard.back(), initial);
    // After a revert the key is still not in the file; compare this with the restore further down,
    // which does write it.
    EXPECT_FALSE(fileContents().contains(WLPrefKey::TextFont));

    controller().setValueForKeyPath(georgia, "values.textFont");
    controller().save();
    EXPECT_EQ(fileContents().value(WLPrefKey::TextFont), georgia); // a saved value reaches the file
    // Tree titles are drawn with the saved font.
    EXPECT_EQ(QNTree::titleStringAttributes().value(platform::FontAttributeName).value<Font>(),
              Font(QStringLiteral("Georgia"), 17));

    // Putting the pane back writes the initial value, which is stored after OK.
    controller().revertToInitialValuesForKeys({WLPrefKey::TextFont});
    controller().save();
    EXPECT_EQ(fileContents().value(WLPrefKey::TextFont), initial);
    EXPECT_EQ(heard.back(), initial);
}

// With the registered table, tree titles are 13 pt and notes 11 pt in grey.
TEST_F(PrefControllerTest, TreeTextFollowsTheRegisteredTable)
{
    WLPrefController::setupUserDefaults();
    const QVariantMap title = QNTree::titleStringAttributes();
    const QVariantMap note = QNTree::noteStringAttributes();
    EXPECT_EQ(title.value(platform::FontAttributeName).value<Font>().pointSize(), 13.0);
    EXPECT_EQ(note.value(platform::FontAttributeName).value<Font>().pointSize(), 11.0);
    EXPECT_EQ(note.value(platform::ForegroundColorAttributeName).value<Color>(), Color::grayColor());
}

TEST_F(PrefControllerTest, ClassMethodsAnswerTheTableValues)
{
    const Color colors[7] = {WLPrefController::initialLabelColor1(), WLPrefController::initialLabelColor2(),
                             WLPrefController::initialLabelColor3(), WLPrefController::initialLabelColor4(),
                             WLPrefController::initialLabelColor5(), WLPrefController::initialLabelColor6(),
                             WLPrefController::initialLabelColor7()};
    // n runs from 1, matching the label numbering, so colors[n - 1] holds label n; the streamed n
    // names the failing label.
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(colors[n - 1], WLPrefDefaults::initialLabelColor(n)) << n;
    EXPECT_EQ(colors[1].components(), QList<double>({1.0, 0.501961, 0.0}));

    auto legal = WLPrefController::initialNumberLabelFormatLegal();
    auto harvard = WLPrefController::initialNumberLabelFormatHarvard();
    // The format objects from the class methods, put in their stored array form, equal the table's
    // values.
    EXPECT_EQ(QVariant(WLPrefDefaults::storedArrayForm(*legal)),
              WLPrefDefaults::initialValueForKey(WLPrefKey::LegalNumberLabelFormat));
    EXPECT_EQ(QVariant(WLPrefDefaults::storedArrayForm(*harvard)),
              WLPrefDefaults::initialValueForKey(WLPrefKey::HarvardNumberLabelFormat));
    // Compares the two handles, not their contents: each call returns a new object.
    EXPECT_NE(legal, WLPrefController::initialNumberLabelFormatLegal());
}

// The default recent list is the ten defaults, with the locale's encoding appended for some
// charsets; charset cases without a number expect exactly the ten.
TEST_F(PrefControllerTest, DefaultRecentListAppendsTheDefaultOnlyWhenMissing)
{
    const struct {
        const char *charset;
        std::optional<quint64> appended;
    } cases[] = {
        {"UTF-8", std::nullopt},
        {"MACINTOSH", std::nullopt},
        {"CP1252", std::nullopt},
        {"ANSI_X3.4-1968", std::nullopt}, // counts as UTF-8
        {"ISO-8859-1", 5},
        {"EUC-JP", 0x80000920},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.charset);
        CharsetOverride charset(QString::fromLatin1(c.charset));
        // For ISO-8859-1, for instance, the expected list has eleven entries, with u(5) last.
        QVariantList expected = kTenRecent;
        if (c.appended)
            expected.append(u(*c.appended));
        // Called without setupUserDefaults: the result depends only on the charset override.
        const QVariantList list = WLCharacterEncodingMenuAssistant::defaultRecentlyUsedList();
        EXPECT_EQ(list, expected);
        // Every entry must be a ULongLong, including the appended one.
        for (const QVariant &item : list)
            EXPECT_EQ(item.typeId(), QMetaType::ULongLong);
    }
}

// Setup registers the three transformers under their class names; each is looked up by name and
// its output type and reversibility are checked.
TEST_F(PrefControllerTest, TransformersAreRegisteredUnderTheirClassNames)
{
    WLPrefController::setupUserDefaults();
    using platform::ValueTransformer;
    const struct {
        const char *name;
        QMetaType valueClass;
        bool reversible;
    } cases[] = {
        {"QNFontToDisplayNameValueTransformer", QMetaType::fromType<QString>(), false},
        {"QNColorToLabelImageValueTransformer", QMetaType::fromType<QImage>(), false},
        {"QNNilToEmptyStringValueTransformer", QMetaType::fromType<QString>(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto transformer = ValueTransformer::valueTransformerForName(QString::fromLatin1(c.name));
        ASSERT_NE(transformer, nullptr);
        EXPECT_EQ(transformer->transformedValueClass(), c.valueClass);
        EXPECT_EQ(transformer->allowsReverseTransformation(), c.reversible);
    }
    // The registered object has to be of that class, not just a transformer with the same output
    // type and reversibility.
    EXPECT_NE(dynamic_cast<QNFontToDisplayNameValueTransformer *>(
                  ValueTransformer::valueTransformerForName("QNFontToDisplayNameValueTransformer").get()),
              nullptr);
}

// Archived fonts show as name and size, with one decimal; anything else gives an invalid QVariant.
TEST_F(PrefControllerTest, FontTransformerShowsNameAndSizeAndNothingForDamagedData)
{
    const QNFontToDisplayNameValueTransformer transformer;
    const QByteArray helvetica = UserDefaults::archivedDataWithFont(Font(QStringLiteral("Helvetica"), 13));
    // A face that is not installed is still named, with its name split into words; 10.5 is shown
    // as "10.5 pt" and 13 as "13.0 pt".
    const QByteArray bold = UserDefaults::archivedDataWithFont(Font(QStringLiteral("NoSuchFace-Bold"), 10.5));
    const QByteArray color = UserDefaults::archivedDataWithColor(Color::blackColor());
    const struct {
        QVariant value;
        QVariant expected;
    } cases[] = {
        {helvetica, QStringLiteral("Helvetica - 13.0 pt")},
        {bold, QStringLiteral("No Such Face Bold - 10.5 pt")},
        {QVariant(), QVariant()},
        {helvetica.left(helvetica.size() / 2), QVariant()},
        {QByteArray("garbage"), QVariant()},
        {QByteArray(), QVariant()},
        {color, QVariant()},
        {QStringLiteral("Helvetica"), QVariant()},
    };
    for (const auto &c : cases) {
        // The value's type name is streamed so that a failing case can be told apart.
        EXPECT_EQ(transformer.transformedValue(c.value), c.expected) << c.value.typeName();
    }
}

// Forward, every value passes unchanged; in reverse, an invalid value or a null string becomes a
// non-null empty string, and other values pass unchanged.
TEST_F(PrefControllerTest, NilToEmptyStringTransformerReversesNothingToEmpty)
{
    const QNNilToEmptyStringValueTransformer transformer;
    const struct {
        QVariant value;
        QVariant forward;
        QVariant reverse;
    } cases[] = {
        {QVariant(), QVariant(), QStringLiteral("")},
        {QString(), QString(), QStringLiteral("")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("Work"), QStringLiteral("Work"), QStringLiteral("Work")},
        {7, 7, 7},
    };
    for (const auto &c : cases) {
        // toString gives "" for the empty cases and "7" for the integer, so the trace names the
        // case.
        SCOPED_TRACE(c.value.toString().toStdString());
        // Checked on its own, so an invalid input must stay invalid going forward instead of
        // becoming an empty string.
        EXPECT_EQ(transformer.transformedValue(c.value).isValid(), c.forward.isValid());
        EXPECT_EQ(transformer.transformedValue(c.value), c.forward);
        const QVariant reverse = transformer.reverseTransformedValue(c.value);
        EXPECT_EQ(reverse, c.reverse);
        // In reverse, an invalid input yields a QString, and the integer stays an integer.
        EXPECT_EQ(reverse.typeId(), c.reverse.typeId());
        // QStringLiteral("") is non-null, so an equal but null QString would pass the value check;
        // this line rules that out.
        EXPECT_FALSE(reverse.typeId() == QMetaType::QString && reverse.toString().isNull());
    }
}

// colorForValue accepts archived colour data or a Color and falls back to grey for anything else.
// The image is always the label image of that colour.
TEST_F(PrefControllerTest, ColorTransformerTakesDataOrColoursAndShowsGreyForNothing)
{
    const Color orange = WLPrefDefaults::initialLabelColor(2);
    const QByteArray data = UserDefaults::archivedDataWithColor(orange);
    const struct {
        QVariant value;
        Color expected;
    } cases[] = {
        {data, orange},
        {QVariant::fromValue(orange), orange},
        {QVariant(), Color::grayColor()},
        {data.left(data.size() / 2), Color::grayColor()},
        {QByteArray("garbage"), Color::grayColor()},
        {UserDefaults::archivedDataWithFont(Font(QStringLiteral("Helvetica"), 12)), Color::grayColor()},
    };
    const QNColorToLabelImageValueTransformer transformer;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.typeName());
        EXPECT_EQ(QNColorToLabelImageValueTransformer::colorForValue(c.value), c.expected);
        const QVariant image = transformer.transformedValue(c.value);
        EXPECT_EQ(image.metaType(), QMetaType::fromType<QImage>());
        // Even the grey fallback gives a real image, never a null one.
        EXPECT_FALSE(image.value<QImage>().isNull());
        // QImage equality compares size, format and pixels, so both paths must draw the same
        // label.
        EXPECT_EQ(image.value<QImage>(), QNColorToLabelImageValueTransformer::labelImageForColor(c.expected));
    }
}
