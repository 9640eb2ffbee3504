#include "platform/text/TextLayoutEngine.h"

#include "platform/core/WorkProgress.h"
#include "platform/graphics/Color.h"
#include "platform/print/ThriftyPaintDevice.h"
#include "platform/text/AttributedStringQt.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/StyleFallback.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <future>

namespace platform::textlayout {

namespace {

// Wider than any line: QTextLayout keeps widths in 26.6 fixed point.
constexpr double kUnboundedWidth = 1.0e7;
// Characters up to which a paragraph's layout keeps its shaped glyphs.
constexpr qsizetype ParagraphGlyphsKeptUpTo = 4096;

std::atomic<qint64> s_formatRangesLookedAt{0};
std::function<void()> s_afterPiece;

template <class T>
const T *variantPointer(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<T>() ? static_cast<const T *>(v.constData()) : nullptr;
}

struct FontKey {
    QString name;
    double size;
    bool operator==(const FontKey &o) const { return size == o.size && name == o.name; }
};
size_t qHash(const FontKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.size);
}

QColor colorOf(const QVariant &v, const QColor &fallback)
{
    if (const Color *c = variantPointer<Color>(v))
        return c->toQColor();
    return fallback;
}

// Attributes that change only how glyphs are painted, not where.
bool isPaintOnlyAttribute(const QString &name)
{
    return name == ForegroundColorAttributeName || name == BackgroundColorAttributeName
        || name == UnderlineStyleAttributeName || name == UnderlineColorAttributeName
        || name == StrikethroughStyleAttributeName || name == StrikethroughColorAttributeName
        || name == LinkAttributeName || name == ToolTipAttributeName || name == OriginalFontAttributeName;
}

bool styleKeepsFontMetrics(const ParagraphStyle &s)
{
    return s.firstLineHeadIndent == 0 && s.headIndent == 0 && s.tailIndent == 0 && s.lineSpacing == 0
        && s.paragraphSpacing == 0 && s.paragraphSpacingBefore == 0 && s.minimumLineHeight == 0
        && s.maximumLineHeight == 0 && s.lineHeightMultiple == 0;
}

// A run whose look a QFont and a pen carry alone, so its paragraph needs no formats.
bool runNeedsFormats(const AttributedString::Attributes &attributes)
{
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        const QString &name = it.key();
        if (name == FontAttributeName || name == ForegroundColorAttributeName || name == ParagraphStyleAttributeName
            || name == LinkAttributeName || name == ToolTipAttributeName || name == OriginalFontAttributeName
            || name == BackgroundColorAttributeName)
            continue;
        if (name == UnderlineStyleAttributeName && (it.value().toInt() & 0xFF00) == 0)
            continue;
        if (name == StrikethroughStyleAttributeName)
            continue;
        if ((name == KernAttributeName || name == SuperscriptAttributeName || name == BaselineOffsetAttributeName)
            && it.value().toDouble() == 0.0)
            continue;
        return true;
    }
    return false;
}

QFont plainRunFont(const AttributedString::Attributes &attributes, const FontInfo &info)
{
    QFont font = info.qfont();
    const QVariant underline = attributes.value(UnderlineStyleAttributeName);
    if (underline.isValid() && (underline.toInt() & 0xFF) != 0)
        font.setUnderline(true);
    const QVariant strike = attributes.value(StrikethroughStyleAttributeName);
    if (strike.isValid() && (strike.toInt() & 0xFF) != 0)
        font.setStrikeOut(true);
    return font;
}

QTextCharFormat charFormat(const AttributedString::Attributes &attributes)
{
    const FontInfo &info = fontInfoForAttributes(attributes);
    QTextCharFormat format;
    format.setFont(info.qfont(), QTextCharFormat::FontPropertiesAll);
    format.setForeground(colorOf(attributes.value(ForegroundColorAttributeName), Qt::black));
    const QVariant underline = attributes.value(UnderlineStyleAttributeName);
    if (underline.isValid())
        format.setUnderlineStyle(qt::underlineStyleFor(underline.toInt()));
    const QVariant underlineColor = attributes.value(UnderlineColorAttributeName);
    if (variantPointer<Color>(underlineColor))
        format.setUnderlineColor(colorOf(underlineColor, Qt::black));
    const QVariant strike = attributes.value(StrikethroughStyleAttributeName);
    if (strike.isValid())
        format.setFontStrikeOut((strike.toInt() & 0xFF) != 0);
    const int superscript = attributes.value(SuperscriptAttributeName).toInt();
    if (superscript != 0)
        format.setVerticalAlignment(superscript > 0 ? QTextCharFormat::AlignSuperScript
                                                    : QTextCharFormat::AlignSubScript);
    const double kern = attributes.value(KernAttributeName).toDouble();
    if (kern != 0.0 && std::isfinite(kern)) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(kern);
    }
    return format;
}

// Faces whose glyphs are pictures (colour bitmaps, layered colour outlines):
// a PDF cannot carry them as a font.
bool isColourFont(const QRawFont &font)
{
    static QHash<QString, bool> known;
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    bool colour = false;
    for (const char *table : {"CBDT", "sbix", "COLR", "SVG "})
        colour = colour || !font.fontTable(table).isEmpty();
    known.insert(key, colour);
    return colour;
}

// The PDF engine drops glyphs it cannot embed: colour emoji and flags go in
// as pictures of the glyphs, drawn where the glyphs stand.
void drawColourGlyphsAsPictures(QPainter &painter, const QTextLine &line, QPointF origin)
{
    const QList<QGlyphRun> runs = line.glyphRuns();
    for (const QGlyphRun &run : runs) {
        const QRawFont font = run.rawFont();
        if (!font.isValid() || run.glyphIndexes().isEmpty() || !isColourFont(font))
            continue;
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = font.advancesForGlyphIndexes(run.glyphIndexes());
        QRectF box;
        for (qsizetype i = 0; i < positions.size() && i < advances.size(); ++i)
            box |= QRectF(positions[i].x(), positions[i].y() - font.ascent(), advances[i].x(),
                          font.ascent() + font.descent());
        if (box.isEmpty())
            continue;
        // Four pixels a point at the painter's scale: sharp on paper.
        const QTransform transform = painter.worldTransform();
        const double scale = 4.0 * std::max(1.0, std::sqrt(std::abs(transform.determinant())));
        const QSize pixels(std::max(1, int(std::ceil(box.width() * scale))),
                           std::max(1, int(std::ceil(box.height() * scale))));
        if (qint64(pixels.width()) * pixels.height() > 64ll << 20)
            continue;
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter glyphs(&picture);
            glyphs.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            glyphs.scale(scale, scale);
            glyphs.translate(-box.topLeft());
            glyphs.drawGlyphRun(QPointF(0, 0), run);
        }
        painter.drawImage(box.translated(origin), picture);
    }
}

