// launch-peer FILE.opml: the plainest Qt program that shows an outline file.
// It reads the file with QXmlStreamReader into a QStandardItemModel, shows
// it in a QTreeView and quits after the view's first paint. The launch
// benchmark times it beside Lovo on the same file.
#include <QApplication>
#include <QFile>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

// Quits at the next turn after the watched widget's first paint.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(object, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: launch-peer FILE.opml\n");
        return 2;
    }
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "launch-peer: cannot open %s\n", argv[1]);
        return 1;
    }
    QStandardItemModel model;
    QStandardItem *parent = model.invisibleRootItem();
    QXmlStreamReader xml(&file);
    bool inBody = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("body")) {
                inBody = true;
            } else if (inBody && xml.name() == QLatin1String("outline")) {
                auto *item = new QStandardItem(xml.attributes().value(QLatin1String("text")).toString());
                item->setEditable(true);
                parent->appendRow(item);
                parent = item;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("body"))
                inBody = false;
            else if (inBody && xml.name() == QLatin1String("outline") && parent->parent())
                parent = parent->parent();
            else if (inBody && xml.name() == QLatin1String("outline"))
                parent = model.invisibleRootItem();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        std::fprintf(stderr, "launch-peer: %s\n", qPrintable(xml.errorString()));
        return 1;
    }
    QTreeView view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.expandAll();
    view.resize(800, 600);
    view.setWindowTitle(QFile::decodeName(argv[1]));
    FirstPaint watcher;
    view.viewport()->installEventFilter(&watcher);
    view.show();
    return app.exec();
}
