// lovoglance-thumbnailer: makes the thumbnail or the preview of one outline
// document through the lovoglance module, for file managers.
//
//   lovoglance-thumbnailer [-s SIZE] INPUT OUTPUT     a PNG, its longer side SIZE
//   lovoglance-thumbnailer --preview INPUT OUTPUT     a PDF of the printed pages
//
// INPUT is a path or a file:// URI. Exit status: 0 written, 1 nothing written,
// 2 usage, 3 the watchdog stopped the work.
#include "lovoglance/lovoglance_interface.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr int ExitWritten = 0;
constexpr int ExitNothing = 1;
constexpr int ExitUsage = 2;
constexpr int ExitWatchdog = 3;
// DefaultSize is the longer side of a thumbnail in pixels when -s is absent; MaximumSize is the
// bound readArguments puts on -s.
constexpr int DefaultSize = 256;
constexpr int MaximumSize = 4096;

// The temporary output, removed when the watchdog fires.
char s_temporary[4096];

// SIGALRM handler. It calls only unlink and _exit, which POSIX lets a signal handler call, and
// reads the path from the fixed buffer rather than from a QString. An empty first byte means there
// is no file to remove.
void watchdog(int)
{
    if (s_temporary[0])
        ::unlink(s_temporary);
    ::_exit(ExitWatchdog);
}

// Returns ExitUsage so that callers can pass it straight on as the exit status.
int usage(const char *message = nullptr)
{
    if (message)
        std::fprintf(stderr, "lovoglance-thumbnailer: %s\n", message);
    std::fprintf(stderr, "usage: lovoglance-thumbnailer [-s SIZE | --preview] [--type TYPE] [--plugin MODULE]\n"
                         "                              [--timeout SECONDS] [--max-bytes N] INPUT OUTPUT\n");
    return ExitUsage;
}

// One drawing target, handed to the module as an opaque pointer. It is either a PDF writer whose
// painter starts at the first page, or an image painted from its creation on. pages counts the PDF
// pages begun, and writeOut uses it to decide whether a PDF counts as written.
struct Context {
    bool pdf = false;
    QImage image;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    int pages = 0;
    bool flushed = false;
};

// State shared with the module's calls through request.host. flushed is the context flushed last;
// kept takes ownership of that context when it is released, so writeOut can still read it after
// the module is done.
struct Host {
    int size = DefaultSize;
    QString temporary;
    Context *flushed = nullptr;
    std::unique_ptr<Context> kept;
};

// At 72 dots per inch a device unit is one point, so the page is exactly width x height points,
// with no margins and the painter's origin at the page's top left. The painter is made only at
// beginPage. Ownership goes to the module as a raw pointer and comes back in release.
void *createPDFContext(void *host, double width, double height)
{
    auto *h = static_cast<Host *>(host);
    auto context = std::make_unique<Context>();
    context->pdf = true;
    context->writer = std::make_unique<QPdfWriter>(h->temporary);
    context->writer->setResolution(72);
    context->writer->setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch));
    context->writer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    context->writer->setCreator(QStringLiteral("lovoglance"));
    return context.release();
}

// Fits the page into a square of host size pixels, keeping its aspect, then scales the painter so
// the module draws in points. For size 256 and a 612 x 792 page, scale is 256/792, about 0.323.
// That gives 198 x 256 pixels and a painter scale of 198/612 by 256/792. Each side is at least one
// pixel: a 1 x 1000 page gives 1 x 256.
void *createThumbnailContext(void *host, double width, double height)
{
    auto *h = static_cast<Host *>(host);
    // Written negated so that NaN sizes are refused as well.
    if (!(width > 0) || !(height > 0))
        return nullptr;
    const double scale = h->size / std::max(width, height);
    const QSize pixels(std::max(1, qRound(width * scale)), std::max(1, qRound(height * scale)));
    auto context = std::make_unique<Context>();
    context->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // A null image means the pixels could not be allocated.
    if (context->image.isNull())
        return nullptr;
    // Areas the module leaves unpainted stay transparent in the PNG.
    context->image.fill(Qt::transparent);
    context->painter = std::make_unique<QPainter>(&context->image);
    context->painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    context->painter->scale(pixels.width() / width, pixels.height() / height);
    return context.release();
}

// Only PDF contexts have pages; for an image this does nothing. The first call begins the painter
// on the writer, which opens page one, and each later call adds a page. When begin fails, the page
// is not counted and the painter stays inactive.
void beginPage(void *, void *opaque)
{
    auto *context = static_cast<Context *>(opaque);
    if (!context->pdf)
        return;
    if (!context->painter) {
        context->painter = std::make_unique<QPainter>();
        if (!context->painter->begin(context->writer.get()))
            return;
    } else {
        context->writer->newPage();
    }
    ++context->pages;
}

// Nothing to close: a PDF page ends at the next newPage or when the painter ends.
void endPage(void *, void *) {}

// Null while no painter is active, as for a PDF before its first page, so the module never draws
// through a painter that cannot paint.
void *painterOf(void *, void *opaque)
{
    auto *context = static_cast<Context *>(opaque);
    return context->painter && context->painter->isActive() ? context->painter.get() : nullptr;
}

