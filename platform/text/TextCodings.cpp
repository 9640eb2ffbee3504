/*
 * Teaches the keyed archive to write and read attributed strings, fonts, colours, paragraph
 * styles, tab stops and attribute dictionaries. registerTextCodings registers the encoders by meta
 * type, the decoders by archived class name, and the hashes the writer uses to share attribute
 * sets. Each decoder sets the keys it models into a value and keeps every other recorded key as
 * archive extras, which the matching encoder writes back unless it has written that key itself.
 * decodeOrKeep wraps the decoders other than the attributed string's: an object that cannot be
 * modelled is logged and answered as its opaque archived form. An attributed string holding more
 * than one run is written as a list of distinct dictionaries plus a varint run table that the
 * reader checks and repairs.
 */
#include "platform/text/TextCodings.h"

#include "platform/archive/ArchiveValues.h"
#include "platform/archive/ArchivedValueEquality.h"
#include "platform/text/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/Log.h"
#include "platform/text/ParagraphStyle.h"

#include <QLocale>
#include <QSet>

#include <atomic>
#include <cmath>
#include <mutex>

namespace platform::textcoding_detail {

// A dictionary written as the immutable class, as attribute dictionaries are.
struct ImmutableDictionary {
    // Written by encodeImmutableDictionary as the parallel arrays "NS.keys" and "NS.objects".
    QVariantMap map;
    bool operator==(const ImmutableDictionary &) const = default;
};

} // namespace platform::textcoding_detail

// Lets QVariant::fromValue carry the wrapper, so the encoder registered for its meta type is the
// one chosen instead of the plain map's.
Q_DECLARE_METATYPE(platform::textcoding_detail::ImmutableDictionary)

