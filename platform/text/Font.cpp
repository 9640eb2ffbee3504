/*
 * Implements Font as a shared name plus a separate size, so copies at other sizes share one name,
 * its extras and its cached hash. Family, display name and traits come from the installed face
 * that fontconfig lists under the PostScript name, else they are parsed out of the name itself.
 * Names that start with "." never go to fontconfig. Conversion to and from QFont scales the size
 * by a dots-per-inch value, with the screen's as the default.
 */
#include "platform/text/Font.h"

#include "platform/archive/ArchivedValueEquality.h"
#include "platform/text/FontConfig.h"
#include "platform/text/TextCodings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace platform {

namespace {
// The archive codings come with the text types.
[[maybe_unused]] const bool textCodingsRegistered = (registerTextCodings(), true);
} // namespace

namespace {

// traits() takes the first entry whose suffix begins the part after the last dash, so
// "BoldItalicMT" gets both traits from "BoldItalic" before "Bold" is tried.
struct StyleSuffix {
    const char *suffix;
    unsigned traits;
};

// Style suffixes of PostScript names, longest first.
const StyleSuffix kStyleSuffixes[] = {
    {"BoldItalic", Font::BoldTrait | Font::ItalicTrait},
    {"BoldOblique", Font::BoldTrait | Font::ItalicTrait},
    {"BoldIt", Font::BoldTrait | Font::ItalicTrait},
    {"Bold", Font::BoldTrait},
    {"Italic", Font::ItalicTrait},
    {"Oblique", Font::ItalicTrait},
    {"It", Font::ItalicTrait},
    {"Black", Font::BoldTrait},
    {"Heavy", Font::BoldTrait},
    {"Semibold", Font::BoldTrait},
    {"SemiBold", Font::BoldTrait},
};

// Names whose family cannot be read off the name.
struct KnownFamily {
    const char *name;
    const char *family;
};
// Matched exactly and case-sensitively, before any parsing of the name.
const KnownFamily kKnownFamilies[] = {
    {"AquaKana", ".Aqua Kana"},
    {"AquaKana-Bold", ".Aqua Kana"},
    {"Times-Roman", "Times"},
    {"ArialMT", "Arial"},
    {"Arial-BoldMT", "Arial"},
    {"Arial-ItalicMT", "Arial"},
    {"Arial-BoldItalicMT", "Arial"},
    {"TimesNewRomanPSMT", "Times New Roman"},
    {"TimesNewRomanPS-BoldMT", "Times New Roman"},
    {"TimesNewRomanPS-ItalicMT", "Times New Roman"},
    {"TimesNewRomanPS-BoldItalicMT", "Times New Roman"},
    {"CourierNewPSMT", "Courier New"},
};

// Puts a space before an uppercase letter that follows a lowercase letter or digit, or that ends a
// run of capitals before a lowercase letter: "HelveticaNeue" gives "Helvetica Neue", and "ABCFont"
// gives "ABC Font" (at 'F', prev 'C' is upper and next 'o' is lower).
QString splitCamelCase(const QString &word)
{
    QString out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word[i];
        if (i > 0 && c.isUpper()) {
            const QChar prev = word[i - 1];
            const bool nextLower = i + 1 < word.size() && word[i + 1].isLower();
            if (prev.isLower() || prev.isDigit() || (prev.isUpper() && nextLower))
                out += QLatin1Char(' ');
        }
        out += c;
    }
    return out;
}

// Falls back to 96 when there is no GUI application or no primary screen.
double screenDpi()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = app->primaryScreen())
            return screen->logicalDotsPerInchY();
    }
    return 96.0;
}

} // namespace

QString familyNameFromPostScriptName(const QString &postScriptName)
{
    for (const auto &known : kKnownFamilies) {
        if (postScriptName == QLatin1String(known.name))
            return QString::fromLatin1(known.family);
    }
    QString name = postScriptName;
    const bool hidden = name.startsWith(QLatin1Char('.'));
    if (hidden)
        name.remove(0, 1);
    // dash > 0 keeps a name that starts with a dash whole; only what precedes the first dash names
    // the family.
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    if (dash > 0)
        name.truncate(dash);
    // "TimesNewRomanPSMT" loses "PSMT". A bare "MT" goes only after a lowercase letter, so "FooMT"
    // becomes "Foo" while "ABMT" stays.
    if (name.endsWith(QLatin1String("PSMT")))
        name.chop(4);
    else if (name.endsWith(QLatin1String("MT")) && name.size() > 2 && name[name.size() - 3].isLower())
        name.chop(2);
    // A name that already has blanks is taken as a family name as written.
    QString family = name.contains(QLatin1Char(' ')) ? name : splitCamelCase(name);
    return hidden ? QLatin1Char('.') + family : family;
}

