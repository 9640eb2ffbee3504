// What installs beside the programs, read as the desktop reads it.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QXmlStreamReader>

namespace {

// Resolves a path under the source tree's resources folder, so the test reads the files where they
// sit in the source and needs no install step.
QString resource(const char *relative)
{
    return QStringLiteral(LOVO_SOURCE_DIR "/resources/") + QLatin1String(relative);
}

} // namespace

TEST(DesktopFiles, TheIconRendersAtEverySize)
{
    // Without Qt's SVG image plugin the icon cannot be decoded at all, so the test is skipped
    // rather than failed.
    if (!QImageReader::supportedImageFormats().contains("svg"))
        GTEST_SKIP() << "Qt's SVG image plugin (libqt6svg6) is not installed";
    for (int size : {16, 48, 256}) {
        SCOPED_TRACE(size);
        // Each size gets its own reader, and setScaledSize makes the SVG render straight at that
        // size instead of resampling one large image.
        QImageReader reader(resource("icons/org.lovo.Lovo.svg"));
        reader.setScaledSize(QSize(size, size));
        // Converting to ARGB32 gives pixel() a known layout with alpha for the opaque and dark
        // counts below.
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        // Opaque enough to read and with two colours at any size: the page and its rows.
        int opaque = 0, dark = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb p = image.pixel(x, y);
                opaque += qAlpha(p) > 200;
                dark += qAlpha(p) > 200 && qGray(p) < 140;
            }
        // At 16 pixels this asks for more than 128 of the 256 pixels opaque, and more than 21 (256
        // / 12 in integer division) dark.
        EXPECT_GT(opaque, size * size / 2);
        EXPECT_GT(dark, size * size / 12);
    }
}

TEST(DesktopFiles, TheFileTypesNeedNothingTheSystemLacks)
{
    QFile file(resource("mime/lovo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList types, globs, parents;
    int magic = 0;
    while (!xml.atEnd()) {
        // Only start elements carry what is counted; text, comments and end elements are skipped.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("mime-type"))
            types << xml.attributes().value(QLatin1String("type")).toString();
        else if (xml.name() == QLatin1String("glob"))
            globs << xml.attributes().value(QLatin1String("pattern")).toString();
        else if (xml.name() == QLatin1String("sub-class-of"))
            parents << xml.attributes().value(QLatin1String("type")).toString();
        else if (xml.name() == QLatin1String("magic"))
            ++magic;
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The lists keep the file's element order, so these comparisons also fix the order of types
    // and globs.
    EXPECT_EQ(types, (QStringList{"application/x-lovo-plain-outline", "application/x-lovo-rich-outline"}))
        << "OPML keeps the system's own type";
    EXPECT_EQ(globs, (QStringList{"*.plovo", "*.rlovo"}));
    EXPECT_TRUE(parents.isEmpty()) << "no parent type the system may lack";
    EXPECT_EQ(magic, 0) << "plain and rich documents begin alike";
}