namespace platform {

using textcoding_detail::ImmutableDictionary;

namespace {

using Kind = KeyedArchiveException::Kind;

// Thrown inside a decoder when the object holds something we do not model
// well enough to write back; the object is then kept opaque.
struct Unmodelled {
    // Logged by decodeOrKeep when it falls back to the opaque object.
    QString reason;
};

// Matches the exact meta type only, with no conversion: a QVariantMap never counts as a Color.
template <class T>
bool holds(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<T>();
}

// Only a QString counts; byte arrays do not.
bool isString(const QVariant &v) { return v.typeId() == QMetaType::QString; }

// The object being decoded, kept whole (all its keys as recorded).
struct CurrentObject {
    // The opaque form decodeOrKeep returns when modelling fails; invalid when the coder is not a
    // KeyedUnarchiver.
    QVariant asVariant;
    // The same object viewed as an ArchivedObject, so its raw keys can be listed; null when the
    // cast fails.
    std::shared_ptr<ArchivedObject> object;
};

// For any other coder it answers an empty object. extrasOf then finds no extras, and a failed
// decode becomes a Corrupt exception.
CurrentObject currentObject(Coder &coder)
{
    auto *unarchiver = dynamic_cast<KeyedUnarchiver *>(&coder);
    if (!unarchiver)
        return {};
    CurrentObject current;
    current.asVariant = unarchiver->decodeCurrentObjectAsOpaque();
    current.object = std::dynamic_pointer_cast<ArchivedObject>(codingPtr(current.asVariant));
    return current;
}

// Doubles a leading "$", so "$x" becomes "$$x". For the keys modelled here, which do not start
// with "$", it returns them unchanged.
QString escaped(const QString &key)
{
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

// The recorded keys that are not among the modelled ones, by raw key.
QVariantMap extrasOf(const CurrentObject &current, const QSet<QString> &modelled)
{
    // Compares raw recorded keys with the modelled set, so a key missing from that set is kept
    // twice: once modelled, once as an extra.
    QVariantMap extras;
    if (!current.object)
        return extras;
    for (const auto &kv : current.object->values()) {
        if (!modelled.contains(kv.first))
            extras.insert(kv.first, kv.second);
    }
    return extras;
}

// Only a KeyedArchiver can write raw values, so other coders drop the extras. Keys already written
// are skipped, so a modelled value always wins over a stale extra of the same key.
void writeExtras(Coder &coder, const QVariantMap &extras, const QSet<QString> &written)
{
    auto *archiver = dynamic_cast<KeyedArchiver *>(&coder);
    if (!archiver)
        return;
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        if (!written.contains(it.key()))
            archiver->encodeRawValueForKey(it.value(), it.key());
    }
}

// Decodes with the fallback: what cannot be modelled stays an opaque object.
template <class Fn>
QVariant decodeOrKeep(Coder &coder, const char *what, Fn fn)
{
    // The opaque form is taken before fn reads any key, so it still holds the whole object when fn
    // throws halfway.
    const CurrentObject current = currentObject(coder);
    try {
        return fn(current);
    } catch (const Unmodelled &u) {
        log(QStringLiteral("An archived %1 is kept as it is: %2").arg(QLatin1String(what), u.reason));
    } catch (const KeyedArchiveException &e) {
        // Only the Corrupt kind falls back; any other archive error propagates unchanged.
        if (e.kind() != Kind::Corrupt)
            throw;
        log(QStringLiteral("An archived %1 is kept as it is: %2").arg(QLatin1String(what), e.reason()));
    }
    // Without an opaque form, as when the coder is no KeyedUnarchiver, there is nothing to keep,
    // so the failure is reported as corrupt data.
    if (!current.asVariant.isValid())
        throw KeyedArchiveException(Kind::Corrupt, QStringLiteral("an archived %1 could not be read").arg(QLatin1String(what)));
    return current.asVariant;
}

// ---------------------------------------------------------------- numbers in colour data

QString formatComponent(double v)
{
    // The shortest text that reads back to the same double: 0.5 gives "0.5" and 1.0 gives "1".
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Components {1, 0, 0.5} with alpha 1 give "1 0 0.5" and a NUL. The same components with alpha
// 0.25 give "1 0 0.5 0.25" and a NUL, because alpha is written only when it is not exactly 1.
QByteArray componentData(const QList<double> &components, double alpha)
{
    QStringList parts;
    for (double c : components)
        parts.append(formatComponent(c));
    if (alpha != 1.0)
        parts.append(formatComponent(alpha));
    QByteArray data = parts.join(QLatin1Char(' ')).toLatin1();
    data.append('\0');
    return data;
}

// "r g b[ a]" with an optional trailing NUL; alpha defaults to 1.
bool parseComponents(const QVariant &value, qsizetype count, QList<double> *components, double *alpha)
{
    QByteArray data;
    if (value.typeId() == QMetaType::QByteArray)
        data = value.toByteArray();
    else if (isString(value))
        data = value.toString().toLatin1();
    else
        return false;
    // Every trailing NUL is removed before splitting; otherwise the last number would not parse.
    while (data.endsWith('\0'))
        data.chop(1);
    // simplified() collapses runs of whitespace, so "1  0\t0.5" still splits into three parts.
    // Empty data splits into one empty part, which fails to parse.
    const QList<QByteArray> parts = data.simplified().split(' ');
    // Exactly count or count + 1 parts are accepted; the extra one is alpha.
    if (parts.size() < count || parts.size() > count + 1)
        return false;
    QList<double> numbers;
    for (const QByteArray &p : parts) {
        bool ok = false;
        const double d = p.toDouble(&ok);
        // Any part that is not a finite number rejects the whole value, and the colour is then
        // kept opaque.
        if (!ok || !std::isfinite(d))
            return false;
        numbers.append(d);
    }
    *alpha = numbers.size() > count ? numbers.takeLast() : 1.0;
    *components = numbers;
    return true;
}

// ---------------------------------------------------------------- fonts

const QString kFontName = QStringLiteral("NSName");
const QString kFontSize = QStringLiteral("NSSize");
const QString kFontFlags = QStringLiteral("NSfFlags");
// Written when a font's extras carry no flags. On reading, a recorded value equal to it is dropped
// from the extras.
constexpr int kDefaultFontFlags = 16;

QStringList encodeFont(const QVariant &value, Coder &coder)
{
    const Font font = value.value<Font>();
    // Only the name, the size and the flags are modelled; every other recorded key travels in
    // archiveExtras.
    coder.encodeObjectForKey(font.fontName(), kFontName);
    coder.encodeDoubleForKey(font.pointSize(), kFontSize);
    const QVariant flags = font.archiveExtras().value(kFontFlags);
    // A font decoded with other flags keeps them in its extras, and they are written back here
    // unchanged.
    coder.encodeIntForKey(flags.isValid() ? flags.toInt() : kDefaultFontFlags, kFontFlags);
    // Excludes the three keys just written, so extras never duplicate them.
    writeExtras(coder, font.archiveExtras(), {kFontName, kFontSize, kFontFlags});
    // The class chain recorded for the object, most specific first.
    return {QStringLiteral("NSFont"), QStringLiteral("NSObject")};
}

QVariant decodeFont(Coder &coder)
{
    return decodeOrKeep(coder, "font", [&](const CurrentObject &current) {
        const QVariant name = coder.decodeObjectForKey(kFontName);
        // Without a string name the font cannot be rebuilt, so it stays opaque.
        if (!isString(name))
            throw Unmodelled{QStringLiteral("no font name")};
        const double size = coder.decodeDoubleForKey(kFontSize);
        // A size of zero is accepted; a negative or non-finite size keeps the font opaque.
        if (!std::isfinite(size) || size < 0)
            throw Unmodelled{QStringLiteral("a font size of %1").arg(size)};
        // kFontFlags is deliberately left out of the modelled set, so its raw value lands in the
        // extras and is checked next.
        QVariantMap extras = extrasOf(current, {kFontName, kFontSize});
        const QVariant flags = extras.value(kFontFlags);
        // A plain font read and written again thus carries no extras at all, while a font whose
        // recorded flags differ from 16 keeps them.
        if (flags.isValid() && flags.toLongLong() == kDefaultFontFlags)
            extras.remove(kFontFlags);
        Font font(name.toString(), size);
        font.setArchiveExtras(extras);
        return QVariant::fromValue(font);
    });
}

// ---------------------------------------------------------------- colours

const QString kColorSpace = QStringLiteral("NSColorSpace");
const QString kRGB = QStringLiteral("NSRGB");
const QString kWhite = QStringLiteral("NSWhite");
const QString kCMYK = QStringLiteral("NSCMYK");
const QString kCatalogName = QStringLiteral("NSCatalogName");
const QString kColorName = QStringLiteral("NSColorName");
const QString kFallbackColor = QStringLiteral("NSColor");
const QString kComponents = QStringLiteral("NSComponents");

QStringList encodeColor(const QVariant &value, Coder &coder)
{
    const Color color = value.value<Color>();
    QSet<QString> written{kColorSpace};
    // A null colour is written as calibrated white.
    const Color::Space space = color.isNull() ? Color::Space::CalibratedWhite : color.colorSpace();
    // The space is written as its enum value. The decoder reads codes 1 to 6 and 10 back, and any
    // other code keeps the colour opaque.
    coder.encodeIntForKey(int(space), kColorSpace);
    switch (space) {
    case Color::Space::CalibratedRGB:
    case Color::Space::DeviceRGB:
        coder.encodeBytesForKey(componentData(color.components(), color.alphaComponent()), kRGB);
        written.insert(kRGB);
        break;
    case Color::Space::CalibratedWhite:
    case Color::Space::DeviceWhite:
        // For a null colour, componentData({0.0}, 0.0) writes "0 0" and a NUL: white 0 with alpha
        // 0.
        coder.encodeBytesForKey(color.isNull() ? componentData({0.0}, 0.0)
                                               : componentData(color.components(), color.alphaComponent()),
                                kWhite);
        written.insert(kWhite);
        break;
    case Color::Space::DeviceCMYK:
        coder.encodeBytesForKey(componentData(color.components(), color.alphaComponent()), kCMYK);
        written.insert(kCMYK);
        break;
    case Color::Space::Catalog:
        coder.encodeObjectForKey(color.catalogNameComponent(), kCatalogName);
        coder.encodeObjectForKey(color.colorNameComponent(), kColorName);
        written.insert(kCatalogName);
        written.insert(kColorName);
        // The fallback is written only when there is one, so a catalog colour without a fallback
        // has no NSColor key.
        if (!color.fallback().isNull()) {
            coder.encodeObjectForKey(QVariant::fromValue(color.fallback()), kFallbackColor);
            written.insert(kFallbackColor);
        }
        break;
    case Color::Space::Pattern:
    // These spaces write only the space code, plus whatever extras they carry.
    case Color::Space::None:
        break;
    }
    // `written` lists only the keys of the chosen space, so extras such as the keys of another
    // space, or of a pattern, are written back.
    writeExtras(coder, color.archiveExtras(), written);
    return {QStringLiteral("NSColor"), QStringLiteral("NSObject")};
}

QVariant decodeColor(Coder &coder)
{
    return decodeOrKeep(coder, "colour", [&](const CurrentObject &current) {
        // The code decides which component key is read; the others are never marked modelled and
        // so stay extras.
        const qint64 code = coder.decodeIntegerForKey(kColorSpace);
        QList<double> components;
        double alpha = 1.0;
        Color color;
        QSet<QString> modelled{kColorSpace};
        // Parses the components and marks the key modelled only on success. A missing or malformed
        // string throws Unmodelled, keeping the colour opaque.
        auto components_ = [&](const QString &key, qsizetype count) {
            if (!parseComponents(coder.decodeObjectForKey(key), count, &components, &alpha))
                throw Unmodelled{QStringLiteral("colour components that do not parse")};
            modelled.insert(key);
        };
        switch (code) {
        case 1:
        case 2:
            components_(kRGB, 3);
            // Relies on codes 1 to 4 being the values of the matching Color::Space members.
            color = Color::colorWithComponents(Color::Space(code), components, alpha);
            break;
        case 3:
        case 4:
            components_(kWhite, 1);
            color = Color::colorWithComponents(Color::Space(code), components, alpha);
            break;
        case 5:
            components_(kCMYK, 4);
            color = Color::colorWithComponents(Color::Space::DeviceCMYK, components, alpha);
            break;
        case 6: {
            const QVariant catalog = coder.decodeObjectForKey(kCatalogName);
            const QVariant name = coder.decodeObjectForKey(kColorName);
            if (!isString(catalog) || !isString(name))
                throw Unmodelled{QStringLiteral("a catalog colour without names")};
            modelled.insert(kCatalogName);
            modelled.insert(kColorName);
            Color fallback;
            const QVariant f = coder.decodeObjectForKey(kFallbackColor);
            // A fallback that did not decode to a Color is not marked modelled, so its raw value
            // stays in the extras and is written back.
            if (holds<Color>(f)) {
                fallback = f.value<Color>();
                modelled.insert(kFallbackColor);
            }
            color = Color::colorWithCatalogName(catalog.toString(), name.toString(), fallback);
            break;
        }
        case 10:
            // A pattern keeps no components here; its pattern data survives only as extras.
            color = Color::colorWithComponents(Color::Space::Pattern, {}, 1.0);
            break;
        default:
            // Any other space code keeps the whole colour opaque.
            throw Unmodelled{QStringLiteral("colour space %1").arg(code)};
        }
        // Computed after the switch, so it excludes exactly the keys each case consumed.
        color.setArchiveExtras(extrasOf(current, modelled));
        return QVariant::fromValue(color);
    });
}

// ---------------------------------------------------------------- tab stops and paragraph styles

const QString kTabLocation = QStringLiteral("NSLocation");
const QString kTabAlignment = QStringLiteral("NSTextAlignment");
const QString kTabOptions = QStringLiteral("NSTabOptions");
const QString kTabType = QStringLiteral("NSType");

// Left alignment and empty options are omitted from the output; the options are wrapped so they
// are written as an immutable dictionary.
QStringList encodeTextTab(const QVariant &value, Coder &coder)
{
    const TextTab tab = value.value<TextTab>();
    coder.encodeDoubleForKey(tab.location, kTabLocation);
    QSet<QString> written{kTabLocation};
    if (tab.alignment != TextAlignment::Left) {
        coder.encodeIntForKey(int(tab.alignment), kTabAlignment);
        written.insert(kTabAlignment);
    }
    if (!tab.options.isEmpty()) {
        coder.encodeObjectForKey(QVariant::fromValue(ImmutableDictionary{tab.options}), kTabOptions);
        written.insert(kTabOptions);
    }
    writeExtras(coder, tab.archiveExtras, written);
    return {QStringLiteral("NSTextTab"), QStringLiteral("NSObject")};
}

// Codes 0 to 4 map directly onto TextAlignment; any other code makes the enclosing object opaque.
TextAlignment alignmentFromCode(qint64 code)
{
    if (code < 0 || code > 4)
        throw Unmodelled{QStringLiteral("alignment %1").arg(code)};
    return TextAlignment(code);
}

QVariant decodeTextTab(Coder &coder)
{
    return decodeOrKeep(coder, "tab stop", [&](const CurrentObject &current) {
        TextTab tab;
        tab.location = coder.decodeDoubleForKey(kTabLocation);
        // A location that is not finite keeps the tab opaque.
        if (!std::isfinite(tab.location))
            throw Unmodelled{QStringLiteral("a tab location that is no number")};
        QSet<QString> modelled{kTabLocation};
        // When both keys are present, the alignment key wins and the type is ignored.
        if (coder.containsValueForKey(kTabAlignment)) {
            tab.alignment = alignmentFromCode(coder.decodeIntegerForKey(kTabAlignment));
            modelled.insert(kTabAlignment);
        } else if (coder.containsValueForKey(kTabType)) {
            // Older archives: a tab type (left, right, centre, decimal); kept for writing back.
            const qint64 type = coder.decodeIntegerForKey(kTabType);
            // Type 1 reads as Right and 2 as Center; every other type, decimal included, reads as
            // Left. kTabType is not marked modelled, so it is written back from the extras.
            tab.alignment = type == 1 ? TextAlignment::Right : type == 2 ? TextAlignment::Center : TextAlignment::Left;
        }
        if (coder.containsValueForKey(kTabOptions)) {
            const QVariant options = coder.decodeObjectForKey(kTabOptions);
            // A nil value is accepted and gives empty options; any value that is not a dictionary
            // keeps the tab opaque.
            if (options.isValid() && options.typeId() != QMetaType::QVariantMap)
                throw Unmodelled{QStringLiteral("tab options that are no dictionary")};
            tab.options = options.toMap();
            modelled.insert(kTabOptions);
        }
        tab.archiveExtras = extrasOf(current, modelled);
        return QVariant::fromValue(tab);
    });
}

// Pairs an archive key with the ParagraphStyle field it holds, through a pointer to member.
struct RealKey {
    const char *key;
    double ParagraphStyle::*field;
};
// encodeParagraphStyle and decodeParagraphStyle both walk this table, so a field added here is
// written and read alike. paragraphStyleHash lists its fields on its own.
const RealKey kRealKeys[] = {
    {"NSFirstLineHeadIndent", &ParagraphStyle::firstLineHeadIndent},
    {"NSHeadIndent", &ParagraphStyle::headIndent},
    {"NSTailIndent", &ParagraphStyle::tailIndent},
    {"NSDefaultTabInterval", &ParagraphStyle::defaultTabInterval},
    {"NSLineSpacing", &ParagraphStyle::lineSpacing},
    {"NSParagraphSpacing", &ParagraphStyle::paragraphSpacing},
    {"NSParagraphSpacingBefore", &ParagraphStyle::paragraphSpacingBefore},
    {"NSMinLineHeight", &ParagraphStyle::minimumLineHeight},
    {"NSMaxLineHeight", &ParagraphStyle::maximumLineHeight},
    {"NSLineHeightMultiple", &ParagraphStyle::lineHeightMultiple},
    {"NSHyphenationFactor", &ParagraphStyle::hyphenationFactor},
    {"NSTighteningFactorForTruncation", &ParagraphStyle::tighteningFactorForTruncation},
};
const QString kAlignment = QStringLiteral("NSAlignment");
const QString kTabStops = QStringLiteral("NSTabStops");
const QString kLineBreakMode = QStringLiteral("NSLineBreakMode");
const QString kWritingDirection = QStringLiteral("NSWritingDirection");
const QString kTextBlocks = QStringLiteral("NSTextBlocks");
const QString kTextLists = QStringLiteral("NSTextLists");
const QString kHeaderLevel = QStringLiteral("NSHeaderLevel");

// Writes only the fields that differ from the default paragraph style, so an unchanged style
// produces no keys but its extras.
QStringList encodeParagraphStyle(const QVariant &value, Coder &coder)
{
    const ParagraphStyle style = value.value<ParagraphStyle>();
    const ParagraphStyle &base = ParagraphStyle::defaultParagraphStyle();
    QSet<QString> written;
    auto mark = [&](const QString &key) { written.insert(key); };
    if (style.alignment != base.alignment) {
        coder.encodeIntForKey(int(style.alignment), kAlignment);
        mark(kAlignment);
    }
    if (style.tabStops != base.tabStops) {
        QVariantList tabs;
        for (const auto &tab : style.tabStops)
            tabs.append(QVariant::fromValue(tab));
        // An explicit "no tab stops" is nil; a missing key means the default stops.
        coder.encodeObjectForKey(tabs.isEmpty() ? QVariant() : QVariant(tabs), kTabStops);
        mark(kTabStops);
    }
    for (const auto &real : kRealKeys) {
        // Compares with !=, so a field differing from the default only in the sign of zero is
        // still written.
        if (style.*real.field != base.*real.field) {
            coder.encodeDoubleForKey(style.*real.field, QLatin1String(real.key));
            mark(QLatin1String(real.key));
        }
    }
    if (style.headerLevel != base.headerLevel) {
        coder.encodeIntegerForKey(qint64(style.headerLevel), kHeaderLevel);
        mark(kHeaderLevel);
    }
    if (style.lineBreakMode != base.lineBreakMode) {
        coder.encodeIntForKey(int(style.lineBreakMode), kLineBreakMode);
        mark(kLineBreakMode);
    }
    if (style.baseWritingDirection != base.baseWritingDirection) {
        // Stored shifted by one; the decoder reads a stored n back as WritingDirection(n - 1).
        coder.encodeIntForKey(int(style.baseWritingDirection) + 1, kWritingDirection);
        mark(kWritingDirection);
    }
    // Text blocks and lists are written whenever present, not compared with the default.
    if (!style.textBlocks.isEmpty()) {
        coder.encodeObjectForKey(style.textBlocks, kTextBlocks);
        mark(kTextBlocks);
    }
    if (!style.textLists.isEmpty()) {
        coder.encodeObjectForKey(style.textLists, kTextLists);
        mark(kTextLists);
    }
    writeExtras(coder, style.archiveExtras, written);
    // The mutable class name comes first, and the decoder is registered under both names.
    return {QStringLiteral("NSMutableParagraphStyle"), QStringLiteral("NSParagraphStyle"), QStringLiteral("NSObject")};
}

QVariant decodeParagraphStyle(Coder &coder)
{
    return decodeOrKeep(coder, "paragraph style", [&](const CurrentObject &current) {
        ParagraphStyle style;
        QSet<QString> modelled;
        // Marks a key modelled as soon as it is present, before its value is checked. A value that
        // then fails to model throws, and the style stays opaque.
        auto has = [&](const QString &key) {
            if (!coder.containsValueForKey(key))
                return false;
            modelled.insert(escaped(key));
            return true;
        };
        if (has(kAlignment))
            style.alignment = alignmentFromCode(coder.decodeIntegerForKey(kAlignment));
        if (has(kTabStops)) {
            // A present key with a nil value gives no tab stops at all, matching the explicit nil
            // the encoder writes for an empty list.
            style.tabStops.clear();
            const QVariant tabs = coder.decodeObjectForKey(kTabStops);
            if (tabs.isValid() && tabs.typeId() != QMetaType::QVariantList)
                throw Unmodelled{QStringLiteral("tab stops that are no array")};
            for (const QVariant &tab : tabs.toList()) {
                // A tab that could not be modelled arrives as an opaque object, not a TextTab, so
                // one such tab keeps the whole style opaque.
                if (!holds<TextTab>(tab))
                    throw Unmodelled{QStringLiteral("a tab stop of another class")};
                style.tabStops.append(tab.value<TextTab>());
            }
        }
        for (const auto &real : kRealKeys) {
            const QString key = QLatin1String(real.key);
            if (has(key)) {
                const double v = coder.decodeDoubleForKey(key);
                if (!std::isfinite(v))
                    throw Unmodelled{QStringLiteral("%1 is no number").arg(key)};
                style.*real.field = v;
            }
        }
        if (has(kHeaderLevel))
            style.headerLevel = double(coder.decodeIntegerForKey(kHeaderLevel));
        if (has(kLineBreakMode)) {
            const qint64 mode = coder.decodeIntegerForKey(kLineBreakMode);
            // Line break modes 0 to 5 are modelled; any other mode keeps the style opaque.
            if (mode < 0 || mode > 5)
                throw Unmodelled{QStringLiteral("line break mode %1").arg(mode)};
            style.lineBreakMode = LineBreakMode(mode);
        }
        if (has(kWritingDirection)) {
            const qint64 direction = coder.decodeIntegerForKey(kWritingDirection);
            // Stored values 0 to 2 read back as WritingDirection(-1) to WritingDirection(1).
            if (direction < 0 || direction > 2)
                throw Unmodelled{QStringLiteral("writing direction %1").arg(direction)};
            style.baseWritingDirection = WritingDirection(direction - 1);
        }
        // Walks both list keys with one body through pointers to members; a nil value gives an
        // empty list.
        for (const auto &[key, field] : {std::pair{kTextBlocks, &ParagraphStyle::textBlocks},
                                         std::pair{kTextLists, &ParagraphStyle::textLists}}) {
            if (!has(key))
                continue;
            const QVariant list = coder.decodeObjectForKey(key);
            if (list.isValid() && list.typeId() != QMetaType::QVariantList)
                throw Unmodelled{QStringLiteral("%1 is no array").arg(key)};
            style.*field = list.toList();
        }
        // Keys are compared in their escaped form here, through has().
        style.archiveExtras = extrasOf(current, modelled);
        return QVariant::fromValue(style);
    });
}

// ---------------------------------------------------------------- attribute dictionaries

QStringList encodeImmutableDictionary(const QVariant &value, Coder &coder)
{
    // QVariantMap iterates in key order, and both arrays are filled in that same order, so element
    // i of "NS.objects" belongs to element i of "NS.keys".
    const QVariantMap map = value.value<ImmutableDictionary>().map;
    QVariantList keys, objects;
    keys.reserve(map.size());
    objects.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        keys.append(it.key());
        objects.append(it.value());
    }
    coder.encodeArrayOfObjectsForKey(keys, QStringLiteral("NS.keys"));
    coder.encodeArrayOfObjectsForKey(objects, QStringLiteral("NS.objects"));
    return {QStringLiteral("NSDictionary"), QStringLiteral("NSObject")};
}

// ---------------------------------------------------------------- attributed strings

const QString kString = QStringLiteral("NSString");
const QString kAttributes = QStringLiteral("NSAttributes");
const QString kAttributeInfo = QStringLiteral("NSAttributeInfo");

// Counts the comparisons of attribute sets made by indexAttributeSets across every call; read
// through attributeSetsCompared.
std::atomic<quint64> s_attributeSetsCompared{0};
// An alternative search set through setAttributeSetSearch; while it is null, indexAttributeSets is
// used.
std::atomic<AttributeSetSearch> s_attributeSetSearch{nullptr};

// Seven bits per byte, low bits first, with the high bit set on every byte but the last: 300 gives
// 0xAC 0x02.
void appendVarint(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.append(char(value));
}

// Reads one number; false at the end of the data or when it does not end.
bool readVarint(const QByteArray &data, qsizetype &pos, quint64 *value)
{
    // pos advances past every byte read, even when the number never ends.
    quint64 result = 0;
    for (int shift = 0; pos < data.size(); shift += 7) {
        const quint8 byte = quint8(data[pos++]);
        if (shift < 64)
            result |= quint64(byte & 0x7F) << shift;
        else if ((byte & 0x7F) != 0)
            result = ~quint64(0); // saturate: the run is clipped to the string anyway
        if (!(byte & 0x80)) {
            *value = result;
            return true;
        }
    }
    return false;
}

// Each run's index among the distinct attribute sets, the sets kept in the order first met.
// A set is looked for among those of its hash only, and compared with each of them in that
// order, so the first equal set met is found, as a search of all of them would find it.
QList<qsizetype> indexAttributeSets(const QList<AttributedString::Run> &runs, QList<QVariantMap> *sets)
{
    // The first and the last set index sharing one hash; the sets in between are linked through
    // next.
    struct Chain {
        qsizetype first, last;
    };
    QHash<size_t, Chain> byHash;
    QList<qsizetype> next; // the next set of the same hash, by set
    QList<qsizetype> indexes;
    indexes.reserve(runs.size());
    quint64 compared = 0;
    // Runs A, B, A give the sets [A, B] and the indexes [0, 1, 0].
    for (const auto &run : runs) {
        const size_t hash = archivedMapHash(run.attributes);
        Chain *chain = nullptr;
        if (auto it = byHash.find(hash); it != byHash.end())
            chain = &*it;
        qsizetype index = -1;
        // Walks only the chain of this run's hash, in first-met order, and stops at the first
        // equal set.
        for (qsizetype i = chain ? chain->first : -1; i >= 0; i = next[i]) {
            ++compared;
            // Equal hashes do not prove equality, so every candidate is still compared in full.
            if (archivedMapsEqual(sets->at(i), run.attributes)) {
                index = i;
                break;
            }
        }
        // A new set goes to the end of both the list and its chain, keeping the order that a
        // linear search over all the sets would meet.
        if (index < 0) {
            index = sets->size();
            sets->append(run.attributes);
            next.append(-1);
            if (chain) {
                next[chain->last] = index;
                chain->last = index;
            } else {
                byHash.insert(hash, Chain{index, index});
            }
        }
        indexes.append(index);
    }
    // Added once per call rather than once per comparison, so the atomic is touched only once.
    s_attributeSetsCompared.fetch_add(compared, std::memory_order_relaxed);
    return indexes;
}

QStringList encodeAttributedString(const QVariant &value, Coder &coder)
{
    const AttributedString string = value.value<AttributedString>();
    coder.encodeObjectForKey(string.string(), kString);
    const auto runs = string.runs();
    // A string with no runs is written with its text alone, and it reads back without attributes.
    if (!runs.isEmpty()) {
        if (runs.size() == 1) {
            // A single run is written as one dictionary without NSAttributeInfo, which the decoder
            // reads as one run over the whole string.
            coder.encodeObjectForKey(QVariant::fromValue(ImmutableDictionary{runs.first().attributes}), kAttributes);
        } else {
            QList<QVariantMap> unique;
            const AttributeSetSearch search = s_attributeSetSearch.load();
            const QList<qsizetype> indexes = search ? search(runs, &unique) : indexAttributeSets(runs, &unique);
            QByteArray info;
            for (qsizetype r = 0; r < runs.size(); ++r) {
                // Each run becomes its length and then its set index, both as varints. Runs of
                // lengths 3 and 2 using sets 0 and 1 give the bytes 03 00 02 01.
                appendVarint(info, quint64(runs[r].range.length));
                appendVarint(info, quint64(indexes.value(r)));
            }
            QVariantList dictionaries;
            for (const auto &attributes : unique)
                dictionaries.append(QVariant::fromValue(ImmutableDictionary{attributes}));
            coder.encodeObjectForKey(dictionaries, kAttributes);
            // Wrapped as MutableData so that it is written as data rather than as a plain byte
            // value.
            coder.encodeObjectForKey(QVariant::fromValue(MutableData{info}), kAttributeInfo);
        }
    }
    return {QStringLiteral("NSAttributedString"), QStringLiteral("NSObject")};
}

// Nil gives empty attributes without damage; any other value that is not a dictionary gives empty
// attributes and sets *damaged.
AttributedString::Attributes attributesFrom(const QVariant &v, bool *damaged)
{
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    if (v.isValid())
        *damaged = true;
    return {};
}

// Not wrapped in decodeOrKeep: damaged run information is repaired and logged so the text
// survives, and only a value that is not a string is fatal.
QVariant decodeAttributedString(Coder &coder)
{
    const QVariant stringValue = coder.decodeObjectForKey(kString);
    // A missing string is accepted and reads as empty; any other type throws Corrupt.
    if (stringValue.isValid() && !isString(stringValue))
        throw KeyedArchiveException(Kind::Corrupt, QStringLiteral("an attributed string holds no string"));
    const QString string = stringValue.toString();
    // Without text there is nothing to attribute, so any attributes are ignored.
    if (string.isEmpty() || !coder.containsValueForKey(kAttributes))
        return QVariant::fromValue(AttributedString(string));

    bool damaged = false;
    const QVariant attributes = coder.decodeObjectForKey(kAttributes);
    if (!coder.containsValueForKey(kAttributeInfo)) {
        // One run over the whole string.
        const QVariant only = attributes.typeId() == QMetaType::QVariantList && attributes.toList().size() == 1
            ? attributes.toList().first()
            : attributes;
        const auto result = AttributedString(string, attributesFrom(only, &damaged));
        if (damaged)
            log(QStringLiteral("An archived attributed string has attributes that are no dictionary; they are dropped"));
        return QVariant::fromValue(result);
    }

    QVariantList dictionaries;
    // With run information present, a lone dictionary is read as a list of one.
    if (attributes.typeId() == QMetaType::QVariantList)
        dictionaries = attributes.toList();
    else if (attributes.typeId() == QMetaType::QVariantMap)
        dictionaries = {attributes};
    else
        damaged = true;
    const QVariant infoValue = coder.decodeObjectForKey(kAttributeInfo);
    QByteArray info;
    if (infoValue.typeId() == QMetaType::QByteArray)
        info = infoValue.toByteArray();
    else
        damaged = true;

    QList<QPair<qsizetype, AttributedString::Attributes>> runs;
    qsizetype covered = 0;
    qsizetype pos = 0;
    const qsizetype length = string.size();
    // Stops when the string is covered or when the info data runs out.
    while (covered < length) {
        quint64 runLength = 0, index = 0;
        if (!readVarint(info, pos, &runLength) || !readVarint(info, pos, &index))
            break;
        // A run reaching past the end of the string is cut at the end and marked damaged.
        const qsizetype clipped = qsizetype(std::min<quint64>(runLength, quint64(length - covered)));
        if (clipped != qsizetype(runLength))
            damaged = true;
        AttributedString::Attributes a;
        // An index outside the dictionary list gives empty attributes rather than failing.
        if (index < quint64(dictionaries.size()))
            a = attributesFrom(dictionaries[qsizetype(index)], &damaged);
        else
            damaged = true;
        // Zero-length runs are dropped; their index has still been read.
        if (clipped > 0)
            runs.append({clipped, a});
        covered += clipped;
    }
    if (covered < length) {
        damaged = true;
        // Uncovered text takes the last run's attributes. For a string of length 5 with info 03
        // 00, the first run covers 3 characters and the remaining 2 take set 0.
        runs.append({length - covered, runs.isEmpty() ? AttributedString::Attributes() : runs.last().second});
    } else if (pos < info.size()) {
        // Leftover bytes are only logged; the runs already read are kept.
        damaged = true; // runs beyond the end of the string
    }
    if (damaged)
        log(QStringLiteral("An archived attributed string has damaged run information; its text is kept"));
    return QVariant::fromValue(AttributedString::fromRuns(string, runs));
}

// ---------------------------------------------------------------- hashes agreeing with operator==

size_t realHash(double d)
{
    // -0.0 equals 0.0 as a double, so both are hashed as 0.0 to give equal values equal hashes.
    return ::qHash(d == 0 ? 0.0 : d); // -0 equals 0
}

// Hashes only the name and the point size. Fonts that differ elsewhere share a hash and are told
// apart by the full comparison in indexAttributeSets.
size_t fontHash(const QVariant &v)
{
    // Reads the payload directly; this is registered only for the Font meta type, so v holds a
    // Font.
    const Font &font = *static_cast<const Font *>(v.constData());
    return archivedHashMix(archivedTextHash(font.fontName()), realHash(font.pointSize()));
}

size_t colorHash(const QVariant &v)
{
    const Color &color = *static_cast<const Color *>(v.constData());
    // The catalog and colour names are mixed in for every space, so catalog colours with different
    // names land on different hashes.
    size_t h = archivedHashMix(size_t(color.colorSpace()), realHash(color.alphaComponent()));
    for (const double component : color.components())
        h = archivedHashMix(h, realHash(component));
    h = archivedHashMix(h, archivedTextHash(color.catalogNameComponent()));
    return archivedHashMix(h, archivedTextHash(color.colorNameComponent()));
}

// Options and extras are not hashed; equal alignment and location are enough to share a chain.
size_t tabHash(const TextTab &tab)
{
    return archivedHashMix(size_t(tab.alignment), realHash(tab.location));
}

size_t textTabHash(const QVariant &v)
{
    return tabHash(*static_cast<const TextTab *>(v.constData()));
}

size_t paragraphStyleHash(const QVariant &v)
{
    const ParagraphStyle &style = *static_cast<const ParagraphStyle *>(v.constData());
    // Text blocks, text lists and extras are not hashed; sets that differ only there are separated
    // by the full comparison.
    size_t h = archivedHashMix(size_t(style.alignment), size_t(style.lineBreakMode));
    h = archivedHashMix(h, size_t(style.baseWritingDirection));
    for (const double field :
         {style.firstLineHeadIndent, style.headIndent, style.tailIndent, style.defaultTabInterval, style.lineSpacing,
          style.paragraphSpacing, style.paragraphSpacingBefore, style.minimumLineHeight, style.maximumLineHeight,
          style.lineHeightMultiple, style.hyphenationFactor, style.tighteningFactorForTruncation, style.headerLevel})
        h = archivedHashMix(h, realHash(field));
    for (const TextTab &tab : style.tabStops)
        h = archivedHashMix(h, tabHash(tab));
    return h;
}

} // namespace

// Relaxed loads suffice because this is a running count, with no other data to synchronise.
quint64 attributeSetsCompared()
{
    return s_attributeSetsCompared.load(std::memory_order_relaxed);
}

// Passing nullptr restores the built-in search.
void setAttributeSetSearch(AttributeSetSearch search)
{
    s_attributeSetSearch.store(search);
}

void registerTextCodings()
{
    // call_once makes repeated or concurrent calls register everything exactly once; archiving
    // these types depends on this having run.
    static std::once_flag once;
    std::call_once(once, [] {
        CodingRegistry::registerValueEncoder(QMetaType::fromType<AttributedString>(), encodeAttributedString);
        CodingRegistry::registerValueEncoder(QMetaType::fromType<Font>(), encodeFont);
        CodingRegistry::registerValueEncoder(QMetaType::fromType<Color>(), encodeColor);
        CodingRegistry::registerValueEncoder(QMetaType::fromType<ParagraphStyle>(), encodeParagraphStyle);
        CodingRegistry::registerValueEncoder(QMetaType::fromType<TextTab>(), encodeTextTab);
        CodingRegistry::registerValueEncoder(QMetaType::fromType<ImmutableDictionary>(), encodeImmutableDictionary);
        CodingRegistry::registerValueDecoder(QStringLiteral("NSAttributedString"), decodeAttributedString);
        CodingRegistry::registerValueDecoder(QStringLiteral("NSMutableAttributedString"), decodeAttributedString);
        CodingRegistry::registerValueDecoder(QStringLiteral("NSFont"), decodeFont);
        CodingRegistry::registerValueDecoder(QStringLiteral("NSColor"), decodeColor);
        CodingRegistry::registerValueDecoder(QStringLiteral("NSParagraphStyle"), decodeParagraphStyle);
        CodingRegistry::registerValueDecoder(QStringLiteral("NSMutableParagraphStyle"), decodeParagraphStyle);
        CodingRegistry::registerValueDecoder(QStringLiteral("NSTextTab"), decodeTextTab);
        // The writer finds a run's attribute set among those met by hash.
        registerArchivedValueHash(QMetaType::fromType<Font>(), fontHash);
        registerArchivedValueHash(QMetaType::fromType<Color>(), colorHash);
        registerArchivedValueHash(QMetaType::fromType<ParagraphStyle>(), paragraphStyleHash);
        registerArchivedValueHash(QMetaType::fromType<TextTab>(), textTabHash);
    });
}

// The archived class names reading and writing text may meet: the classes modelled above, the
// basic container and value classes, and attribute value classes kept as they are.
QStringList textArchiveClasses()
{
    return {
        QStringLiteral("NSAttributedString"), QStringLiteral("NSMutableAttributedString"),
        QStringLiteral("NSFont"), QStringLiteral("NSColor"), QStringLiteral("NSColorSpace"),
        QStringLiteral("NSParagraphStyle"), QStringLiteral("NSMutableParagraphStyle"), QStringLiteral("NSTextTab"),
        QStringLiteral("NSString"), QStringLiteral("NSMutableString"), QStringLiteral("NSArray"),
        QStringLiteral("NSMutableArray"), QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary"),
        QStringLiteral("NSData"), QStringLiteral("NSMutableData"), QStringLiteral("NSURL"),
        QStringLiteral("NSNumber"), QStringLiteral("NSValue"), QStringLiteral("NSNull"),
        // Attribute values kept as they are.
        QStringLiteral("NSShadow"), QStringLiteral("NSTextAttachment"), QStringLiteral("NSFileWrapper"),
        QStringLiteral("NSTextBlock"), QStringLiteral("NSTextTable"), QStringLiteral("NSTextTableBlock"),
        QStringLiteral("NSTextList"), QStringLiteral("NSImage"), QStringLiteral("NSCursor"),
        QStringLiteral("NSGlyphInfo"), QStringLiteral("NSTextAlternatives"), QStringLiteral("NSSet"),
        QStringLiteral("NSMutableSet"), QStringLiteral("NSDate"),
    };
}

} // namespace platform
