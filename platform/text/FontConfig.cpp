#include "platform/text/FontConfig.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QXmlStreamReader>

#include <fontconfig/fontconfig.h>

#include <atomic>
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

std::atomic<quint64> asked{0};

FcPattern *matchOf(FcPattern *pattern)
{
    asked.fetch_add(1, std::memory_order_relaxed);
    FcResult result = FcResultNoMatch;
    return FcFontMatch(config(), pattern, &result);
}

FcFontSet *listOf(FcPattern *pattern, FcObjectSet *objects)
{
    asked.fetch_add(1, std::memory_order_relaxed);
    return FcFontList(config(), pattern, objects);
}

// Applies the configuration's rules to a pattern: a question too, as costly as a match.
void substitute(FcPattern *pattern)
{
    asked.fetch_add(1, std::memory_order_relaxed);
    FcConfigSubstitute(config(), pattern, FcMatchPattern);
}

PatternPtr bestMatch(FcPattern *pattern)
{
    substitute(pattern);
    FcDefaultSubstitute(pattern);
    return PatternPtr(matchOf(pattern));
}

// A name as fontconfig lists it: blanks and case aside.
QString listingKey(const QString &name)
{
    QString key = name;
    key.remove(QLatin1Char(' '));
    return key.toCaseFolded();
}

// The installed faces by PostScript name and their families, listed once: whether a name
// is installed is then a lookup, however many names a document gives. The caller holds
// cacheMutex().
struct Installed {
    QHash<QString, Face> faces;
    QSet<QString> families;
};

const Installed &installed()
{
    static const Installed listed = [] {
        Installed found;
        PatternPtr all(FcPatternCreate());
        std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
            FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, nullptr),
            &FcObjectSetDestroy);
        FontSetPtr set(listOf(all.get(), objects.get()));
        for (int i = 0; set && i < set->nfont; ++i) {
            const Face face = faceOf(set->fonts[i]);
            if (!face.postScriptName.isEmpty())
                found.faces.insert(listingKey(face.postScriptName), face); // the first listed stays
            FcChar8 *family = nullptr;
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
                found.families.insert(listingKey(QString::fromUtf8(reinterpret_cast<const char *>(family))));
        }
        return found;
    }();
    return listed;
}

// Whether fontconfig lists a face of the family. The caller holds cacheMutex().
bool listsFamily(const QString &family)
{
    return installed().families.contains(listingKey(family));
}

struct PlainMatch {
    QString family;
    bool fixedPitch = false;
};

// The face fontconfig's best match for a pattern picks. A family that is not installed
// weighs in the match only through the substitutes the configuration names for it, so
// families alike in those share one match: the configuration is applied to each, the
// names not installed (and the PostScript name made of the first) are taken out, and what
// is left is matched once. The caller holds cacheMutex().
PlainMatch substitutedMatch(FcPattern *pattern)
{
    substitute(pattern);
    FcDefaultSubstitute(pattern);
    FcChar8 *value = nullptr;
    bool stripped = false;
    for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &value) == FcResultMatch;) {
        if (listsFamily(QString::fromUtf8(reinterpret_cast<const char *>(value)))) {
            ++n;
        } else {
            FcPatternRemove(pattern, FC_FAMILY, n);
            stripped = true;
        }
    }
    if (stripped)
        FcPatternDel(pattern, FC_POSTSCRIPT_NAME);
    static QHash<QByteArray, PlainMatch> cache;
    QByteArray key;
    if (FcChar8 *unparsed = FcNameUnparse(pattern)) {
        key = QByteArray(reinterpret_cast<const char *>(unparsed));
        FcStrFree(unparsed);
        if (auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    PatternPtr match(matchOf(pattern));
    PlainMatch found;
    if (match) {
        found.family = stringOf(match.get(), FC_FAMILY);
        found.fixedPitch = intOf(match.get(), FC_SPACING, FC_PROPORTIONAL) >= FC_MONO;
    }
    if (!key.isEmpty())
        cache.insert(key, found);
    return found;
}

// The family names the configuration's rules name (tested for, or aliased), blanks and case
// aside, and what family tests look for within names. Read once from its files: a family not
// installed that no rule names is substituted as any other such family is, so that a
// document of thousands of them asks the configuration once per style, not once each.
struct NamedByRules {
    bool read = false; // the files were found: else every family is asked for by itself
    QSet<QString> names;
    QStringList contained;

    bool namesFamily(const QString &family) const
    {
        if (!read)
            return true;
        const QString key = listingKey(family);
        if (names.contains(key))
            return true;
        for (const QString &part : contained)
            if (key.contains(part))
                return true;
        return false;
    }
};

void readRules(const QString &path, NamedByRules &named)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader xml(&file);
    bool familyContains = false; // within <test name="family" compare="contains">
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("test"))
                familyContains = xml.attributes().value(QLatin1String("name")) == QLatin1String("family")
                                 && xml.attributes().value(QLatin1String("compare")).contains(QLatin1String("contains"));
            else if (xml.name() == QLatin1String("string") || xml.name() == QLatin1String("family")) {
                const QString key = listingKey(xml.readElementText(QXmlStreamReader::SkipChildElements));
                if (key.isEmpty())
                    break;
                named.names.insert(key);
                if (familyContains)
                    named.contained << key;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("test"))
                familyContains = false;
            break;
        default:
            break;
        }
    }
}