const ParagraphStyle &paragraphStyleOf(const AttributedString::Attributes &attributes)
{
    if (const ParagraphStyle *s = variantPointer<ParagraphStyle>(attributes.value(ParagraphStyleAttributeName)))
        return *s;
    return ParagraphStyle::defaultParagraphStyle();
}

QList<QTextOption::Tab> qtTabs(const ParagraphStyle &style)
{
    QList<QTextOption::Tab> tabs;
    for (const TextTab &t : style.tabStops) {
        QTextOption::TabType type = QTextOption::LeftTab;
        if (t.alignment == TextAlignment::Right)
            type = QTextOption::RightTab;
        else if (t.alignment == TextAlignment::Center)
            type = QTextOption::CenterTab;
        tabs.append(QTextOption::Tab(t.location, type));
    }
    return tabs;
}

// The area of the painter's device that drawing can reach, in its logical coordinates.
std::optional<QRectF> visibleRect(QPainter &painter)
{
    std::optional<QRectF> rect;
    auto meet = [&rect](const QRectF &r) { rect = rect ? rect->intersected(r) : r; };
    if (painter.hasClipping())
        meet(painter.clipBoundingRect());
    bool invertible = false;
    const QTransform toLogical = painter.deviceTransform().inverted(&invertible);
    if (!invertible)
        return rect;
    if (QPaintDevice *device = painter.device()) {
        const int type = device->devType();
        if (type == QInternal::Widget && device->width() > 0 && device->height() > 0) {
            // A widget painted into its window's backing store or a grab: the device
            // transform also holds the widget's place in the window, its own
            // bounds need only the painter's transform.
            bool ok = false;
            const QTransform widgetToLogical = painter.combinedTransform().inverted(&ok);
            if (ok)
                meet(widgetToLogical.mapRect(QRectF(0, 0, device->width(), device->height())));
        } else if (type != QInternal::Picture && device->width() > 0 && device->height() > 0) {
            // Images and pixmaps count device pixels, other devices logical ones.
            const double scale
                = (type == QInternal::Image || type == QInternal::Pixmap) ? 1.0 : device->devicePixelRatioF();
            meet(toLogical.mapRect(QRectF(0, 0, device->width() * scale, device->height() * scale)));
        }
    }
    if (QPaintEngine *engine = painter.paintEngine()) {
        const QRegion system = engine->systemClip();
        if (!system.isEmpty())
            meet(toLogical.mapRect(QRectF(system.boundingRect())));
    }
    return rect;
}

// Qt's word-boundary wrapping scans a whole word for every line it breaks
// out of it, so one word of a megabyte takes minutes. A paragraph holding a
// word longer than this wraps anywhere instead (its short words may then
// break too), which lays such a word out in a blink.
constexpr qsizetype LongestWordWrappedAtBoundaries = 10000;

bool hasWordLongerThan(const QString &text, qsizetype limit)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > limit)
            return true;
    }
    return false;
}

// Qt shapes runs of at most this many characters each on its own, so no
// kerning joins the last character of one to the first of the next.
constexpr qsizetype QtShapedRunLength = 4096;

// Foresees where Qt ends the lines of simple text (characters its face draws
// alone, left to right; words between plain spaces) from the advances Qt
// gives each character before the next. It is a guess, wrong where Qt breaks
// elsewhere than at spaces and hyphens: a piece laid out at a foreseen start
// is used only once the piece before it ends there.
class LineForecaster {
public:
    explicit LineForecaster(const QFont &font)
        : m_font(font)
        , m_latin(256 * 256, Unknown)
    {
        m_latinBearings.fill(Unknown);
    }

    // Start of the last line Qt makes of c[from, to) laid out alone, with
    // the first line firstWidth and the others width wide (1/64 points);
    // -1 when it cannot tell or the text makes one line. Every character
    // must be one its face draws alone.
    qsizetype lastLineStart(const char16_t *c, qsizetype from, qsizetype to, qint64 firstWidth, qint64 width,
                            bool anywhere)
    {
        static_assert((QtShapedRunLength & (QtShapedRunLength - 1)) == 0);
        auto advanceAt = [&](qsizetype p) {
            const qsizetype n = p + 1;
            const bool runEnds = n == to || ((n - from) & (QtShapedRunLength - 1)) == 0;
            return qint64(advance(c[p], runEnds ? 0 : c[n]));
        };
        qint64 lineWidth = firstWidth;
        qint64 used = 0;
        qint64 spaces = 0;
        bool content = false;
        qsizetype lineStart = from;
        qsizetype lines = 1;
        qsizetype p = from;
        while (p < to) {
            if (c[p] == u' ') {
                spaces += advanceAt(p);
                ++p;
                continue;
            }
            const qsizetype word = p;
            qint64 wordWidth = 0;
            do {
                wordWidth += advanceAt(p);
                ++p;
            } while (p < to && !anywhere && c[p] != u' ' && !breaksAfterHyphen(c, from, p));
            const qint64 wanted = used + spaces + wordWidth + negativeRightBearing(c[p - 1]);
            if (wanted <= lineWidth || (!content && anywhere)) {
                used += spaces + wordWidth;
                spaces = 0;
                content = true;
                continue;
            }
            if (!content)
                return -1; // Qt breaks a word wider than its line anywhere
            // The word starts the next line; the spaces before it end this one.
            ++lines;
            lineStart = word;
            lineWidth = width;
            used = 0;
            spaces = 0;
            content = false;
            p = word;
        }
        return lines > 1 ? lineStart : -1;
    }

private:
    static constexpr int Unknown = std::numeric_limits<int>::min();

    static bool breaksAfterHyphen(const char16_t *c, qsizetype from, qsizetype p)
    {
        return c[p - 1] == u'-' && p - 2 >= from && QChar::isLetter(c[p - 2]) && QChar::isLetter(c[p]);
    }

    // Advance of a before b (0: a ends its run), in 1/64 points.
    int advance(char16_t a, char16_t b)
    {
        if (a < 256 && b < 256) {
            int &v = m_latin[size_t(a) * 256 + b];
            if (v == Unknown)
                v = probe(a, b);
            return v;
        }
        const quint32 key = (quint32(a) << 16) | b;
        auto it = m_pairs.constFind(key);
        if (it == m_pairs.constEnd())
            it = m_pairs.insert(key, probe(a, b));
        return *it;
    }

    int probe(char16_t a, char16_t b) const
    {
        QString text(QChar{a});
        if (b)
            text += QChar{b};
        QTextLayout layout(text, m_font, layoutDevice());
        QTextOption option;
        option.setUseDesignMetrics(true);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(kUnboundedWidth);
        layout.endLayout();
        return qRound(line.cursorToX(1) * 64);
    }