namespace {
// Relaxed ordering is enough because the count is only read as a total.
std::atomic<quint64> nameCharactersHashed{0};
} // namespace

quint64 fontNameCharactersHashed()
{
    return nameCharactersHashed.load(std::memory_order_relaxed);
}

size_t hashFontName(const QString &name, size_t seed)
{
    nameCharactersHashed.fetch_add(quint64(name.size()), std::memory_order_relaxed);
    return qHash(name, seed);
}

Font::Font(const QString &fontName, double pointSize) : m_size(pointSize)
{
    // An empty name leaves d null, so a null font allocates nothing and compares equal to any
    // other null font of its size.
    if (!fontName.isEmpty()) {
        d = new Data;
        d->name = fontName;
    }
}

const QString &Font::fontName() const
{
    static const QString none;
    return d ? d->name : none;
}

const QVariantMap &Font::archiveExtras() const
{
    static const QVariantMap none;
    return d ? d->extras : none;
}

void Font::setArchiveExtras(const QVariantMap &extras)
{
    // Empty extras on a null font need no data. detach() copies shared data first, so other fonts
    // that share the name keep their old extras.
    if (!d) {
        if (extras.isEmpty())
            return;
        d = new Data;
    }
    d.detach();
    d->extras = extras;
}

// The name's hash is computed once per shared Data; the release store of hashed after nameHash
// pairs with the acquire load, so a reader that sees true also sees the hash. Two threads may both
// compute it, but they store the same value. The size is mixed in on every call.
size_t Font::hash(size_t seed) const
{
    size_t name = 0;
    if (d) {
        if (d->hashed.load(std::memory_order_acquire)) {
            name = d->nameHash.load(std::memory_order_relaxed);
        } else {
            name = hashFontName(d->name);
            d->nameHash.store(name, std::memory_order_relaxed);
            d->hashed.store(true, std::memory_order_release);
        }
    }
    return qHashMulti(seed, name, m_size);
}

bool Font::operator==(const Font &other) const
{
    // Sizes are compared first; shared data then proves equality without comparing strings.
    if (m_size != other.m_size)
        return false;
    if (d == other.d)
        return true;
    return fontName() == other.fontName() && archivedMapsEqual(archiveExtras(), other.archiveExtras());
}

Font Font::fontWithName(const QString &fontName, double pointSize)
{
    // The negated test also rejects NaN sizes.
    if (fontName.isEmpty() || !(pointSize > 0.0))
        return Font();
    return Font(fontName, pointSize);
}

Font Font::withSize(double pointSize) const
{
    Font copy = *this;
    copy.m_size = pointSize;
    return copy;
}

QString Font::familyName() const
{
    if (fontName().isEmpty())
        return QString();
    if (!fontName().startsWith(QLatin1Char('.'))) {
        const auto face = fontconfig::faceByPostScriptName(fontName());
        if (face)
            return face->family;
    }
    return familyNameFromPostScriptName(fontName());
}

// For an uninstalled "Helvetica-BoldOblique" the family is "Helvetica", the suffix splits to "Bold
// Oblique", and the result is "Helvetica Bold Oblique". A plain style such as "Regular" is
// dropped, in any case.
QString Font::displayName() const
{
    if (fontName().isEmpty())
        return QString();
    static const QStringList plainStyles{QStringLiteral("Regular"), QStringLiteral("Roman"), QStringLiteral("Book"),
                                         QStringLiteral("Normal"), QStringLiteral("Plain")};
    QString family;
    QString style;
    const auto face = fontName().startsWith(QLatin1Char('.')) ? std::nullopt : fontconfig::faceByPostScriptName(fontName());
    if (face) {
        family = face->family;
        style = face->style;
    } else {
        family = familyNameFromPostScriptName(fontName());
        const qsizetype dash = fontName().lastIndexOf(QLatin1Char('-'));
        if (dash > 0) {
            QString suffix = fontName().mid(dash + 1);
            if (suffix.endsWith(QLatin1String("MT")))
                suffix.chop(2);
            style = splitCamelCase(suffix);
        }
    }
    if (style.isEmpty() || plainStyles.contains(style, Qt::CaseInsensitive))
        return family;
    return family + QLatin1Char(' ') + style;
}