// Ending the painter completes the drawing, and for a PDF the file. A later flush of another
// context takes this one's place in host.flushed.
void flush(void *host, void *opaque)
{
    auto *context = static_cast<Context *>(opaque);
    if (context->painter && context->painter->isActive())
        context->painter->end();
    context->flushed = true;
    static_cast<Host *>(host)->flushed = context;
}

// Only the context flushed last survives, owned by host.kept, which drops whatever it held before.
// Every other context is deleted, and that is how an unflushed context is thrown away. The painter
// and writer are dropped in either case.
void release(void *host, void *opaque)
{
    auto *h = static_cast<Host *>(host);
    auto *context = static_cast<Context *>(opaque);
    if (context->painter && context->painter->isActive())
        context->painter->end();
    context->painter.reset();
    context->writer.reset();
    if (h->flushed == context)
        h->kept.reset(context); // the caller writes it out
    else
        delete context;
}

// The table is initialised by position, so this order must match the fields of
// LovoGlanceHostFunctions.
const LovoGlanceHostFunctions s_functions = {createPDFContext, createThumbnailContext, beginPage, endPage,
                                             painterOf,        flush,                  release};

// Case is ignored, so .PLOVO counts too. Any other suffix gives an empty type, which readArguments
// answers with ExitNothing.
QString typeForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("plovo"))
        return QStringLiteral("org.lovo.plovo");
    if (suffix == QLatin1String("rlovo"))
        return QStringLiteral("org.lovo.rlovo");
    return {};
}

// Produces RFC 4122 byte order, the same order that uuidFromBytes in the module reads back.
LovoGlanceUUIDBytes uuidBytes(const char *text)
{
    LovoGlanceUUIDBytes bytes;
    const QByteArray id = QUuid::fromString(QLatin1String(text)).toRfc4122();
    std::memcpy(bytes.byte, id.constData(), 16);
    return bytes;
}

// The module path is resolved against the executable's own folder, not the current directory.
QString defaultPlugin()
{
    const QString folder = QCoreApplication::applicationDirPath();
    return QDir(folder).absoluteFilePath(QStringLiteral(LOVOGLANCE_RELATIVE_MODULE));
}

// What the command line asks.
struct Options {
    bool preview = false;
    int size = DefaultSize;
    QString type, plugin;
    int timeout = 30;
    // The default is 512 << 20, that is 536870912 bytes.
    qint64 maxBytes = qint64(512) << 20;
    QString input, output;
};

// Reads the options and the two paths; gives an exit status when they cannot serve.
std::optional<int> readArguments(const QStringList &arguments, Options *options)
{
    QStringList positional;
    // Options and the two paths may come in any order. An option's value is the next argument,
    // whatever it looks like.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // Moves i past the value it takes; returns false when the option is the last argument.
        auto next = [&](QString *value) {
            if (i + 1 >= arguments.size())
                return false;
            *value = arguments.at(++i);
            return true;
        };
        QString value;
        bool ok = true;
        if (a == QLatin1String("--preview")) {
            options->preview = true;
        } else if (a == QLatin1String("-s") || a == QLatin1String("--size")) {
            if (!next(&value))
                return usage("-s needs a size");
            options->size = value.toInt(&ok);
            if (!ok || options->size < 1 || options->size > MaximumSize)
                return usage("the size is a whole number from 1 to 4096");
        } else if (a == QLatin1String("--type")) {
            if (!next(&options->type) || options->type.isEmpty())
                return usage("--type needs a type");
        } else if (a == QLatin1String("--plugin")) {
            if (!next(&options->plugin) || options->plugin.isEmpty())
                return usage("--plugin needs a module");
        } else if (a == QLatin1String("--timeout")) {
            if (!next(&value))
                return usage("--timeout needs seconds");
            options->timeout = value.toInt(&ok);
            if (!ok || options->timeout < 1)
                return usage("the timeout is a whole number of seconds, at least 1");
        } else if (a == QLatin1String("--max-bytes")) {
            if (!next(&value))
                return usage("--max-bytes needs a number");
            options->maxBytes = value.toLongLong(&ok);
            if (!ok || options->maxBytes < 1)
                return usage("--max-bytes is a whole number, at least 1");
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return usage(qPrintable(QStringLiteral("unknown option %1").arg(a)));
        } else {
            positional << a;
        }
    }
    // Exactly two paths are needed; none, one or three give the plain usage text.
    if (positional.size() != 2)
        return usage();

    // A path or a file URI.
    QString input = positional.at(0);
    // Only a strictly encoded URL naming a local file is accepted; any other scheme written with
    // :// is refused.
    if (input.startsWith(QLatin1String("file:"))) {
        const QUrl url = QUrl::fromEncoded(input.toUtf8(), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            return usage("INPUT is no local file");
        input = url.toLocalFile();
    } else if (input.contains(QLatin1String("://"))) {
        return usage("INPUT is no local file");
    }
    // Relative paths are made absolute against the current directory.
    options->input = QFileInfo(input).absoluteFilePath();
    options->output = QFileInfo(positional.at(1)).absoluteFilePath();
    // An explicit --type wins over the suffix.
    if (options->type.isEmpty())
        options->type = typeForPath(options->input);
    if (options->type.isEmpty()) {
        std::fprintf(stderr, "lovoglance-thumbnailer: %s is no outline document\n", qPrintable(options->input));
        return ExitNothing;
    }
    // No value means the work goes on.
    return std::nullopt;
}

