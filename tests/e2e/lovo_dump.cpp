// lovo-dump: prints a native outline document as indented text, read with the
// program's own reader, for the end-to-end tests.
//
//   lovo-dump FILE               one line per item, two spaces per level; a note
//                                follows its item, each line as "<indent>| text"
//   lovo-dump --fonts FILE       as the first form, each title followed by a tab
//                                and the font of its first character ("-" when
//                                it has none of its own), e.g. "Alpha\tHelvetica 13"
//   lovo-dump --styles FILE      as the first form, each rich title followed by
//                                its runs: " {font size[ underline][ color], ...}"
//   lovo-dump --checks FILE      as the first form, each title followed by a tab
//                                and its check state: "[x]" checked, "[ ]" not
//   lovo-dump --labels FILE      as the first form, each labelled title followed
//                                by a tab and its label number, e.g. "Beta\t2"
//   lovo-dump --key KEY FILE     the value the document keeps under KEY (on its
//                                root item), one line; nothing when it has none
//   lovo-dump --make FILE        the reverse: writes the outline read from the
//                                standard input, in the first form, as a
//                                document of its own
//   lovo-dump --defaults FILE    the settings file FILE as one JSON object
//   lovo-dump --set-defaults FILE  sets the keys of the JSON object read from
//                                the standard input in the settings file FILE
//                                (made when missing), the other keys kept
//
// Exit status 1 when the file cannot be read as an outline.
#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "platform/graphics/Color.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>

namespace {

QString plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<platform::AttributedString>())
        return value.value<platform::AttributedString>().string();
    return value.toString();
}

QJsonValue json(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<platform::AttributedString>())
        return plain(value);
    // A reference to an item (the items shown in tabs): its title.
    if (value.metaType() == QMetaType::fromType<platform::CodingPtr>()) {
        const auto item = std::dynamic_pointer_cast<QNNode>(value.value<platform::CodingPtr>());
        return item ? QJsonValue(QStringLiteral("item:") + plain(item->dataForKey(QStringLiteral("title"))))
                    : QJsonValue();
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QJsonArray list;
        for (const QVariant &entry : value.toList())
            list.append(json(entry));
        return list;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QJsonObject map;
        const QVariantMap entries = value.toMap();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            map.insert(it.key(), json(it.value()));
        return map;
    }
    const QJsonValue converted = QJsonValue::fromVariant(value);
    return converted.isNull() && value.isValid() ? QJsonValue(value.toString()) : converted;
}

