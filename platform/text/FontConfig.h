#pragma once

#include <QList>
#include <QString>

#include <optional>

// Font queries answered by fontconfig directly, so they work without a
// running GUI (the command-line tool and the model tests).
namespace platform::fontconfig {

struct Face {
    QString postScriptName;
    QString family;
    QString style;
    bool bold = false;
    bool italic = false;
    bool fixedPitch = false;
};

// The installed face with exactly this PostScript name.
std::optional<Face> faceByPostScriptName(const QString &postScriptName);
bool familyInstalled(const QString &family);
bool familyIsFixedPitch(const QString &family);
// True when the face fontconfig picks for the name (the face of that
// PostScript name when installed, else the best match for family and style)
// has a glyph for every character of text; control characters are ignored.
bool faceCovers(const QString &postScriptName, const QString &family, bool bold, bool italic, const QString &text);
// The installed family that draws a family: itself when installed, else the
// one fontconfig substitutes for it (as the toolkit would). Families no rule of the
// configuration names are all asked for as one, once per style: a document of
// thousands of unknown families costs the configuration no question each.
QString drawingFamily(const QString &family, bool italic, bool fixedPitch);
// PostScript name of the installed face of a family and style, "" when none.
QString postScriptNameFor(const QString &family, bool bold, bool italic);
// Installed faces that cover every character of text, best first.
QList<Face> facesCovering(const QString &text);
// Matches, listings, sorts and substitutions asked of fontconfig in this process, counted for tests.
quint64 questionsAsked();

} // namespace platform::fontconfig
