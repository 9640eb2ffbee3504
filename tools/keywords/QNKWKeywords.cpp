/*
 * Command-line tool that lists or replaces the keywords stored in a document's properties.
 * QNKWMain reads the arguments: "-r" lists, "-w" writes, and fewer than three arguments print the
 * usage text. Both actions expand a leading tilde, make the path absolute and load the file into a
 * QNDataManager through a bounded read. Listing joins the keywords with commas, with a comma
 * inside a keyword escaped. Writing normalizes the keywords, refuses files of a newer version,
 * serializes the document and replaces the file atomically. Failures are logged and return -1;
 * success returns 0.
 */
#include "tools/keywords/QNKWKeywords.h"

#include "model/QNDataManager.h"
#include "model/QNNativeArchive.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <sys/types.h>

namespace {

const QString kDocumentProperties = QStringLiteral("documentProperties");
const QString kKeywords = QStringLiteral("keywords");
const QString kDocumentFileVersion = QStringLiteral("documentFileVersion");

// Status for every failure; success is 0.
constexpr int kFailure = -1;

const char *const kUsage[] = {
    "",
    "",
    " lovotag - Command line utility to read and write keywords field in properties of Lovo documents.",
    "",
    " lovotag -r fullpath",
    "    It reads keywords from file where fullpath and lists keywords.",
    "",
    " lovotag -w fullpath [keyword1 keyword2 ...]",
    "    It writes keywords into file where fullpath.",
    "",
};

bool isReplacedByASpace(char32_t c)
{
    switch (c) {
    // The listed code points, and any character whose category is control or format, become a
    // space.
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        break;
    }
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString homeOfUser(const QString &user)
{
    // A bare "~" means the current user's home.
    if (user.isEmpty())
        return QDir::homePath();
    const QByteArray name = user.toUtf8();
    // A user that getpwnam does not know gives an empty home, which leaves the path unexpanded.
    if (const passwd *entry = ::getpwnam(name.constData()))
        return QString::fromLocal8Bit(entry->pw_dir);
    return {};
}

} // namespace

std::optional<QString> QNKWFilePathForPath(const QString &path)
{
    // An empty path is a failure; any other path gives a result.
    if (path.isEmpty())
        return std::nullopt;
    QString expanded = path;
    if (path.startsWith(QLatin1Char('~'))) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        // For "~u/x" the slash is at 2 and the user is "u"; for "~/x" the user is empty; for "~"
        // alone there is no slash and the user is empty.
        const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
        const QString home = homeOfUser(user);
        if (!home.isEmpty()) // an unknown user leaves the path as it is, like the shell
            expanded = home + (slash < 0 ? QString() : path.mid(slash));
    }
    // Relative paths are made absolute against the current directory.
    return QFileInfo(expanded).absoluteFilePath();
}

