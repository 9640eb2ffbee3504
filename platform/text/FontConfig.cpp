#include "platform/text/FontConfig.h"

#include <QHash>
#include <QMutex>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace platform::fontconfig {

namespace {

QMutex &cacheMutex()
{
    static QMutex mutex;
    return mutex;
}

FcConfig *config()
{
    static FcConfig *cfg = [] {
        FcInit();
        return FcConfigGetCurrent();
    }();
    return cfg;
}

struct PatternDeleter {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet *s) const { FcFontSetDestroy(s); }
};
struct CharSetDeleter {
    void operator()(FcCharSet *c) const { FcCharSetDestroy(c); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;
using CharSetPtr = std::unique_ptr<FcCharSet, CharSetDeleter>;

QString stringOf(FcPattern *p, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(p, object, 0, &value) == FcResultMatch && value)
        return QString::fromUtf8(reinterpret_cast<const char *>(value));
    return QString();
}

int intOf(FcPattern *p, const char *object, int fallback)
{
    int value = fallback;
    FcPatternGetInteger(p, object, 0, &value);
    return value;
}

Face faceOf(FcPattern *p)
{
    Face face;
    face.postScriptName = stringOf(p, FC_POSTSCRIPT_NAME);
    face.family = stringOf(p, FC_FAMILY);
    face.style = stringOf(p, FC_STYLE);
    face.bold = intOf(p, FC_WEIGHT, FC_WEIGHT_REGULAR) >= FC_WEIGHT_DEMIBOLD;
    face.italic = intOf(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
    face.fixedPitch = intOf(p, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO;
    return face;
}

FcCharSet *charSetFor(const QString &text)
{
    FcCharSet *set = FcCharSetCreate();
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0xFEFF)
            continue;
        FcCharSetAddChar(set, c);
    }
    return set;
}

// Adds a text to a pattern, which keeps a copy of its own.
void addString(FcPattern *pattern, const char *object, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8 *>(utf8.constData()));
}

PatternPtr bestMatch(FcPattern *pattern)
{
    FcConfigSubstitute(config(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    return PatternPtr(FcFontMatch(config(), pattern, &result));
}

struct PlainMatch {
    QString family;
    bool fixedPitch = false;
};

// The face fontconfig matches for a family name alone, once per name. The
// caller holds cacheMutex().
PlainMatch plainMatch(const QString &name)
{
    static QHash<QString, PlainMatch> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    PatternPtr pattern(FcPatternCreate());
    addString(pattern.get(), FC_FAMILY, name);
    PatternPtr match = bestMatch(pattern.get());
    PlainMatch found;
    if (match) {
        found.family = stringOf(match.get(), FC_FAMILY);
        found.fixedPitch = intOf(match.get(), FC_SPACING, FC_PROPORTIONAL) >= FC_MONO;
    }
    cache.insert(name, found);
    return found;
}

} // namespace

std::optional<Face> faceByPostScriptName(const QString &postScriptName)
{
    if (postScriptName.isEmpty())
        return std::nullopt;
    QMutexLocker lock(&cacheMutex());
    static QHash<QString, std::optional<Face>> cache;
    if (auto it = cache.constFind(postScriptName); it != cache.constEnd())
        return *it;
    PatternPtr pattern(FcPatternCreate());
    addString(pattern.get(), FC_POSTSCRIPT_NAME, postScriptName);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, nullptr),
        &FcObjectSetDestroy);
    FontSetPtr set(FcFontList(config(), pattern.get(), objects.get()));
    std::optional<Face> found;
    if (set && set->nfont > 0)
        found = faceOf(set->fonts[0]);
    cache.insert(postScriptName, found);
    return found;
}

namespace {

// Whether fontconfig lists a face of the family, asked once per name. The caller holds cacheMutex().
bool listsFamily(const QString &family)
{
    static QHash<QString, bool> cache;
    if (auto it = cache.constFind(family); it != cache.constEnd())
        return *it;
    PatternPtr pattern(FcPatternCreate());
    addString(pattern.get(), FC_FAMILY, family);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                       &FcObjectSetDestroy);
    FontSetPtr set(FcFontList(config(), pattern.get(), objects.get()));
    const bool listed = set && set->nfont > 0;
    cache.insert(family, listed);
    return listed;
}

} // namespace