    // How far a character's ink reaches past its advance, in 1/64 points.
    qint64 negativeRightBearing(char16_t c)
    {
        if (c < 256) {
            int &v = m_latinBearings[c];
            if (v == Unknown)
                v = bearingOf(c);
            return v;
        }
        auto it = m_bearings.constFind(c);
        if (it == m_bearings.constEnd())
            it = m_bearings.insert(c, bearingOf(c));
        return *it;
    }

    int bearingOf(char16_t c) const
    {
        const double bearing = QFontMetricsF(m_font, layoutDevice()).rightBearing(QChar{c});
        return std::max(0, -int(bearing * 64));
    }

    QFont m_font;
    std::vector<int> m_latin;
    QHash<quint32, int> m_pairs;
    std::array<int, 256> m_latinBearings;
    QHash<char16_t, int> m_bearings;
};

LineForecaster &forecasterFor(const QFont &font)
{
    // Kept for the process, as font infos are (main thread only).
    static auto *forecasters = new QHash<QString, LineForecaster *>;
    LineForecaster *&slot = (*forecasters)[font.toString()];
    if (!slot)
        slot = new LineForecaster(font);
    return *slot;
}

// A copy of a font that shares nothing with it: a font's engines are
// resolved lazily in it, per thread, so threads must not share one.
QFont unsharedFont(const QFont &font)
{
    static const QImage *otherDevice = [] {
        auto *image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image->setDotsPerMeterX(3780);
        image->setDotsPerMeterY(3780);
        return image;
    }();
    return QFont(QFont(font, otherDevice), layoutDevice());
}

// Threads of their own: a layout must never wait behind work that the
// application, or a program hosting this code, gives Qt's global pool.
QThreadPool &piecePool()
{
    static auto *pool = new QThreadPool; // kept for the process
    return *pool;
}

QString faceOf(const QRawFont &font)
{
    return font.familyName() + QLatin1Char('/') + font.styleName();
}

// The pieces of one long paragraph laid out in the thread pool, each at the
// start foreseen for it; taken in order by the paragraph's layout, which
// uses a piece only where the piece before it really ends.
class PiecesAhead {
public:
    struct Setup {
        QString text;
        QFont font;
        // The face that draws every character here, as this thread finds it.
        QString face;
        QTextOption option;
        qsizetype pieceLength = 0;
        bool cache = false;
        double firstWidth = 0;
        double width = 0;
    };

    explicit PiecesAhead(Setup setup)
        : m_setup(std::move(setup))
        , m_forecaster(forecasterFor(m_setup.font))
        , m_inFlight(std::max(2, 2 * piecePool().maxThreadCount()))
    {
    }
    ~PiecesAhead() { drop(); }
    PiecesAhead(const PiecesAhead &) = delete;
    PiecesAhead &operator=(const PiecesAhead &) = delete;

    // The piece that starts at `at` laid out, or null when none was foreseen
    // there or its thread found another face: the caller lays that one out
    // itself while the pool goes on from the start foreseen after it.
    std::unique_ptr<QTextLayout> take(qsizetype at)
    {
        if (!m_jobs.empty() && m_jobs.front().at == at) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            foresee();
            return job.layout.get();
        }
        drop();
        m_next = at;
        m_forecastFailed = false;
        forecastAfter(at);
        foresee();
        return nullptr;
    }

private:
    struct Job {
        qsizetype at = 0;
        std::future<std::unique_ptr<QTextLayout>> layout;
    };

    // Moves m_next from the start of a piece to the start foreseen for the next.
    void forecastAfter(qsizetype from)
    {
        const QString &text = m_setup.text;
        const qsizetype to = std::min<qsizetype>(text.size(), from + m_setup.pieceLength);
        if (to == text.size()) {
            m_next = -1;
            return;
        }
        const double first = from == 0 ? m_setup.firstWidth : m_setup.width;
        m_next = m_forecaster.lastLineStart(reinterpret_cast<const char16_t *>(text.constData()), from, to,
                                            qRound64(first * 64), qRound64(m_setup.width * 64),
                                            m_setup.option.wrapMode() == QTextOption::WrapAnywhere);
        if (m_next <= from)
            m_forecastFailed = true;
    }

    // Launches pieces at foreseen starts until enough are in flight.
    void foresee()
    {
        while (!m_forecastFailed && m_next >= 0 && m_next < m_setup.text.size()
               && qsizetype(m_jobs.size()) < m_inFlight) {
            const qsizetype from = m_next;
            launch(from, std::min<qsizetype>(m_setup.text.size(), from + m_setup.pieceLength));
            forecastAfter(from);
        }
    }

    void launch(qsizetype from, qsizetype to)
    {
        auto task = std::make_shared<std::packaged_task<std::unique_ptr<QTextLayout>()>>(
            [text = m_setup.text, font = unsharedFont(m_setup.font), face = m_setup.face, option = m_setup.option,
             cache = m_setup.cache, first = from == 0 ? m_setup.firstWidth : m_setup.width,
             width = m_setup.width, cancelled = m_cancelled, from, to]() -> std::unique_ptr<QTextLayout> {
                // Laid out only where this thread finds the face the layout's own thread finds.
                if (cancelled->load() || faceOf(QRawFont::fromFont(font)) != face)
                    return nullptr;
                auto layout = std::make_unique<QTextLayout>(text.mid(from, to - from), font, layoutDevice());
                layout->setTextOption(option);
                layout->setCacheEnabled(cache);
                layout->beginLayout();
                for (int i = 0;; ++i) {
                    QTextLine line = layout->createLine();
                    if (!line.isValid())
                        break;
                    line.setLineWidth(i == 0 ? first : width);
                }
                layout->endLayout();
                return layout;
            });
        m_jobs.push_back(Job{from, task->get_future()});
        piecePool().start([task] { (*task)(); });
    }

    // Forgets the pieces in flight: those not begun stop at once, the others
    // are waited for (a piece at most each), so that no piece outlives its
    // layout, nor the application when it quits.
    void drop()
    {
        m_cancelled->store(true);
        for (Job &job : m_jobs)
            if (job.layout.valid())
                job.layout.wait();
        m_jobs.clear();
        m_cancelled = std::make_shared<std::atomic<bool>>(false);
    }

    Setup m_setup;
    LineForecaster &m_forecaster;
    const qsizetype m_inFlight;
    std::deque<Job> m_jobs;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    // Where the next piece to launch starts, -1 after the last.
    qsizetype m_next = -1;
    bool m_forecastFailed = false;
};

} // namespace