QStringList QNKWNormalizedKeywords(const QStringList &keywords)
{
    QStringList result;
    result.reserve(keywords.size());
    for (const QString &keyword : keywords) {
        QString normalized;
        normalized.reserve(keyword.size());
        // A surrogate pair is checked as one code point and copied as its two code units; a lone
        // surrogate is checked and copied alone.
        for (qsizetype i = 0; i < keyword.size();) {
            char32_t c = keyword[i].unicode();
            qsizetype width = 1;
            if (QChar::isHighSurrogate(c) && i + 1 < keyword.size() && keyword[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(keyword[i], keyword[i + 1]);
                width = 2;
            }
            // For example "a\tb" becomes "a b"; the string keeps its length, since each replaced
            // character is a single code unit.
            if (isReplacedByASpace(c))
                normalized.append(QLatin1Char(' '));
            else
                normalized.append(keyword.mid(i, width));
            i += width;
        }
        result.append(normalized);
    }
    return result;
}

std::unique_ptr<QNDataManager> QNKWDataManagerForURL(const QString &filePath)
{
    auto manager = std::make_unique<QNDataManager>();
    bool loaded = false;
    auto load = [&](const QByteArray &data) {
        try {
            // An empty type name is passed, so the model decides how to read the bytes.
            loaded = manager->loadDataRepresentationOfType(data, QString());
        } catch (const std::exception &) {
            // Not an archive, or one the model refuses: an ordinary bad file here.
            loaded = false;
        }
    };
    // Bounded as the application reads documents. No header asked of the file: an empty one
    // goes to the model too, which reports that it holds no data.
    const bool read = platform::readRegularFileThrough(filePath, nullptr, {{}, QNNativeArchive::ReadMemoryPerByte}, load);
    // A failed read and data the model refuses both log the same message and give no manager.
    if (!read || !loaded) {
        platform::log(QStringLiteral("fail: open document"));
        return nullptr;
    }
    return manager;
}

namespace {

// The document at a command-line path, with the file path it was read from; none after
// the failure was logged.
std::unique_ptr<QNDataManager> openDocumentAtPath(const QString &path, QString &filePath)
{
    // Only an empty path fails here; a nonexistent file fails later, when it is read.
    const std::optional<QString> expanded = QNKWFilePathForPath(path);
    if (!expanded) {
        platform::log(QStringLiteral("fail: file path"));
        return nullptr;
    }
    // The resolved path is handed back, so the writer can replace the same file it read.
    filePath = *expanded;
    return QNKWDataManagerForURL(filePath);
}

} // namespace

int QNKWListKeywordsAtPath(const QString &path, QByteArray &out)
{
    QString filePath;
    const std::unique_ptr<QNDataManager> manager = openDocumentAtPath(path, filePath);
    if (!manager)
        return kFailure;
    const QVariant properties = manager->objectValueForKey(kDocumentProperties);
    // A document without a properties map has no keywords; that lists nothing and still returns
    // success.
    if (properties.typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariant keywords = properties.toMap().value(kKeywords);
    if (keywords.typeId() != QMetaType::QVariantList && keywords.typeId() != QMetaType::QStringList)
        return 0;
    bool first = true;
    for (const QVariant &keyword : keywords.toList()) {
        QString text = keyword.toString();
        // For example the keywords "a,b" and "c" print as "a\,b,c".
        text.replace(QLatin1Char(','), QStringLiteral("\\,"));
        if (!first)
            out.append(',');
        out.append(text.toUtf8());
        first = false;
    }
    return 0;
}

int QNKWWriteKeywordsAtPath(const QString &path, const std::optional<QStringList> &keywords)
{
    // No keyword list at all is a failure; an empty list clears the keywords.
    if (!keywords)
        return kFailure;
    QString filePath;
    const std::unique_ptr<QNDataManager> manager = openDocumentAtPath(path, filePath);
    if (!manager)
        return kFailure;

    // A document written by a newer version may hold what this build cannot keep.
    const QVariant version = manager->objectValueForKey(kDocumentFileVersion);
    // A missing version passes; a version above what this build writes stops the write before
    // anything changes.
    if (version.isValid() && version.toULongLong() > QNKWDocumentFileVersion) {
        platform::log(QStringLiteral("fail: open document"));
        return kFailure;
    }

    const QVariant properties = manager->objectValueForKey(kDocumentProperties);
    if (properties.typeId() != QMetaType::QVariantMap) {
        platform::log(QStringLiteral("fail: write document"));
        return kFailure;
    }
    QVariantMap updated = properties.toMap();
    QVariantList normalized;
    for (const QString &keyword : QNKWNormalizedKeywords(*keywords))
        normalized.append(keyword);
    // Stored as a list of strings under the keywords key; every other property is kept as it was.
    updated.insert(kKeywords, normalized);
    manager->setObjectValueForKey(updated, kDocumentProperties);

    QByteArray data;
    try {
        data = manager->dataRepresentation();
    } catch (const std::exception &) {
        // A failed serialization ends as empty data, which the check below reports.
        data.clear();
    }
    if (data.isEmpty()) {
        platform::log(QStringLiteral("fail: write document"));
        return kFailure;
    }

    // Written beside the old file and renamed over it: an interrupted write leaves the old file whole.
    platform::Error error;
    if (!platform::writeFileAtomically(filePath, data, &error)) {
        platform::log(QStringLiteral("fail: write document"));
        return kFailure;
    }
    return 0;
}

int QNKWMain(const QStringList &arguments, QByteArray &out)
{
    int status = 0;
    try {
        if (arguments.size() < 3) {
            // Fewer than three arguments print the usage lines and return success.
            for (const char *line : kUsage) {
                out.append(line);
                out.append('\n');
            }
        } else if (arguments[1] == QLatin1String("-r")) {
            status = QNKWListKeywordsAtPath(arguments[2], out);
        } else if (arguments[1] == QLatin1String("-w")) {
            // Everything after the path is taken as keywords, so "-w path" alone writes an empty
            // list.
            status = QNKWWriteKeywordsAtPath(arguments[2], arguments.mid(3));
        }
    } catch (const std::exception &) {
        // An exception from either action is logged and gives the failure status.
        platform::log(QStringLiteral("fail: open document"));
        status = kFailure;
    }
    // The output always ends with a newline, even after a failure.
    out.append('\n');
    return status;
}