bool familyInstalled(const QString &family)
{
    if (family.isEmpty())
        return false;
    QMutexLocker lock(&cacheMutex());
    return listsFamily(family);
}

QString drawingFamily(const QString &family, bool italic, bool fixedPitch)
{
    if (family.isEmpty())
        return family;
    QMutexLocker lock(&cacheMutex());
    static QHash<QString, QString> cache;
    const QString key = family + QLatin1Char(italic ? '1' : '0') + QLatin1Char(fixedPitch ? '1' : '0');
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QString drawn = family;
    if (!listsFamily(family)) {
        QString matched;
        if (!italic && !fixedPitch) {
            // The pattern below once fontconfig's defaults are in (a roman slant).
            matched = plainMatch(family).family;
        } else {
            // The pattern the toolkit sorts its substitutes by: family, slant, and
            // the generic family of the style hint, weakly.
            PatternPtr pattern(FcPatternCreate());
            addString(pattern.get(), FC_FAMILY, family);
            FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            if (fixedPitch) {
                FcValue generic;
                generic.type = FcTypeString;
                generic.u.s = reinterpret_cast<const FcChar8 *>("monospace");
                FcPatternAddWeak(pattern.get(), FC_FAMILY, generic, FcTrue);
            }
            PatternPtr match = bestMatch(pattern.get());
            if (match)
                matched = stringOf(match.get(), FC_FAMILY);
        }
        if (!matched.isEmpty())
            drawn = matched;
    }
    cache.insert(key, drawn);
    return drawn;
}

bool familyIsFixedPitch(const QString &family)
{
    if (family.isEmpty())
        return false;
    const QString name = family.startsWith(QLatin1Char('.')) ? family.mid(1) : family;
    QMutexLocker lock(&cacheMutex());
    // Asked of fontconfig once per name (plainMatch); only trusted when the family
    // itself (or its alias) was found.
    const PlainMatch match = plainMatch(name);
    return !match.family.isEmpty() && match.fixedPitch
        && (match.family.compare(name, Qt::CaseInsensitive) == 0 || name.contains(QLatin1String("Mono"))
            || name.contains(QLatin1String("Courier")) || name == QLatin1String("Monaco")
            || name == QLatin1String("Menlo"));
}

bool faceCovers(const QString &postScriptName, const QString &family, bool bold, bool italic, const QString &text)
{
    PatternPtr pattern(FcPatternCreate());
    if (faceByPostScriptName(postScriptName)) {
        addString(pattern.get(), FC_POSTSCRIPT_NAME, postScriptName);
    } else {
        addString(pattern.get(), FC_FAMILY, family.startsWith(QLatin1Char('.')) ? family.mid(1) : family);
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    }
    PatternPtr match = bestMatch(pattern.get());
    if (!match)
        return false;
    FcCharSet *faceSet = nullptr;
    if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &faceSet) != FcResultMatch || !faceSet)
        return false;
    CharSetPtr wanted(charSetFor(text));
    return FcCharSetIsSubset(wanted.get(), faceSet);
}

QString postScriptNameFor(const QString &family, bool bold, bool italic)
{
    if (family.isEmpty())
        return QString();
    PatternPtr pattern(FcPatternCreate());
    addString(pattern.get(), FC_FAMILY, family);
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    PatternPtr match = bestMatch(pattern.get());
    if (!match || stringOf(match.get(), FC_FAMILY).compare(family, Qt::CaseInsensitive) != 0)
        return QString();
    return stringOf(match.get(), FC_POSTSCRIPT_NAME);
}

QList<Face> facesCovering(const QString &text)
{
    PatternPtr pattern(FcPatternCreate());
    CharSetPtr wanted(charSetFor(text));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    FcConfigSubstitute(config(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FontSetPtr set(FcFontSort(config(), pattern.get(), FcFalse, nullptr, &result));
    QList<Face> faces;
    if (!set)
        return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcCharSet *faceSet = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &faceSet) != FcResultMatch || !faceSet)
            continue;
        if (!FcCharSetIsSubset(wanted.get(), faceSet))
            continue;
        Face face = faceOf(set->fonts[i]);
        if (!face.postScriptName.isEmpty())
            faces.append(face);
    }
    return faces;
}

} // namespace platform::fontconfig
