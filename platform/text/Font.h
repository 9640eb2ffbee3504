#pragma once

#include <QDebug>
#include <QExplicitlySharedDataPointer>
#include <QFont>
#include <QMetaType>
#include <QSharedData>
#include <QString>
#include <QVariantMap>

#include <atomic>

namespace platform {

// A font as documents name it: a PostScript name and a point size. The name
// is kept as written even when no installed face carries it; fontconfig
// picks the face that draws it.
class Font {
public:
    enum Trait : unsigned {
        ItalicTrait = 0x1,
        BoldTrait = 0x2,
        FixedPitchTrait = 0x400,
    };

    Font() = default;
    Font(const QString &fontName, double pointSize);
    // Font made by name; nullopt-like null font when the name is empty or the size is not positive.
    static Font fontWithName(const QString &fontName, double pointSize);

    bool isNull() const { return fontName().isEmpty(); }
    const QString &fontName() const;
    double pointSize() const { return m_size; }
    Font withSize(double pointSize) const;

    // The family the name belongs to: the installed face's family when one has
    // this PostScript name, else derived from the name ("HelveticaNeue-Bold" ->
    // "Helvetica Neue"; hidden interface names keep their leading ".").
    QString familyName() const;
    // The name shown to the user: the family, followed by the style unless
    // it is the plain one ("Helvetica", "Helvetica Bold").
    QString displayName() const;
    unsigned traits() const;
    bool isBold() const { return traits() & BoldTrait; }
    bool isItalic() const { return traits() & ItalicTrait; }
    bool isFixedPitch() const { return traits() & FixedPitchTrait; }

    // True when an installed face of this name exists (by PostScript name or family).
    bool isInstalled() const;
    // True when the face that draws this font has a glyph for every character
    // of text (line breaks and other controls aside).
    bool coversString(const QString &text) const;

    // Qt font for drawing. On screen 1 point is 1 device-independent pixel;
    // pass the painter's dots per inch for other devices (72 for paper).
    QFont toQFont() const;
    QFont toQFontForDpi(double dpi) const;
    // Back from a Qt font chosen by the user (font dialog); the size is taken
    // as on screen.
    static Font fromQFont(const QFont &font);

    // What the archive stores beside name and size (flags and unknown keys),
    // kept so a read and write loses nothing.
    const QVariantMap &archiveExtras() const;
    void setArchiveExtras(const QVariantMap &extras);

    // Standard faces.
    static Font systemFontOfSize(double pointSize);
    static Font boldSystemFontOfSize(double pointSize);
    static Font userFontOfSize(double pointSize);
    static Font userFixedPitchFontOfSize(double pointSize);

    bool operator==(const Font &other) const;
    bool operator!=(const Font &other) const { return !(*this == other); }
    // Name and size; the name's part is computed once and kept with the name, which copies
    // of the font (at any size) share, so a long name costs its length once, not per run.
    size_t hash(size_t seed = 0) const;

private:
    struct Data : QSharedData {
        QString name;
        QVariantMap extras;
        mutable std::atomic<bool> hashed{false};
        mutable std::atomic<size_t> nameHash{0};
        Data() = default;
        Data(const Data &other) : QSharedData(other), name(other.name), extras(other.extras) {}
    };
    QExplicitlySharedDataPointer<Data> d;
    double m_size = 0.0;
};

inline size_t qHash(const Font &font, size_t seed = 0)
{
    return font.hash(seed);
}

// A font name's hash, wherever formats are keyed by the name; the characters hashed in this
// process are counted (what keying by font costs, which tests compare).
size_t hashFontName(const QString &name, size_t seed = 0);
quint64 fontNameCharactersHashed();

// Family name derived from a PostScript name alone, without asking fontconfig.
QString familyNameFromPostScriptName(const QString &postScriptName);

QDebug operator<<(QDebug debug, const Font &font);

} // namespace platform

Q_DECLARE_METATYPE(platform::Font)