qint64 formatRangesLookedAt()
{
    return s_formatRangesLookedAt.load(std::memory_order_relaxed);
}

void setAfterPieceSeam(std::function<void()> afterPiece)
{
    s_afterPiece = std::move(afterPiece);
}

QPaintDevice *layoutDevice()
{
    static QImage *device = [] {
        auto *image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 72 dots per inch: 2834.6 dots per metre, which QImage reports as 72.
        image->setDotsPerMeterX(2835);
        image->setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

const Font &defaultFont()
{
    static const Font font(QStringLiteral("Helvetica"), 12.0);
    return font;
}

FontInfo::FontInfo(const Font &font)
{
    QFont qfont = font.toQFontForDpi(72.0);
    qfont.setHintingPreference(QFont::PreferNoHinting);
    m_qfont = QFont(qfont, layoutDevice());
    m_pointSize = font.pointSize() > 0 ? font.pointSize() : 12.0;
    const QFontMetricsF metrics(m_qfont, layoutDevice());
    m_ascent = metrics.ascent();
    m_descent = metrics.descent();
    m_leading = std::max(0.0, metrics.leading());
}

double FontInfo::computeSimpleAdvance(char16_t c) const
{
    auto &page = m_pages[c >> 8];
    if (!page) {
        page = std::make_unique<double[]>(256);
        std::fill_n(page.get(), 256, std::numeric_limits<double>::quiet_NaN());
    }
    double advance = -1.0;
    const QChar ch(c);
    const auto category = ch.category();
    const auto direction = ch.direction();
    const auto script = ch.script();
    const bool plainCategory = !(category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
                                 || category == QChar::Mark_Enclosing || category == QChar::Other_Control
                                 || category == QChar::Other_Format || category == QChar::Other_Surrogate
                                 || category == QChar::Other_PrivateUse || category == QChar::Other_NotAssigned
                                 || category == QChar::Separator_Line || category == QChar::Separator_Paragraph);
    const bool leftToRight = direction == QChar::DirL || direction == QChar::DirEN || direction == QChar::DirES
        || direction == QChar::DirET || direction == QChar::DirCS || direction == QChar::DirWS
        || direction == QChar::DirON;
    const bool simpleScript = script == QChar::Script_Common || script == QChar::Script_Latin
        || script == QChar::Script_Greek || script == QChar::Script_Cyrillic;
    if (plainCategory && leftToRight && simpleScript) {
        const QRawFont raw = QRawFont::fromFont(m_qfont);
        const QString text(ch);
        const QList<quint32> glyphs = raw.glyphIndexesForString(text);
        if (glyphs.size() == 1 && glyphs.first() != 0) {
            // The line a character makes alone must stand at the font's own
            // height, else a font stood in for it.
            QTextLayout layout(text, m_qfont, layoutDevice());
            QTextOption option;
            option.setUseDesignMetrics(true);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(kUnboundedWidth);
            layout.endLayout();
            if (line.ascent() == m_ascent && line.descent() == m_descent) {
                const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
                if (advances.size() == 1 && advances.first().x() >= 0)
                    advance = advances.first().x();
            }
        }
    }
    page[c & 0xFF] = advance;
    return advance;
}

const FontInfo &fontInfo(const Font &font)
{
    // Kept for the process (fonts outlive no application object this way).
    static auto *cache = new QHash<FontKey, FontInfo *>;
    static const FontInfo *last = nullptr;
    static FontKey lastKey;
    const Font &f = font.isNull() ? defaultFont() : font;
    if (last && lastKey.size == f.pointSize() && lastKey.name == f.fontName())
        return *last;
    FontKey key{f.fontName(), f.pointSize()};
    FontInfo *&slot = (*cache)[key];
    if (!slot)
        slot = new FontInfo(f);
    last = slot;
    lastKey = key;
    return *slot;
}

const FontInfo &fontInfoForAttributes(const AttributedString::Attributes &attributes)
{
    const auto it = attributes.constFind(FontAttributeName);
    if (it != attributes.cend()) {
        if (const Font *font = variantPointer<Font>(it.value()))
            return fontInfo(*font);
    }
    return fontInfo(defaultFont());
}

bool attributesKeepFontMetrics(const AttributedString::Attributes &attributes, const Font **font,
                               TextAlignment *alignment)
{
    *font = &defaultFont();
    *alignment = TextAlignment::Natural;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        const QString &name = it.key();
        if (name == FontAttributeName) {
            const Font *f = variantPointer<Font>(it.value());
            if (!f)
                return false;
            if (!f->isNull())
                *font = f;
        } else if (name == ParagraphStyleAttributeName) {
            const ParagraphStyle *s = variantPointer<ParagraphStyle>(it.value());
            if (!s || !styleKeepsFontMetrics(*s))
                return false;
            *alignment = s->alignment;
        } else if (!isPaintOnlyAttribute(name)) {
            return false;
        }
    }
    return true;
}

// A long paragraph is laid out in pieces, each starting where a line of
// the paragraph starts: a QTextLayout itemizes, and after each layout
// re-shapes, the whole of its text, so one layout over megabytes costs that
// much again for every line drawn or caret placed.
struct TextLines::Piece {
    // First character, from the paragraph's start.
    qsizetype offset = 0;
    std::unique_ptr<QTextLayout> layout;
};

struct TextLines::Paragraph {
    // Its index among the paragraphs laid out.
    qsizetype index = 0;
    Range range;
    qsizetype terminator = 0;
    const ParagraphStyle *style = nullptr;
    const FontInfo *font = nullptr;
    std::vector<Piece> pieces;
    // Pen for a paragraph laid out without formats.
    QColor color = Qt::black;
};

TextLines::TextLines() = default;
TextLines::~TextLines() = default;

void TextLines::layOut(const AttributedString &text, const LayoutOptions &options)
{
    m_text = text;
    m_paragraphs.clear();
    m_lines.clear();
    m_usedRect = QRectF();
    m_laid = Range(0, 0);
    m_maxLineHeight = 0;
    const qsizetype length = text.length();
    if (length == 0)
        return;

    const double padding = std::max(0.0, options.lineFragmentPadding);
    const double available = options.containerWidth - 2 * padding;
    if (!(available > 0)) {
        // No room for a glyph: one empty line of the first font.
        const FontInfo &info = fontInfoForAttributes(text.attributesAtIndex(0));
        const double h = info.ascent() + info.descent() + (options.usesFontLeading ? info.leading() : 0.0);
        Line line;
        line.characters = Range(0, 0);
        line.fragment = QRectF(0, 0, std::max(0.0, options.containerWidth), h);
        line.used = line.fragment;
        line.baseline = info.ascent();
        m_lines.push_back(line);
        m_usedRect = line.used;
        m_maxLineHeight = h;
        return;
    }

    const QString &string = text.string();
    const char16_t *chars = reinterpret_cast<const char16_t *>(string.constData());
    double y = 0;
    bool full = false;
    qsizetype start = 0;
    while (start <= length && !full) {
        qsizetype end = start;
        while (end < length && !isParagraphTerminator(chars[end]))
            ++end;
        if (end == length && start == length && start > 0) {
            // After a final terminator: the empty line a caret stands on.
            if (!isParagraphTerminator(chars[length - 1]))
                break;
        }
        qsizetype terminator = 0;
        if (end < length)
            terminator = (chars[end] == u'\r' && end + 1 < length && chars[end + 1] == u'\n') ? 2 : 1;
        auto paragraph = std::make_unique<Paragraph>();
        paragraph->range = Range(start, end - start);
        paragraph->terminator = terminator;
        m_paragraphs.push_back(std::move(paragraph));
        layOutParagraph(*m_paragraphs.back(), options, y, full);
        if (end == length)
            break;
        start = end + terminator;
    }

    if (!m_lines.empty()) {
        m_laid = Range(0, m_lines.back().characters.end());
        QRectF used = m_lines.front().used;
        for (const Line &line : m_lines) {
            used.setLeft(std::min(used.left(), line.used.left()));
            used.setRight(std::max(used.right(), line.used.right()));
            used.setBottom(std::max(used.bottom(), line.used.bottom()));
        }
        m_usedRect = used;
    }
    for (const Line &line : m_lines)
        m_maxLineHeight = std::max(m_maxLineHeight, line.fragment.height());
}

namespace {

// How tall a line of these metrics stands in a paragraph of this style, and
// how far below its top its baseline lies.
double lineHeightOf(const ParagraphStyle &style, const LayoutOptions &options, double ascent, double descent,
                    double leading, double *baselineOffset)
{
    const double lead = options.usesFontLeading ? std::max(0.0, leading) : 0.0;
    double h = ascent + descent + lead;
    if (style.lineHeightMultiple > 0)
        h *= style.lineHeightMultiple;
    if (style.minimumLineHeight > 0)
        h = std::max(h, style.minimumLineHeight);
    if (style.maximumLineHeight > 0)
        h = std::min(h, style.maximumLineHeight);
    *baselineOffset = h - descent - lead;
    return h;
}

// The container lines are laid in: the padding at each side of a line,
// whether its width bounds them, and the width left between the paddings.
struct Container {
    double padding = 0;
    bool bounded = false;
    double available = 0;
};

Container containerOf(const LayoutOptions &options)
{
    Container container;
    container.padding = std::max(0.0, options.lineFragmentPadding);
    container.bounded = std::isfinite(options.containerWidth);
    container.available = container.bounded ? options.containerWidth - 2 * container.padding : kUnboundedWidth;
    return container;
}

// How often a loop over a paragraph's runs tells that its work goes on.
constexpr qsizetype RunsBetweenWords = 4096;

// The formats of a paragraph's runs (range, in text), then the fallbacks of
// styles their fonts lack, laid over the runs' own formats, which they override;
// runRanges tells how many are the runs'.
QList<QTextLayout::FormatRange> formatRangesOf(const AttributedString &text, Range range, const QString &paragraph,
                                               qsizetype *runRanges)
{
    // Each format is made once and shared by its runs, however many formats the
    // paragraph has, so that neither a key nor a width redoes them run by run.
    struct Made {
        AttributedString::Attributes attributes;
        QTextCharFormat format;
        QFont font;
    };
    std::vector<Made> made;
    QMultiHash<size_t, std::size_t> madeByHash;
    std::size_t last = 0;
    auto madeFor = [&](const AttributedString::Attributes &attributes) -> const Made & {
        // Runs of one format alternate with few others: the last one made is tried first.
        if (!made.empty() && made[last].attributes.isSharedWith(attributes))
            return made[last];
        const size_t hash = qt::attributesHash(attributes);
        for (auto it = madeByHash.constFind(hash); it != madeByHash.cend() && it.key() == hash; ++it) {
            if (made[*it].attributes.isSharedWith(attributes) || made[*it].attributes == attributes) {
                last = *it;
                return made[last];
            }
        }
        QTextCharFormat format = charFormat(attributes);
        qt::setFormatKey(format, hash);
        QFont font = format.font();
        last = made.size();
        madeByHash.insert(hash, last);
        made.push_back(Made{attributes, std::move(format), std::move(font)});
        return made[last];
    };
    QList<QTextLayout::FormatRange> ranges;
    QList<QTextLayout::FormatRange> plainer;
    text.enumerateAttributes(range, [&](const AttributedString::Attributes &attributes, Range r, bool *) {
        const Made &m = madeFor(attributes);
        const int start = int(r.location - range.location);
        ranges.append({start, int(r.length), m.format});
        plainer += qt::styleFallbackRanges(paragraph, start, int(r.length), m.font);
        if (ranges.size() % RunsBetweenWords == 0)
            platform::workGoesOn();
    });
    *runRanges = ranges.size();
    ranges += plainer;
    return ranges;
}

// Appends the parts within [from, to) of ranges sorted by start that do not overlap (so
// that their ends are sorted too), moved to start at from: found by search, so that a
// paragraph's pieces together look at about as many ranges as the paragraph has.
void appendRangesWithin(QList<QTextLayout::FormatRange> &pieceRanges, const QTextLayout::FormatRange *begin,
                        const QTextLayout::FormatRange *end, qsizetype from, qsizetype to)
{
    qint64 looked = 0;
    const QTextLayout::FormatRange *first =
        std::partition_point(begin, end, [&](const QTextLayout::FormatRange &r) {
            ++looked;
            return qsizetype(r.start) + r.length <= from;
        });
    for (const QTextLayout::FormatRange *r = first; r != end && r->start < to; ++r) {
        ++looked;
        const qsizetype a = std::max<qsizetype>(r->start, from);
        const qsizetype b = std::min<qsizetype>(qsizetype(r->start) + r->length, to);
        if (a < b)
            pieceRanges.append({int(a - from), int(b - a), r->format});
    }
    s_formatRangesLookedAt.fetch_add(looked, std::memory_order_relaxed);
}

// How a paragraph's lines break and align, and which way it runs.
QTextOption paragraphOption(const ParagraphStyle &style, const LayoutOptions &options, const QString &text,
                            bool bounded)
{
    const LineBreakMode mode = options.lineBreakMode.value_or(style.lineBreakMode);
    QTextOption option;
    option.setUseDesignMetrics(true);
    if (!options.wraps || !bounded)
        option.setWrapMode(QTextOption::NoWrap);
    else if (mode == LineBreakMode::WordWrapping)
        option.setWrapMode(text.size() > LongestWordWrappedAtBoundaries
                                   && hasWordLongerThan(text, LongestWordWrappedAtBoundaries)
                               ? QTextOption::WrapAnywhere
                               : QTextOption::WrapAtWordBoundaryOrAnywhere);
    else if (mode == LineBreakMode::CharWrapping)
        option.setWrapMode(QTextOption::WrapAnywhere);
    else
        option.setWrapMode(QTextOption::NoWrap);
    option.setAlignment(bounded ? qt::qtAlignment(options.alignment.value_or(style.alignment)) : Qt::AlignLeading);
    if (style.baseWritingDirection == WritingDirection::LeftToRight)
        option.setTextDirection(Qt::LeftToRight);
    else if (style.baseWritingDirection == WritingDirection::RightToLeft)
        option.setTextDirection(Qt::RightToLeft);
    if (!style.tabStops.isEmpty())
        option.setTabs(qtTabs(style));
    option.setTabStopDistance(style.defaultTabInterval > 0 ? style.defaultTabInterval : 28.0);
    return option;
}

// Where a line of a paragraph starts, from the container's padding, and how wide it may be.
struct LineRoom {
    double indent = 0;
    double width = 0;
};

} // namespace

// What every piece of one non-empty paragraph is laid out with.
struct TextLines::ParagraphShape {
    ParagraphShape(const ParagraphStyle &style, const FontInfo &firstFont, const LayoutOptions &options)
        : style(style)
        , firstFont(firstFont)
        , options(options)
        , container(containerOf(options))
    {
    }

    const ParagraphStyle &style;
    const FontInfo &firstFont;
    const LayoutOptions &options;
    Container container;
    QString text;
    // Laid out with formats: more than one run, or one whose attributes a
    // layout's font and pen cannot carry.
    bool formats = false;
    QFont layoutFont;
    QList<QTextLayout::FormatRange> ranges;
    // The first of ranges are the runs' own, the rest the fallbacks laid over them.
    qsizetype runRanges = 0;
    QTextOption option;
    // Laid out in pieces: long and wrapped.
    bool inPieces = false;
    qsizetype pieceLength = 0;

    LineRoom roomOfLine(int index) const
    {
        const double indent = index == 0 ? style.firstLineHeadIndent : style.headIndent;
        double right = container.available;
        if (container.bounded && style.tailIndent < 0)
            right = container.available + style.tailIndent;
        else if (container.bounded && style.tailIndent > 0)
            right = std::min(container.available, style.tailIndent);
        return LineRoom{indent, std::max(0.0, right - indent)};
    }

    // The characters [from, to) of the paragraph as one piece, not yet broken into lines.
    std::unique_ptr<QTextLayout> piece(qsizetype from, qsizetype to) const
    {
        const bool whole = from == 0 && to == text.size();
        const QString pieceText = whole ? text : text.mid(from, to - from);
        auto layout = std::make_unique<QTextLayout>(pieceText, layoutFont, layoutDevice());
        QList<QTextLayout::FormatRange> pieceRanges;
        if (!formats) {
            pieceRanges = qt::styleFallbackRanges(pieceText, 0, int(pieceText.size()), layout->font());
        } else if (whole) {
            pieceRanges = ranges;
        } else {
            // The runs' formats first, then the fallbacks over them, as for the whole paragraph.
            const QTextLayout::FormatRange *all = ranges.constData();
            appendRangesWithin(pieceRanges, all, all + runRanges, from, to);
            appendRangesWithin(pieceRanges, all + runRanges, all + ranges.size(), from, to);
        }
        if (!pieceRanges.isEmpty())
            layout->setFormats(pieceRanges);
        layout->setTextOption(option);
        // A paragraph of common length keeps its shaped glyphs for drawing,
        // which would shape it all over again; the pieces of a long one keep
        // only their lines.
        layout->setCacheEnabled(text.size() <= ParagraphGlyphsKeptUpTo);
        return layout;
    }

    // The piece [from, to) broken into lines, the first of them the paragraph's line firstLine.
    std::unique_ptr<QTextLayout> pieceInLines(qsizetype from, qsizetype to, int firstLine) const
    {
        auto layout = piece(from, to);
        layout->beginLayout();
        for (int i = 0;; ++i) {
            QTextLine qline = layout->createLine();
            if (!qline.isValid())
                break;
            qline.setLineWidth(roomOfLine(firstLine + i).width);
        }
        layout->endLayout();
        return layout;
    }

    // Simple text in one face, wrapped in a container it cannot fill: its
    // pieces can be laid out ahead in other threads. Only characters the
    // face draws itself: a face standing in for others is found per thread,
    // and other threads were seen to find other faces than this one does.
    bool mayBeLaidOutAhead() const
    {
        if (!inPieces || !options.piecesAhead || formats || layoutFont.italic() || layoutFont.bold()
            || options.containerHeight < kUnboundedWidth || option.textDirection() != Qt::LeftToRight
            || piecePool().maxThreadCount() <= 1)
            return false;
        for (const QChar c : text)
            if (firstFont.simpleAdvance(c.unicode()) < 0)
                return false;
        return true;
    }

    PiecesAhead::Setup aheadSetup() const
    {
        PiecesAhead::Setup setup;
        setup.text = text;
        setup.font = layoutFont;
        setup.face = faceOf(QRawFont::fromFont(layoutFont));
        setup.option = option;
        setup.pieceLength = pieceLength;
        setup.cache = text.size() <= ParagraphGlyphsKeptUpTo;
        setup.firstWidth = roomOfLine(0).width;
        setup.width = roomOfLine(1).width;
        return setup;
    }
};

void TextLines::layOutParagraph(Paragraph &paragraph, const LayoutOptions &options, double &y, bool &full)
{
    const qsizetype first = std::min<qsizetype>(paragraph.range.location, m_text.length() - 1);
    Range firstRun;
    const AttributedString::Attributes firstAttributes = m_text.attributesAtIndex(first, &firstRun);
    paragraph.index = qsizetype(m_paragraphs.size()) - 1;
    paragraph.style = &paragraphStyleOf(firstAttributes);
    paragraph.font = &fontInfoForAttributes(firstAttributes);
    if (paragraph.index > 0)
        y += paragraph.style->paragraphSpacingBefore;
    if (paragraph.range.length == 0) {
        placeEmptyLine(paragraph, options, y, full);
        return;
    }

    const ParagraphShape shape = shapeOf(paragraph, firstAttributes, firstRun, options);
    if (!shape.formats)
        paragraph.color = colorOf(firstAttributes.value(ForegroundColorAttributeName), Qt::black);
    placePieces(paragraph, shape, y, full);
    if (!m_lines.empty() && m_lines.back().paragraph == paragraph.index && !full)
        m_lines.back().characters.length += paragraph.terminator;
    y += paragraph.style->paragraphSpacing;
}

bool TextLines::hasRoomFor(double y, double height, const LayoutOptions &options) const
{
    // The first line only if it fits the container's height at all.
    if (m_lines.empty())
        return !(height > options.containerHeight);
    return y + height <= options.containerHeight;
}

void TextLines::placeEmptyLine(const Paragraph &paragraph, const LayoutOptions &options, double &y, bool &full)
{
    const ParagraphStyle &style = *paragraph.style;
    const FontInfo &font = *paragraph.font;
    double baselineOffset = 0;
    const double h = lineHeightOf(style, options, font.ascent(), font.descent(), font.leading(), &baselineOffset);
    if (!hasRoomFor(y, h, options)) {
        full = true;
        return;
    }
    const Container container = containerOf(options);
    Line line;
    line.paragraph = paragraph.index;
    line.characters = Range(paragraph.range.location, paragraph.terminator);
    const double x = container.padding + style.firstLineHeadIndent;
    line.fragment = QRectF(0, y, container.bounded ? options.containerWidth : 2 * container.padding,
                           h + style.lineSpacing);
    line.used = QRectF(std::max(0.0, x - container.padding), y, 2 * container.padding, h);
    line.baseline = y + baselineOffset;
    m_lines.push_back(line);
    y += h + style.lineSpacing + style.paragraphSpacing;
}

TextLines::ParagraphShape TextLines::shapeOf(const Paragraph &paragraph,
                                             const AttributedString::Attributes &firstAttributes, Range firstRun,
                                             const LayoutOptions &options) const
{
    ParagraphShape shape(*paragraph.style, *paragraph.font, options);
    const QString &string = m_text.string();
    shape.text = (paragraph.range.location == 0 && paragraph.range.length == m_text.length())
        ? string
        : string.mid(paragraph.range.location, paragraph.range.length);
    const bool singleRun = firstRun.end() >= paragraph.range.end();
    shape.formats = !singleRun || runNeedsFormats(firstAttributes);
    shape.layoutFont = shape.formats ? shape.firstFont.qfont() : plainRunFont(firstAttributes, shape.firstFont);
    if (shape.formats)
        shape.ranges = formatRangesOf(m_text, paragraph.range, shape.text, &shape.runRanges);
    shape.option = paragraphOption(shape.style, options, shape.text, shape.container.bounded);

    // Pieces only where lines wrap: an unwrapped paragraph is one line.
    shape.inPieces = shape.option.wrapMode() != QTextOption::NoWrap && shape.text.size() > options.longParagraph;
    if (shape.inPieces && shape.option.textDirection() == Qt::LayoutDirectionAuto)
        // The whole paragraph's direction, not each piece's own.
        shape.option.setTextDirection(shape.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    shape.pieceLength = std::max<qsizetype>(options.longParagraph / 2, 1024);
    return shape;
}

void TextLines::placePieces(Paragraph &paragraph, const ParagraphShape &shape, double &y, bool &full)
{
    const QString &text = shape.text;
    std::optional<PiecesAhead> ahead;
    if (shape.mayBeLaidOutAhead())
        ahead.emplace(shape.aheadSetup());

    int index = 0;
    qsizetype at = 0;
    qsizetype window = shape.pieceLength;
    while (!full) {
        const qsizetype to = shape.inPieces ? std::min<qsizetype>(text.size(), at + window) : text.size();
        const bool lastPiece = to == text.size();
        std::unique_ptr<QTextLayout> layout;
        if (ahead && window == shape.pieceLength)
            layout = ahead->take(at);
        if (!layout)
            layout = shape.pieceInLines(at, to, index);
        // The last line of a piece may end only because the piece does: it
        // starts the next piece, unless it is the only one (then a longer piece).
        const int count = layout->lineCount();
        if (!lastPiece && count < 2) {
            window *= 2;
            continue;
        }
        index += placeLines(paragraph, shape, *layout, at, lastPiece ? count : count - 1, index, y, full);
        const qsizetype next = lastPiece ? at : at + layout->lineAt(count - 1).textStart();
        paragraph.pieces.push_back(Piece{at, std::move(layout)});
        // One paragraph may be megabytes: its layout is long work of its own.
        if (shape.inPieces) {
            if (s_afterPiece)
                s_afterPiece();
            platform::workGoesOn();
        }
        if (lastPiece)
            break;
        at = next;
        window = shape.pieceLength;
    }
}

int TextLines::placeLines(const Paragraph &paragraph, const ParagraphShape &shape, QTextLayout &layout, qsizetype at,
                          int count, int firstLine, double &y, bool &full)
{
    const ParagraphStyle &style = shape.style;
    const LayoutOptions &options = shape.options;
    const Container &container = shape.container;
    const int pieceIndex = int(paragraph.pieces.size());
    for (int i = 0; i < count; ++i) {
        QTextLine qline = layout.lineAt(i);
        const double indent = shape.roomOfLine(firstLine + i).indent;
        double baselineOffset = 0;
        const double h = lineHeightOf(style, options, qline.ascent(), qline.descent(), qline.leading(), &baselineOffset);
        if (!hasRoomFor(y, h, options)) {
            full = true;
            return i;
        }
        qline.setPosition(QPointF(container.padding + indent, y + baselineOffset - qline.ascent()));
        Line line;
        line.paragraph = paragraph.index;
        line.piece = pieceIndex;
        line.layoutLine = i;
        line.characters = Range(paragraph.range.location + at + qline.textStart(), qline.textLength());
        const QRectF natural = qline.naturalTextRect();
        line.fragment = QRectF(0, y, container.bounded ? options.containerWidth : natural.right() + container.padding,
                               h + style.lineSpacing);
        line.used = QRectF(natural.left() - container.padding, y, natural.width() + 2 * container.padding, h);
        line.baseline = y + baselineOffset;
        m_lines.push_back(line);
        y += h + style.lineSpacing;
    }
    return count;
}

QTextLine TextLines::textLineOf(const Line &line, qsizetype *offset) const
{
    const Paragraph &paragraph = *m_paragraphs[size_t(line.paragraph)];
    const Piece &piece = paragraph.pieces[size_t(line.piece)];
    *offset = paragraph.range.location + piece.offset;
    return piece.layout->lineAt(line.layoutLine);
}

qsizetype TextLines::lineForCharacter(qsizetype index) const
{
    if (m_lines.empty() || index < 0)
        return -1;
    if (index >= m_laid.end())
        return index == m_laid.end() && index == m_text.length() ? qsizetype(m_lines.size()) - 1 : -1;
    const auto it = std::upper_bound(m_lines.begin(), m_lines.end(), index,
                                     [](qsizetype i, const Line &line) { return i < line.characters.location; });
    if (it == m_lines.begin())
        return -1;
    return qsizetype(it - m_lines.begin()) - 1;
}

double TextLines::xForCharacter(const Line &line, qsizetype index) const
{
    if (line.layoutLine < 0)
        return line.used.left() + std::max(0.0, (line.used.width() / 2));
    qsizetype offset = 0;
    const QTextLine qline = textLineOf(line, &offset);
    int position = int(std::clamp(index - offset, qsizetype(qline.textStart()),
                                  qsizetype(qline.textStart() + qline.textLength())));
    return qline.cursorToX(position);
}

qsizetype TextLines::characterForX(const Line &line, double x, double *fraction) const
{
    if (fraction)
        *fraction = 0;
    if (line.layoutLine < 0)
        return line.characters.location;
    qsizetype offset = 0;
    const QTextLine qline = textLineOf(line, &offset);
    int position = qline.xToCursor(x, QTextLine::CursorOnCharacter);
    const int lineEnd = qline.textStart() + qline.textLength();
    position = std::clamp(position, qline.textStart(), std::max(qline.textStart(), lineEnd - 1));
    if (fraction && position < lineEnd) {
        const double a = qline.cursorToX(position);
        const double b = qline.cursorToX(position + 1);
        if (b != a)
            *fraction = std::clamp((x - std::min(a, b)) / std::abs(b - a), 0.0, 1.0);
    }
    return offset + position;
}

std::pair<qsizetype, qsizetype> TextLines::visibleLines(QPainter &painter, QPointF origin) const
{
    const qsizetype count = qsizetype(m_lines.size());
    std::optional<QRectF> visible = visibleRect(painter);
    if (!visible)
        return {0, count};
    if (visible->isEmpty())
        return {0, 0};
    // Glyphs may reach beyond their line (accents, descenders): the tallest
    // line's height of slack on either side.
    const QRectF area = visible->translated(-origin);
    const double top = area.top() - m_maxLineHeight;
    const double bottom = area.bottom() + m_maxLineHeight;
    const auto first = std::lower_bound(m_lines.begin(), m_lines.end(), top,
                                        [](const Line &line, double y) { return line.fragment.bottom() < y; });
    auto last = first;
    while (last != m_lines.end() && last->fragment.top() <= bottom)
        ++last;
    return {qsizetype(first - m_lines.begin()), qsizetype(last - m_lines.begin())};
}

void TextLines::drawBackground(QPainter &painter, Range range, QPointF origin, const AttributedString *temporary) const
{
    if (m_lines.empty() || range.length <= 0)
        return;
    const auto [firstLine, endLine] = visibleLines(painter, origin);
    auto fill = [&](const Line &line, const AttributedString &source) {
        const Range span(std::max(line.characters.location, range.location),
                         std::min(line.characters.end(), range.end()) - std::max(line.characters.location, range.location));
        if (span.length <= 0 || span.end() > source.length())
            return;
        source.enumerateAttribute(BackgroundColorAttributeName, span, [&](const QVariant &value, Range r, bool *) {
            const Color *color = variantPointer<Color>(value);
            if (!color)
                return;
            const double a = xForCharacter(line, r.location);
            const double b = xForCharacter(line, r.end());
            painter.fillRect(QRectF(std::min(a, b), line.fragment.top(), std::abs(b - a), line.used.height())
                                 .translated(origin),
                             color->toQColor());
        });
    };
    for (qsizetype i = firstLine; i < endLine; ++i) {
        const Line &line = m_lines[size_t(i)];
        if (line.characters.end() <= range.location || line.characters.location >= range.end())
            continue;
        fill(line, m_text);
        if (temporary)
            fill(line, *temporary);
    }
}

void TextLines::drawGlyphs(QPainter &painter, Range range, QPointF origin, const AttributedString *temporary) const
{
    if (m_lines.empty() || range.length <= 0)
        return;
    const auto [firstLine, endLine] = visibleLines(painter, origin);
    painter.save();
    for (qsizetype i = firstLine; i < endLine; ++i) {
        const Line &line = m_lines[size_t(i)];
        if (line.layoutLine < 0 || line.characters.end() <= range.location || line.characters.location >= range.end())
            continue;
        const Paragraph &paragraph = *m_paragraphs[size_t(line.paragraph)];
        qsizetype offset = 0;
        const QTextLine qline = textLineOf(line, &offset);
        const bool partial = range.location > line.characters.location || range.end() < line.characters.end();
        if (partial) {
            painter.save();
            const double a = xForCharacter(line, std::max(range.location, line.characters.location));
            const double b = xForCharacter(line, std::min(range.end(), line.characters.end()));
            painter.setClipRect(QRectF(std::min(a, b), line.fragment.top() - line.fragment.height(), std::abs(b - a),
                                       line.fragment.height() * 3)
                                    .translated(origin),
                                Qt::IntersectClip);
        }
        painter.setPen(paragraph.color);
        qline.draw(&painter, origin);
        if (ThriftyPaintDevice::engineTypeBehind(painter) == QPaintEngine::Pdf)
            drawColourGlyphsAsPictures(painter, qline, origin);
        if (partial)
            painter.restore();

        if (!temporary)
            continue;
        const Range span(std::max(line.characters.location, range.location),
                         std::min(line.characters.end(), range.end()) - std::max(line.characters.location, range.location));
        if (span.length <= 0 || span.end() > temporary->length())
            continue;
        temporary->enumerateAttribute(SpellingStateAttributeName, span, [&](const QVariant &value, Range r, bool *) {
            const int state = value.toInt();
            if (!(state & 3))
                return;
            const double a = xForCharacter(line, r.location);
            const double b = xForCharacter(line, r.end());
            const double lineBottom = line.fragment.top() + line.used.height();
            const double yMark = std::min(line.baseline + 2.0, lineBottom - 1.0);
            QPen pen;
            pen.setCosmetic(false);
            if (state & 1) {
                // Misspelt: red dots.
                pen.setColor(QColor(222, 30, 30));
                pen.setWidthF(1.6);
                pen.setCapStyle(Qt::RoundCap);
                pen.setDashPattern({0.01, 2.0});
            } else {
                // Grammar: green dashes.
                pen.setColor(QColor(40, 150, 40));
                pen.setWidthF(1.2);
                pen.setCapStyle(Qt::FlatCap);
                pen.setDashPattern({3.0, 2.0});
            }
            painter.setPen(pen);
            painter.drawLine(QPointF(std::min(a, b), yMark) + origin, QPointF(std::max(a, b), yMark) + origin);
        });
    }
    painter.restore();
}

} // namespace platform::textlayout