// Loads the module and has it draw into the host; false when it could not be asked.
bool generate(const Options &options, Host *host)
{
    // An empty --plugin means the module beside the executable.
    QLibrary module(options.plugin.isEmpty() ? defaultPlugin() : options.plugin);
    auto factory = reinterpret_cast<LovoGlanceFactoryFunction>(module.resolve(LOVOGLANCE_FACTORY_SYMBOL));
    if (!factory) {
        std::fprintf(stderr, "lovoglance-thumbnailer: cannot load the module: %s\n", qPrintable(module.errorString()));
        return false;
    }
    // A null instance means the module does not offer the generator type.
    void *instance = factory(nullptr, uuidBytes(LOVOGLANCE_GENERATOR_TYPE));
    if (!instance)
        return false;
    // The instance's first field is its table pointer, as the interface header lays down.
    auto *table = *static_cast<LovoGlanceGeneratorInterface **>(instance);
    void *generator = nullptr;
    // The instance still holds the factory's reference, so it is released before giving up.
    if (table->queryInterface(instance, uuidBytes(LOVOGLANCE_GENERATOR_CALLBACKS), &generator) != LOVOGLANCE_OK ||
        !generator) {
        table->release(instance);
        return false;
    }

    // The host pointer is this Host, which each host function above casts back.
    LovoGlanceRequest request{&s_functions, host, quint64(options.maxBytes)};
    const QByteArray url = QUrl::fromLocalFile(options.input).toEncoded();
    const QByteArray typeName = options.type.toUtf8();
    // A preview takes no size; a thumbnail gets SIZE as both its largest width and its largest
    // height.
    if (options.preview)
        table->generatePreviewForURL(generator, &request, url.constData(), typeName.constData(), nullptr);
    else
        table->generateThumbnailForURL(generator, &request, url.constData(), typeName.constData(), nullptr,
                                       options.size, options.size);
    // Two releases: one for the reference the query added, one for the factory's.
    table->release(generator);
    table->release(instance);
    // True even when nothing was drawn; writeOut decides by what was handed over.
    return true;
}

// Only what was drawn and handed over is written, whole or not at all.
bool writeOut(const Host &host, const QByteArray &temporary, const QString &output)
{
    bool written = false;
    // kept holds a context only when the module both flushed and released it.
    if (Context *context = host.kept.get()) {
        // A PDF was already written to the temporary file when its painter ended; it counts only
        // with a page begun and some bytes in the file. An image is saved to the temporary path
        // now.
        if (context->pdf)
            written = context->pages > 0 && QFileInfo(host.temporary).size() > 0;
        else
            written = context->image.save(host.temporary, "PNG");
    }
    if (written)
        written = ::rename(temporary.constData(), QFile::encodeName(output).constData()) == 0;
    return written;
}

} // namespace

int main(int argc, char **argv)
{
    // Started by a file manager: no display, perhaps no home folder.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    // Ours alone: Qt would take options such as --plugin for itself.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // argc of 1 hands Qt argv[0] alone. qtArgc is a variable because QApplication keeps a
    // reference to it for the application's lifetime.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    Options options;
    if (const std::optional<int> status = readArguments(arguments, &options))
        return *status;

    Host host;
    host.size = options.size;
    // A hidden name, unique to this process, beside OUTPUT: for /tmp/a.png and process 42 it is
    // /tmp/.a.png.42.part.
    host.temporary = QFileInfo(options.output).absolutePath() + QStringLiteral("/.") +
                     QFileInfo(options.output).fileName() +
                     QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    const QByteArray temporary = QFile::encodeName(host.temporary);
    // The buffer must hold the path and its terminating NUL, so a path of 4096 bytes is already
    // too long. The copy takes the NUL that constData ends with.
    if (temporary.size() >= qsizetype(sizeof s_temporary))
        return usage("OUTPUT's path is too long");
    std::memcpy(s_temporary, temporary.constData(), std::size_t(temporary.size()) + 1);
    // The path is copied before the handler is set and the alarm starts, so a watchdog that fires
    // always finds the full path.
    std::signal(SIGALRM, watchdog);
    ::alarm(unsigned(options.timeout));

    if (!generate(options, &host))
        return ExitNothing;
    const bool written = writeOut(host, temporary, options.output);
    ::alarm(0);
    // A failed write may leave a temporary file behind, so it is removed whether or not one was
    // made.
    if (!written) {
        ::unlink(temporary.constData());
        return ExitNothing;
    }
    // After the rename the temporary path no longer exists, so nothing is left to unlink.
    s_temporary[0] = 0;
    return ExitWritten;
}