// An installed face gives all three traits; otherwise bold and italic come from the name's suffix
// and fixed pitch from the family.
unsigned Font::traits() const
{
    if (fontName().isEmpty())
        return 0;
    if (!fontName().startsWith(QLatin1Char('.'))) {
        if (const auto face = fontconfig::faceByPostScriptName(fontName()))
            return (face->bold ? unsigned(BoldTrait) : 0u) | (face->italic ? unsigned(ItalicTrait) : 0u)
                | (face->fixedPitch ? unsigned(FixedPitchTrait) : 0u);
    }
    unsigned result = 0;
    const qsizetype dash = fontName().lastIndexOf(QLatin1Char('-'));
    if (dash > 0) {
        const QString style = fontName().mid(dash + 1);
        for (const auto &s : kStyleSuffixes) {
            if (style.startsWith(QLatin1String(s.suffix))) {
                result = s.traits;
                break;
            }
        }
    }
    const QString family = familyName();
    if (fontconfig::familyIsFixedPitch(family))
        result |= FixedPitchTrait;
    return result;
}

bool Font::isInstalled() const
{
    // Also true when the name given is a family name rather than a PostScript name.
    if (fontName().isEmpty() || fontName().startsWith(QLatin1Char('.')))
        return false;
    return fontconfig::faceByPostScriptName(fontName()).has_value() || fontconfig::familyInstalled(fontName());
}

bool Font::coversString(const QString &text) const
{
    if (fontName().isEmpty())
        return false;
    const unsigned t = traits();
    return fontconfig::faceCovers(fontName(), familyName(), t & BoldTrait, t & ItalicTrait, text);
}

QFont Font::toQFont() const
{
    return toQFontForDpi(screenDpi());
}

// A non-positive size draws at 12. Qt's points are divided by dpi/72: size 12 at dpi 96 gives 9
// points, which fill 12 pixels on a 96 dpi screen; dpi 72 or 0 leaves 12.
QFont Font::toQFontForDpi(double dpi) const
{
    QFont font;
    const auto face = fontName().startsWith(QLatin1Char('.')) ? std::nullopt : fontconfig::faceByPostScriptName(fontName());
    if (face) {
        font.setFamily(face->family);
        font.setBold(face->bold);
        font.setItalic(face->italic);
    } else {
        QString family = familyNameFromPostScriptName(fontName());
        if (family.startsWith(QLatin1Char('.')))
            family.remove(0, 1);
        const unsigned t = traits();
        // Given the face that draws it, not a name the toolkit would look up
        // (and make an engine for) once per family.
        font.setFamily(fontconfig::drawingFamily(family, t & ItalicTrait, t & FixedPitchTrait));
        font.setBold(t & BoldTrait);
        font.setItalic(t & ItalicTrait);
        if (t & FixedPitchTrait)
            font.setStyleHint(QFont::Monospace);
    }
    const double size = m_size > 0.0 ? m_size : 12.0;
    font.setPointSizeF(dpi > 0.0 ? size * 72.0 / dpi : size);
    return font;
}

// The inverse of toQFont: 9 points at 96 dpi gives size 12. A font sized in pixels (pointSizeF not
// positive) takes its pixel size as is.
Font Font::fromQFont(const QFont &font)
{
    double size = font.pointSizeF();
    if (size > 0.0)
        size = size * screenDpi() / 72.0;
    else
        size = font.pixelSize();
    const auto name = fontconfig::postScriptNameFor(font.family(), font.bold(), font.italic());
    // An installed family gives its matched PostScript name. A plain style with no match keeps the
    // family name itself.
    if (!name.isEmpty() || (!font.bold() && !font.italic()))
        return Font(name.isEmpty() ? font.family() : name, size);
    // A family not installed here: a PostScript-style name keeps the style,
    // so a bold face chosen for a document's font stays bold.
    QString base = font.family();
    base.remove(QLatin1Char(' '));
    const QString suffix = font.bold() && font.italic() ? QStringLiteral("-BoldItalic")
                           : font.bold()                ? QStringLiteral("-Bold")
                                                        : QStringLiteral("-Italic");
    return Font(base + suffix, size);
}

// The system faces keep the size given; the user faces default to 12 and 10 when it is not
// positive.
Font Font::systemFontOfSize(double pointSize)
{
    return Font(QStringLiteral("Helvetica"), pointSize);
}

Font Font::boldSystemFontOfSize(double pointSize)
{
    return Font(QStringLiteral("Helvetica-Bold"), pointSize);
}

Font Font::userFontOfSize(double pointSize)
{
    return Font(QStringLiteral("Helvetica"), pointSize > 0.0 ? pointSize : 12.0);
}

Font Font::userFixedPitchFontOfSize(double pointSize)
{
    return Font(QStringLiteral("Courier"), pointSize > 0.0 ? pointSize : 10.0);
}

QDebug operator<<(QDebug debug, const Font &font)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Font(" << font.fontName() << " " << font.pointSize();
    if (!font.archiveExtras().isEmpty())
        debug << " " << font.archiveExtras();
    debug << ")";
    return debug;
}

} // namespace platform