void put(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

bool s_fonts = false;

QString fontOf(const QVariant &title)
{
    if (title.metaType() != QMetaType::fromType<platform::AttributedString>())
        return QStringLiteral("-");
    const platform::AttributedString text = title.value<platform::AttributedString>();
    const QVariant font = text.length() > 0 ? text.attributesAtIndex(0).value(platform::FontAttributeName) : QVariant();
    if (!font.canConvert<platform::Font>())
        return QStringLiteral("-");
    const platform::Font f = font.value<platform::Font>();
    return f.fontName() + QLatin1Char(' ') + QString::number(f.pointSize());
}

bool g_styles = false;

// The runs of a rich title: font, size, underline and colour.
QString styles(const QVariant &title)
{
    if (!g_styles || title.metaType() != QMetaType::fromType<platform::AttributedString>())
        return QString();
    QStringList runs;
    for (const platform::AttributedString::Run &run : title.value<platform::AttributedString>().runs()) {
        const platform::Font font = run.attributes.value(platform::FontAttributeName).value<platform::Font>();
        QString text = font.fontName() + QLatin1Char(' ') + QString::number(font.pointSize());
        if (run.attributes.value(platform::UnderlineStyleAttributeName).toInt())
            text += QStringLiteral(" underline");
        const QVariant color = run.attributes.value(platform::ForegroundColorAttributeName);
        if (color.isValid())
            text += QLatin1Char(' ') + color.value<platform::Color>().toQColor().name();
        runs << text;
    }
    return QStringLiteral(" {") + runs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

bool s_checks = false;

QString checkBoxOf(const QNNodeRef &item)
{
    if (!s_checks)
        return QString();
    return item->dataForKey(QStringLiteral("checkStatus")).toBool() ? QStringLiteral("\t[x]") : QStringLiteral("\t[ ]");
}

bool s_labels = false;

QString labelOf(const QNNodeRef &item)
{
    const int label = s_labels ? item->dataForKey(QStringLiteral("label")).toInt() : 0;
    return label ? QLatin1Char('\t') + QString::number(label) : QString();
}

void dumpItem(const QNNodeRef &item, int depth)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    const QVariant title = item->dataForKey(QStringLiteral("title"));
    put(indent + plain(title) + (s_fonts ? QLatin1Char('\t') + fontOf(title) : QString()) + styles(title)
        + checkBoxOf(item) + labelOf(item));
    const QString note = plain(item->dataForKey(QStringLiteral("note")));
    if (!note.isEmpty())
        for (const QString &line : note.split(QLatin1Char('\n')))
            put(indent + QStringLiteral("| ") + line);
    for (const QNNodeRef &child : item->children())
        dumpItem(child, depth + 1);
}

// Items from indented text as dumpItem prints it.
bool makeOutline(QNDataSource &dataSource, const QString &text)
{
    std::vector<QNNodeRef> parents{dataSource.rootItem()};
    QNNodeRef last;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        qsizetype spaces = 0;
        while (spaces < line.size() && line.at(spaces) == QLatin1Char(' '))
            ++spaces;
        const QString content = line.mid(spaces);
        if (content.startsWith(QLatin1String("| "))) {
            if (!last)
                return false;
            const QString note = plain(last->dataForKey(QStringLiteral("note")));
            last->setDataForKey(note.isEmpty() ? content.mid(2) : note + QLatin1Char('\n') + content.mid(2),
                                QStringLiteral("note"));
            continue;
        }
        // parents[d] is the parent of an item at depth d: one level deeper than the last at most.
        const size_t depth = size_t(spaces / 2);
        if (depth >= parents.size())
            return false;
        parents.resize(depth + 1);
        last = QNNode::create();
        last->setDataForKey(content, QStringLiteral("title"));
        parents.back()->addChild(last);
        parents.push_back(last);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QStringList keys;
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--fonts")) {
        s_fonts = true;
        arguments.removeFirst();
    } else if (!arguments.isEmpty() && arguments.first() == QLatin1String("--styles")) {
        g_styles = true;
        arguments.removeFirst();
    } else if (!arguments.isEmpty() && arguments.first() == QLatin1String("--checks")) {
        s_checks = true;
        arguments.removeFirst();
    } else if (!arguments.isEmpty() && arguments.first() == QLatin1String("--labels")) {
        s_labels = true;
        arguments.removeFirst();
    }
    while (arguments.size() >= 2 && arguments.first() == QLatin1String("--key")) {
        keys.append(arguments.at(1));
        arguments = arguments.mid(2);
    }
    if (arguments.size() == 2 && arguments.first() == QLatin1String("--defaults")) {
        QFile file(arguments.at(1));
        const std::optional<QVariantMap> values =
            file.open(QIODevice::ReadOnly) ? platform::UserDefaults::decodeValues(file.readAll()) : std::nullopt;
        if (!values) {
            std::fprintf(stderr, "lovo-dump: %s is no settings file\n", qPrintable(arguments.at(1)));
            return 1;
        }
        std::fputs(QJsonDocument::fromVariant(*values).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputs("\n", stdout);
        return 0;
    }
    if (arguments.size() == 2 && arguments.first() == QLatin1String("--set-defaults")) {
        QFile existing(arguments.at(1));
        QVariantMap values;
        if (existing.open(QIODevice::ReadOnly))
            values = platform::UserDefaults::decodeValues(existing.readAll()).value_or(QVariantMap());
        existing.close();
        QTextStream in(stdin);
        const QJsonDocument changes = QJsonDocument::fromJson(in.readAll().toUtf8());
        if (!changes.isObject()) {
            std::fprintf(stderr, "lovo-dump: the standard input holds no JSON object\n");
            return 2;
        }
        const QVariantMap given = changes.object().toVariantMap();
        for (auto it = given.begin(); it != given.end(); ++it)
            values.insert(it.key(), it.value());
        const QByteArray data = platform::UserDefaults::encodeValues(values);
        QSaveFile file(arguments.at(1));
        if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            std::fprintf(stderr, "lovo-dump: cannot write %s\n", qPrintable(arguments.at(1)));
            return 1;
        }
        return 0;
    }
    if (arguments.size() == 2 && arguments.first() == QLatin1String("--make")) {
        QNDataSource dataSource;
        QTextStream in(stdin);
        QSaveFile file(arguments.at(1));
        if (!makeOutline(dataSource, in.readAll())) {
            std::fprintf(stderr, "lovo-dump: the outline skips a level\n");
            return 2;
        }
        const QByteArray data = dataSource.dataRepresentation();
        if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            std::fprintf(stderr, "lovo-dump: cannot write %s\n", qPrintable(arguments.at(1)));
            return 1;
        }
        return 0;
    }
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: lovo-dump [--fonts | --styles | --checks | --labels | --key KEY...] FILE | lovo-dump --make FILE | lovo-dump [--set-]defaults FILE\n");
        return 2;
    }
    QFile file(arguments.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "lovo-dump: cannot read %s\n", qPrintable(arguments.first()));
        return 1;
    }
    QNDataSource dataSource;
    if (!dataSource.loadDataRepresentationOfType(file.readAll(), QString()) || !dataSource.rootItem()) {
        std::fprintf(stderr, "lovo-dump: %s is no outline\n", qPrintable(arguments.first()));
        return 1;
    }
    // The list of items shown in tabs holds the root item itself: let the tree go at exit.
    struct Release {
        QNDataSource &dataSource;
        ~Release() { dataSource.rootItem()->removeDataForKey(QStringLiteral("rootItems")); }
    } release{dataSource};
    if (!keys.isEmpty()) {
        for (const QString &key : keys) {
            const QVariant value = dataSource.objectValueForKeyByItem(key, dataSource.rootItem());
            if (!value.isValid())
                put(QString());
            else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap)
                put(QString::fromUtf8(QJsonDocument::fromVariant(json(value).toVariant()).toJson(QJsonDocument::Compact)));
            else
                put(plain(value));
        }
        return 0;
    }
    for (const QNNodeRef &item : dataSource.rootItem()->children())
        dumpItem(item, 0);
    return 0;
}