const NamedByRules &namedByRules()
{
    static const NamedByRules named = [] {
        NamedByRules found;
        if (FcStrList *files = FcConfigGetConfigFiles(config())) {
            while (FcChar8 *file = FcStrListNext(files)) {
                found.read = true;
                readRules(QFile::decodeName(reinterpret_cast<const char *>(file)), found);
            }
            FcStrListDone(files);
        }
        return found;
    }();
    return named;
}

// What a family not installed is asked for by: itself where a rule names it, else a name no
// rule knows (and no face has), which stands for all such families.
QString askedFamily(const QString &family)
{
    static const QString unnamed = QStringLiteral("Lovo Family Named By No Rule");
    return namedByRules().namesFamily(family) ? family : unnamed;
}

// The face fontconfig matches for a family name alone, once per name. The
// caller holds cacheMutex().
PlainMatch plainMatch(const QString &name)
{
    static QHash<QString, PlainMatch> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    PatternPtr pattern(FcPatternCreate());
    addString(pattern.get(), FC_FAMILY, name);
    const PlainMatch found = substitutedMatch(pattern.get());
    cache.insert(name, found);
    return found;
}

} // namespace

quint64 questionsAsked()
{
    return asked.load(std::memory_order_relaxed);
}

std::optional<Face> faceByPostScriptName(const QString &postScriptName)
{
    if (postScriptName.isEmpty())
        return std::nullopt;
    QMutexLocker lock(&cacheMutex());
    const Installed &faces = installed();
    if (auto it = faces.faces.constFind(listingKey(postScriptName)); it != faces.faces.constEnd())
        return *it;
    return std::nullopt;
}

bool familyInstalled(const QString &family)
{
    if (family.isEmpty())
        return false;
    QMutexLocker lock(&cacheMutex());
    return listsFamily(family);
}

namespace {

// The substitute for a family not installed in a style, once per name asked for. The caller
// holds cacheMutex().
QString substituteFamily(const QString &asked, bool italic, bool fixedPitch)
{
    static QHash<QString, QString> cache;
    const QString key = asked + QLatin1Char(italic ? '1' : '0') + QLatin1Char(fixedPitch ? '1' : '0');
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QString matched;
    if (!italic && !fixedPitch) {
        // The pattern below once fontconfig's defaults are in (a roman slant).
        matched = plainMatch(asked).family;
    } else {
        // The pattern the toolkit sorts its substitutes by: family, slant, and
        // the generic family of the style hint, weakly.
        PatternPtr pattern(FcPatternCreate());
        addString(pattern.get(), FC_FAMILY, asked);
        FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        if (fixedPitch) {
            FcValue generic;
            generic.type = FcTypeString;
            generic.u.s = reinterpret_cast<const FcChar8 *>("monospace");
            FcPatternAddWeak(pattern.get(), FC_FAMILY, generic, FcTrue);
        }
        matched = substitutedMatch(pattern.get()).family;
    }
    cache.insert(key, matched);
    return matched;
}

} // namespace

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
        const QString matched = substituteFamily(askedFamily(family), italic, fixedPitch);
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
    // The face matched is only trusted when it is the family itself, or where the name
    // says it is fixed pitch (an alias); a family not installed is never its own match.
    const bool namedFixed = name.contains(QLatin1String("Mono")) || name.contains(QLatin1String("Courier"))
        || name == QLatin1String("Monaco") || name == QLatin1String("Menlo");
    QMutexLocker lock(&cacheMutex());
    if (!namedFixed && !listsFamily(name))
        return false;
    const PlainMatch match = plainMatch(listsFamily(name) ? name : askedFamily(name));
    return !match.family.isEmpty() && match.fixedPitch
        && (match.family.compare(name, Qt::CaseInsensitive) == 0 || namedFixed);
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
    if (family.isEmpty() || !familyInstalled(family))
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
    asked.fetch_add(1, std::memory_order_relaxed);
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
