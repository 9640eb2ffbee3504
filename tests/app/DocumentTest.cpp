#include "app/WLDocument.h"

#include "model/QNExceptionController.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeController.h"
#include "model/WLUIString.h"
#include "model/QNTreeDataConverter.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"
#include "platform/core/NotificationCenter.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/RTFReader.h"
#include "tests/model/OutlineShape.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::Error;
using platform::SaveOperation;

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

struct ScriptedImport : WLTextImportContext {
    bool inOpen = true;
    bool automatic = true;
    platform::StringEncoding selected = platform::UTF8StringEncoding;
    QList<platform::StringEncoding> recent;
    std::optional<platform::StringEncoding> answer; // nothing: Cancel; 0: the preview's echo
    std::vector<platform::StringEncoding> previews;
    bool isInOpenDocument() const override { return inOpen; }
    bool isAuto() const override { return automatic; }
    platform::StringEncoding selectedEncoding() const override { return selected; }
    QList<platform::StringEncoding> recentlyUsedEncodings() const override { return recent; }
    std::optional<platform::StringEncoding> previewFileURL(const QUrl &, platform::StringEncoding encoding) override
    {
        previews.push_back(encoding);
        if (answer && *answer == 0)
            return encoding;
        return answer;
    }
};

struct ViewsDouble : WLDocumentViews {
    QNNodeRef shown;
    int displayed = 0, stored = 0;
    bool throwOnStore = false;
    int rootShown = 0;
    QNNodeRef shownItem() const override { return shown; }
    void showRootWidget() override { ++rootShown; }
    void storeWindowInfo(WLDocument &document) override
    {
        ++stored;
        document.dataSource()->setObjectValueForKey(QStringLiteral("{{0, 0}, {400, 300}}"), QStringLiteral("windowFrame"));
        document.dataSource()->setObjectValueForKey(QStringList{"Title"}, QStringLiteral("columnTitles"));
        if (throwOnStore)
            QNExceptionController::raiseWithString(QStringLiteral("store failed"));
    }
    void displayWindows() override { ++displayed; }
};

struct AlertAnswers : WLDocumentAlerts {
    bool ok = true;
    int asked = 0;
    bool runCriticalAlert(const QString &, const QString &) override
    {
        ++asked;
        return ok;
    }
};

class WLDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WLDocument::setTextImportContext(&import);
        WLDocument::setDocumentAlerts(&alerts);
    }
    void TearDown() override
    {
        WLDocument::setTextImportContext(nullptr);
        WLDocument::setDocumentAlerts(nullptr);
    }
    // A document holding the outline, as a new document would.
    std::unique_ptr<WLDocument> makeDocument(const std::string &shape, bool rich = false)
    {
        auto doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), shape);
        doc->undoManager()->disableUndoRegistration();
        doc->setIsDocumentRichText(rich, WLDocument::nativeFileTypeWithRichText(rich));
        doc->undoManager()->enableUndoRegistration();
        return doc;
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    // Saves and reads back into a new document whose settings are restored.
    std::unique_ptr<WLDocument> roundTrip(WLDocument &doc, const QString &name, const QString &type)
    {
        Error error;
        EXPECT_TRUE(doc.saveToURL(url(name), type, SaveOperation::SaveAs, &error)) << error.code;
        auto back = std::make_unique<WLDocument>();
        EXPECT_TRUE(back->initWithContentsOfURL(url(name), type, &error)) << error.code;
        if (back->dataSource() && WLDocument().isNativeType(type))
            back->restoreDocumentInfo();
        return back;
    }

    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
    ScriptedImport import;
    AlertAnswers alerts;
};

// The outline's shape by the text of its titles, plain or rich.
QString shapeOf(const QNNodeRef &parent)
{
    QStringList parts;
    for (const QNNodeRef &child : parent->children()) {
        QString part = QNNode::textOfValue(child->data().value(QStringLiteral("title")));
        if (child->countChildren() > 0)
            part += '(' + shapeOf(child) + ')';
        parts << part;
    }
    return parts.join(' ');
}

QString rootShape(const WLDocument &doc)
{
    return shapeOf(doc.dataSource()->rootItem());
}

} // namespace

TEST_F(WLDocumentTest, NativeRoundTripKeepsOutlineAndSettingsAndCleansTheRootItem)
{
    auto doc = makeDocument("A(B C(D)) E", true);
    ViewsDouble views;
    doc->setViews(&views);
    doc->setLabelNameAtIndex(QStringLiteral("Urgent"), 2);
    doc->setLabelColorAtIndex(platform::Color::colorWithCalibratedRed(0.1, 0.2, 0.3), 6);
    doc->setProperties({{"title", "Plans"}, {"authors", "Ann"}, {"keywords", QVariantList{"x", "y"}}});
    doc->toggleShowNumberLabel();
    doc->toggleShowCheckBox();
    doc->setPrintSetting(QStringLiteral("printTreeViewOption"), 2u);
    doc->setPrintSetting(QStringLiteral("printLeftMargin"), QStringLiteral("36.5"));

    auto back = roundTrip(*doc, "a.rlovo", WLDocument::RichNativeType);
    EXPECT_EQ(views.stored, 1);
    // After the write the root item keeps only these of the document's keys.
    QStringList kept;
    for (const QString &key : doc->dataSource()->rootItem()->data().keys())
        if (key != QLatin1String("title") && key != QLatin1String("note"))
            kept << key;
    kept.sort();
    EXPECT_EQ(kept, QStringList({"columnTitles", "documentFileVersion", "showNumberLabel"}));

    EXPECT_EQ(rootShape(*back), "A(B C(D)) E");
    EXPECT_TRUE(back->isDocumentRichText());
    EXPECT_EQ(back->fileType(), WLDocument::RichNativeType);
    EXPECT_EQ(back->labelNameAtIndex(2), "Urgent");
    EXPECT_EQ(back->labelColorAtIndex(6), platform::Color::colorWithCalibratedRed(0.1, 0.2, 0.3));
    EXPECT_EQ(back->title(), "Plans");
    EXPECT_EQ(back->properties().value("authors"), "Ann");
    EXPECT_TRUE(back->showNumberLabel());
    EXPECT_TRUE(back->showCheckBox());
    EXPECT_EQ(back->printSettings().value("printTreeViewOption").toULongLong(), 2u);
    EXPECT_EQ(back->printSettings().value("printLeftMargin"), "36.5");
    EXPECT_FALSE(back->undoManager()->canUndo()) << "reading registers no undo";
    EXPECT_FALSE(back->isDocumentEdited());
    EXPECT_THROW(back->restoreDocumentInfo(), QNException);
}

TEST_F(WLDocumentTest, PythonReadsTheNativeFile)
{
    auto doc = makeDocument("First Second");
    Error error;
    ASSERT_TRUE(doc->saveToURL(url("p.plovo"), WLDocument::PlainNativeType, SaveOperation::SaveAs, &error));
    QProcess python;
    python.start("python3", {"-c", "import plistlib,sys; p=plistlib.load(open(sys.argv[1],'rb'));"
                                   "assert p['$archiver']=='NSKeyedArchiver'; "
                                   "s=[o for o in p['$objects'] if isinstance(o,str)]; "
                                   "assert 'First' in s and 'Second' in s, s",
                             path("p.plovo")});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

TEST_F(WLDocumentTest, NativeReadFailures)
{
    auto withVersion = [&](const char *name, QVariant version, bool sound = true) {
        auto doc = makeDocument("A");
        Error error;
        doc->saveToURL(url(name), WLDocument::PlainNativeType, SaveOperation::SaveAs, &error);
        // Rewrite with the version wanted.
        doc->dataSource()->setObjectValueForKey(version, QStringLiteral("documentFileVersion"));
        put(path(name), doc->dataSource()->dataRepresentationByItemAsRoot(doc->dataSource()->rootItem()));
    };
    withVersion("v20.plovo", 20u);
    withVersion("v21.plovo", 21u);
    withVersion("none.plovo", QVariant());
    // A sound archive whose item holds something other than text as its title or note.
    auto withValue = [&](const char *name, const char *key, const QVariant &value) {
        auto controller = std::make_shared<QNTreeController>();
        for (const char *title : {"Good", "Bad"}) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(QString::fromLatin1(title), QStringLiteral("title"));
            controller->tree()->rootNode()->addChildQuietly(item);
        }
        controller->tree()->rootNode()->childAtIndex(1)->setDataForKey(value, QString::fromLatin1(key));
        put(path(name), QNNativeArchive::archivedDataWithTreeController(controller));
    };
    withValue("number-title.plovo", "title", 7);
    withValue("array-title.plovo", "title", QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    withValue("number-note.plovo", "note", 2.5);
    withValue("array-note.rlovo", "note", QVariantList{1, 2});
    put(path("garbage.plovo"), "this is no archive");
    put(path("empty.plovo"), "");
    QDir(dir.path()).mkdir("folder.plovo");

    struct Case {
        const char *file;
        bool reads;
        qint64 code;
        const char *logLine;
    };
    const Case cases[] = {
        {"v20.plovo", true, 0, nullptr},
        {"none.plovo", true, 0, nullptr},
        {"v21.plovo", false, platform::FormattingError, "large Document file version."},
        {"number-title.plovo", false, platform::FileReadCorruptFileError, "Validation failed."},
        {"array-title.plovo", false, platform::FileReadCorruptFileError, "Validation failed."},
        {"number-note.plovo", false, platform::FileReadCorruptFileError, "Validation failed."},
        {"array-note.rlovo", false, platform::FileReadCorruptFileError, "Validation failed."},
        {"garbage.plovo", false, platform::FileReadCorruptFileError, nullptr},
        {"empty.plovo", false, platform::FileReadCorruptFileError, nullptr},
        {"folder.plovo", false, platform::FileReadUnknownError, nullptr},
        {"missing.plovo", false, platform::FileReadNoSuchFileError, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        platform::LogCapture log;
        auto doc = makeDocument("Kept");
        const QNDataSource *before = doc->dataSource();
        const QString rich = QFileInfo(QString::fromLatin1(c.file)).suffix() == "rlovo" ? WLDocument::RichNativeType
                                                                                        : WLDocument::PlainNativeType;
        Error error;
        EXPECT_EQ(doc->readFromURL(url(c.file), rich, &error), c.reads);
        if (!c.reads) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(rootShape(*doc), "Kept") << "a failed read leaves the document as it was";
            EXPECT_EQ(doc->dataSource(), before);
            EXPECT_EQ(doc->fileType(), WLDocument::PlainNativeType);
        }
        if (c.logLine && QString::fromLatin1(c.logLine) == "Validation failed.") {
            EXPECT_EQ(error.localizedDescription(), WLUIString::validationFailed());
        }
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine));
        }
        if (c.code == platform::FormattingError) {
            EXPECT_FALSE(error.localizedDescription().isEmpty());
        }
    }
}

// A large file is read through a mapping: cut short meanwhile, its lost pages read as
// zeros, and the read fails as a changed file whatever the reader made of them.
TEST_F(WLDocumentTest, ANativeFileCutShortWhileItIsReadFailsAsChanged)
{
    auto doc = makeDocument("");
    const QNNodeRef root = doc->dataSource()->rootItem();
    QNNodeRef parent = root;
    for (int i = 0; i < 20000; ++i) {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QStringLiteral("Item %1").arg(i), QStringLiteral("title"));
        if (i % 5 == 0)
            item->setDataForKey(QStringLiteral("Note %1").arg(i), QStringLiteral("note"));
        (i % 20 == 0 ? root : parent)->addChildQuietly(item);
        if (i % 20 == 0)
            parent = item;
    }
    Error error;
    ASSERT_TRUE(doc->saveToURL(url("large.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error));
    const QByteArray whole = contents(path("large.plovo"));
    ASSERT_GT(whole.size(), 1 << 20) << "large enough to be mapped";

    platform::FileReadSeam seam;
    for (const qint64 cutTo : {qint64(whole.size() / 2), qint64(whole.size() - 1), qint64(4096), qint64(0)}) {
        SCOPED_TRACE(cutTo);
        put(path("large.plovo"), whole);
        seam.whileMapped = [&] { ASSERT_TRUE(QFile(path("large.plovo")).resize(cutTo)); };
        platform::setFileReadSeam(&seam);
        auto kept = makeDocument("Kept");
        const QNDataSource *before = kept->dataSource();
        error = {};
        EXPECT_FALSE(kept->readFromURL(url("large.plovo"), WLDocument::PlainNativeType, &error));
        platform::setFileReadSeam(nullptr);
        EXPECT_EQ(error.code, platform::FileReadUnknownError);
        EXPECT_TRUE(error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().contains("changed"));
        EXPECT_EQ(rootShape(*kept), "Kept");
        EXPECT_EQ(kept->dataSource(), before);
    }
    put(path("large.plovo"), whole);
    auto back = makeDocument("");
    ASSERT_TRUE(back->readFromURL(url("large.plovo"), WLDocument::PlainNativeType, &error)) << error.code;
    EXPECT_EQ(shapeOf(back->dataSource()->rootItem()), shapeOf(root));
}

TEST_F(WLDocumentTest, UnreadableImportsAndAMissingEncodingSetting)
{
    put(path("broken.opml"), "<opml><body><outline text=");
    put(path("broken.rtf"), "this is no rich text");
    put(path("plain.txt"), "A\n");
    for (const auto &[file, type] : {std::pair{"broken.opml", WLDocument::OPMLType},
                                     std::pair{"broken.rtf", WLDocument::RTFType}}) {
        SCOPED_TRACE(file);
        auto doc = makeDocument("Kept");
        Error error;
        EXPECT_FALSE(doc->readFromURL(url(file), type, &error));
        EXPECT_NE(error.code, 0) << "every failure carries an error";
        EXPECT_EQ(rootShape(*doc), "Kept");
    }

    // Outside the Open command, no automatic detection and no export encoding: a raise.
    import.inOpen = false;
    auto &controller = platform::DefaultsController::sharedUserDefaultsController();
    controller.setValueForKeyPath(false, WLPrefKey::valuesKeyPath(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile));
    const QVariantMap initial = controller.initialValues();
    QVariantMap withoutEncoding = initial;
    withoutEncoding.remove(WLPrefKey::ExportTextEncoding);
    controller.setInitialValues(withoutEncoding);
    controller.setValueForKey(QVariant(), WLPrefKey::ExportTextEncoding);
    WLDocument doc;
    std::string reason;
    try {
        doc.readFromURL(url("plain.txt"), WLDocument::PlainTextType, nullptr);
    } catch (const QNException &e) {
        reason = e.reason().toStdString();
    }
    controller.setInitialValues(initial);
    EXPECT_EQ(reason, "no text encoding for import/export");
}

TEST_F(WLDocumentTest, AnUnknownTypeRaisesTheDetectionMessage)
{
    WLDocument doc;
    put(path("x.bin"), "x");
    platform::LogCapture log;
    try {
        doc.readFromURL(url("x.bin"), QStringLiteral("com.example.unknown"), nullptr);
        FAIL() << "no exception";
    } catch (const QNException &e) {
        EXPECT_TRUE(e.reason().endsWith(": File Type Detection Fail.")) << e.reason().toStdString();
        EXPECT_TRUE(e.reason().startsWith("\"com.example.unknown\" / "));
    }
    EXPECT_EQ(log.messages().size(), 1);
}

TEST_F(WLDocumentTest, TextImportEncodingPaths)
{
    put(path("utf8.txt"), "Caf\xc3\xa9\n\tcr\xc3\xa8me\n");
    put(path("latin1.txt"), "Caf\xe9\n");
    // Neither the detector nor Windows Latin 1 can place 0x81.
    put(path("undecided.txt"), "Caf\xe9\x81\n");
    struct Case {
        const char *name;
        const char *file;
        bool inOpen, automatic;
        platform::StringEncoding selected;
        QList<platform::StringEncoding> recent;
        std::optional<platform::StringEncoding> answer;
        std::vector<platform::StringEncoding> previews;
        qint64 code; // 0: reads
    };
    const auto U8 = platform::UTF8StringEncoding, L1 = platform::ISOLatin1StringEncoding,
               W1 = platform::WindowsCP1252StringEncoding;
    const Case cases[] = {
        {"chosen encoding decodes: no preview", "utf8.txt", true, false, U8, {}, {}, {}, 0},
        {"chosen encoding fails: preview with it", "latin1.txt", true, false, U8, {}, L1, {U8}, 0},
        {"chosen fails, cancelled", "latin1.txt", true, false, U8, {}, {}, {U8}, platform::UserCancelledError},
        {"detection always previews", "utf8.txt", true, true, 0, {}, U8, {U8}, 0},
        {"detection cancelled", "utf8.txt", true, true, 0, {}, {}, {U8}, platform::UserCancelledError},
        {"detection unsure: Windows Latin 1", "latin1.txt", true, true, 0, {U8, W1}, 0, {W1}, 0},
        {"detection unsure: an encoding chosen before that reads it", "latin1.txt", true, true, 0, {U8, L1}, 0, {L1}, 0},
        {"recent list supplies the candidate", "undecided.txt", true, true, 0, {U8, L1}, L1, {L1}, 0},
        {"nothing found: no preview", "undecided.txt", true, true, 0, {}, L1, {},
         platform::FileReadInapplicableStringEncodingError},
        {"accepted encoding fails to decode", "latin1.txt", true, false, U8, {}, U8, {U8},
         platform::FileReadInapplicableStringEncodingError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        import.inOpen = c.inOpen;
        import.automatic = c.automatic;
        import.selected = c.selected;
        import.recent = c.recent;
        import.answer = c.answer;
        import.previews.clear();
        WLDocument doc;
        Error error;
        const bool ok = doc.initWithContentsOfURL(url(c.file), WLDocument::PlainTextType, &error);
        EXPECT_EQ(ok, c.code == 0);
        if (!ok) {
            EXPECT_EQ(error.code, c.code);
            // Only the user's own cancel goes unexplained.
            EXPECT_EQ(error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().isEmpty(),
                      c.code == platform::UserCancelledError)
                << error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString().toStdString();
        }
        EXPECT_EQ(import.previews, c.previews);
        if (ok) {
            EXPECT_EQ(rootShape(doc).left(4), "Caf\u00e9");
            EXPECT_TRUE(doc.fileURL().isEmpty()) << "an import is untitled";
            EXPECT_EQ(doc.defaultDestination(), url(c.file));
            EXPECT_EQ(doc.displayName(), QFileInfo(c.file).completeBaseName());
            EXPECT_EQ(doc.autosavingFileType(), WLDocument::PlainNativeType);
            EXPECT_EQ(doc.dataSource()->objectValueForKey("selectedView").toUInt(), 0u);
            const QNNodeRef first = doc.dataSource()->rootItem()->children().front();
            EXPECT_EQ(first->isExpanded(), first->countChildren() > 0) << "an import opens expanded";
            EXPECT_FALSE(doc.undoManager()->canUndo()) << "reading registers no undo";
        }
    }
}

TEST_F(WLDocumentTest, RichTextReportsTheCharacterSetItDeclares)
{
    // The reader reports the declared character set as the platform's encoding.
    const struct {
        const char *rtf;
        std::optional<platform::StringEncoding> encoding;
    } headers[] = {
        {"{\\rtf1\\ansi\\ansicpg1252 x}", platform::WindowsCP1252StringEncoding},
        {"{\\rtf1\\mac x}", platform::MacOSRomanStringEncoding},
        {"{\\rtf1\\ansi x}", platform::WindowsCP1252StringEncoding},
        {"{\\rtf1\\ansicpg99999 x}", std::nullopt}, // unknown code page: nothing claimed
        {"{\\rtf1 x}", std::nullopt},
    };
    for (const auto &h : headers) {
        SCOPED_TRACE(h.rtf);
        EXPECT_EQ(platform::RTFReader::declaredCharacterEncoding(h.rtf), h.encoding);
    }
    EXPECT_EQ(platform::RTFReader::declaredCharacterEncoding("Caf\xe9"), std::nullopt) << "not RTF";
}

TEST_F(WLDocumentTest, TextImportOutsideTheOpenCommandFollowsTheSettings)
{
    put(path("latin1.txt"), "Caf\xe9\n");
    import.inOpen = false;
    auto &controller = platform::DefaultsController::sharedUserDefaultsController();
    controller.setValueForKeyPath(false, WLPrefKey::valuesKeyPath(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile));
    controller.setValueForKeyPath(QVariant::fromValue<qulonglong>(platform::ISOLatin1StringEncoding),
                                  WLPrefKey::valuesKeyPath(WLPrefKey::ExportTextEncoding));
    WLDocument doc;
    Error error;
    ASSERT_TRUE(doc.initWithContentsOfURL(url("latin1.txt"), WLDocument::PlainTextType, &error));
    EXPECT_EQ(rootShape(doc), "Caf\u00e9");
    EXPECT_TRUE(import.previews.empty());
}

TEST_F(WLDocumentTest, OPMLAndTextAndRTFExportsReadBack)
{
    auto doc = makeDocument("A(B C(D)) E");
    doc->setProperties({{"title", "T"}, {"authors", "Ann"}, {"subject", ""}, {"keywords", QVariantList{}}});

    auto opml = roundTrip(*doc, "o.opml", WLDocument::OPMLType);
    EXPECT_EQ(rootShape(*opml), "A(B C(D)) E");
    EXPECT_TRUE(opml->fileURL().isEmpty()) << "OPML is no native type";

    Error error;
    doc->setExportStringType(2); // indent with tabs
    ASSERT_TRUE(doc->saveToURL(url("t.txt"), WLDocument::PlainTextType, SaveOperation::SaveTo, &error));
    import.answer = 0;
    WLDocument text;
    ASSERT_TRUE(text.initWithContentsOfURL(url("t.txt"), WLDocument::PlainTextType, &error));
    EXPECT_EQ(rootShape(text), "A(B C(D)) E");

    ASSERT_TRUE(doc->saveToURL(url("r.rtf"), WLDocument::RTFType, SaveOperation::SaveTo, &error));
    WLDocument rtf;
    ASSERT_TRUE(rtf.initWithContentsOfURL(url("r.rtf"), WLDocument::RTFType, &error));
    EXPECT_EQ(rootShape(rtf), "A(B C(D)) E");
    EXPECT_TRUE(rtf.isDocumentRichText());
    EXPECT_EQ(rtf.autosavingFileType(), WLDocument::RichNativeType);
    const QVariantMap props = rtf.dataSource()->objectValueForKey("documentProperties").toMap();
    EXPECT_EQ(props.value("title"), "T");
    EXPECT_EQ(props.value("authors"), "Ann");
    EXPECT_FALSE(props.contains("subject"));
    EXPECT_FALSE(props.contains("keywords"));
}

TEST_F(WLDocumentTest, ExportsOfAnEmptyOutlineAndTheShownItem)
{
    auto empty = makeDocument("");
    import.answer = 0;
    Error error;
    for (const auto &[name, type] : std::vector<std::pair<QString, QString>>{
             {"e.plovo", WLDocument::PlainNativeType},
             {"e.opml", WLDocument::OPMLType},
             {"e.txt", WLDocument::PlainTextType},
             {"e.rtf", WLDocument::RTFType}}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(empty->saveToURL(url(name), type, SaveOperation::SaveTo, &error)) << error.code;
        WLDocument back;
        EXPECT_TRUE(back.initWithContentsOfURL(url(name), type, &error)) << error.code;
    }

    auto doc = makeDocument("A(B C(D)) E");
    ViewsDouble views;
    views.shown = outline::find(doc->dataSource()->rootItem(), "C");
    doc->setViews(&views);
    doc->setExportStringType(0);
    ASSERT_TRUE(doc->saveToURL(url("shown.txt"), WLDocument::PlainTextType, SaveOperation::SaveTo, &error));
    EXPECT_EQ(contents(path("shown.txt")), "D\n");
    // Save To in native form writes the shown item's subtree; a plain save the whole outline.
    ASSERT_TRUE(doc->saveToURL(url("shown.plovo"), WLDocument::PlainNativeType, SaveOperation::SaveTo, &error));
    ASSERT_TRUE(doc->saveToURL(url("whole.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error));
    WLDocument sub, whole;
    ASSERT_TRUE(sub.initWithContentsOfURL(url("shown.plovo"), WLDocument::PlainNativeType, &error));
    ASSERT_TRUE(whole.initWithContentsOfURL(url("whole.plovo"), WLDocument::PlainNativeType, &error));
    EXPECT_EQ(rootShape(sub), "D");
    EXPECT_TRUE(sub.dataSource()->objectValueForKey("labelNames").isValid()) << "settings in its root item";
    EXPECT_EQ(rootShape(whole), "A(B C(D)) E");
    EXPECT_FALSE(outline::find(doc->dataSource()->rootItem(), "C")->data().contains("labelNames"));
}

TEST_F(WLDocumentTest, TextOutsideTheEncodingIsRefusedAndNothingWritten)
{
    auto doc = makeDocument("\u65e5\u672c");
    doc->setExportEncoding(platform::ISOLatin1StringEncoding);
    put(path("old.txt"), "old");
    platform::LogCapture log;
    Error error;
    EXPECT_FALSE(doc->saveToURL(url("old.txt"), WLDocument::PlainTextType, SaveOperation::SaveTo, &error));
    EXPECT_EQ(error.code, platform::FileWriteInapplicableStringEncodingError);
    EXPECT_TRUE(log.contains("Can't convert text as specified encoding."));
    EXPECT_EQ(contents(path("old.txt")), "old");
}

TEST_F(WLDocumentTest, FailedNativeSavesLeaveNoSettingsInTheItems)
{
    auto doc = makeDocument("A");
    ViewsDouble views;
    doc->setViews(&views);
    auto root = doc->dataSource()->rootItem();

    views.throwOnStore = true;
    Error error;
    EXPECT_THROW(doc->saveToURL(url("x.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error), QNException);
    EXPECT_FALSE(root->data().contains("labelNames"));
    EXPECT_FALSE(root->data().contains("windowFrame"));
    views.throwOnStore = false;

    // Damaged labels: Cancel stops the save; Ok takes the settings' labels.
    put(path("x.plovo"), "old");
    doc->setLabelNameAtIndex("Mine", 0);
    const_cast<QStringList &>(doc->labelNames()).removeLast();
    alerts.ok = false;
    platform::LogCapture log;
    EXPECT_FALSE(doc->saveToURL(url("x.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error));
    EXPECT_EQ(error.code, platform::UserCancelledError);
    EXPECT_EQ(contents(path("x.plovo")), "old");
    EXPECT_FALSE(root->data().contains("labelNames"));
    alerts.ok = true;
    EXPECT_TRUE(doc->saveToURL(url("x.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error));
    EXPECT_EQ(doc->labelNames().size(), 7);
    EXPECT_EQ(log.messages(), QStringList({"fail to validate label names.", "fail to validate label names.",
                                           "use default label names"}));
}

// A native file large enough to go out while the rest is still being made: it reads back
// item for item, and a save that fails at any stage keeps the old file, leaves nothing
// beside it and says why.
TEST_F(WLDocumentTest, ALargeNativeSaveArrivesWholeOrKeepsTheOldFile)
{
    auto doc = makeDocument("");
    const QNNodeRef root = doc->dataSource()->rootItem();
    constexpr int Count = 40000;
    QNNodeRef parent = root;
    for (int i = 0; i < Count; ++i) {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QStringLiteral("Item %1 of a long outline").arg(i), QStringLiteral("title"));
        if (i % 7 == 0)
            item->setDataForKey(QStringLiteral("Note %1 \u00e9\u6f22").arg(i), QStringLiteral("note"));
        (i % 50 == 0 ? root : parent)->addChildQuietly(item);
        if (i % 50 == 0)
            parent = item;
    }
    const QString file = path("big.plovo");
    const auto entries = [&] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };

    Error error;
    ASSERT_TRUE(doc->saveToURL(url("big.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error)) << error.code;
    const QByteArray saved = contents(file);
    ASSERT_GT(saved.size(), 6 << 20) << "large enough to be written while it is made";
    auto back = std::make_unique<WLDocument>();
    ASSERT_TRUE(back->initWithContentsOfURL(url("big.plovo"), WLDocument::PlainNativeType, &error)) << error.code;
    EXPECT_EQ(shapeOf(back->dataSource()->rootItem()), shapeOf(root));
    const QNNodeRef last = back->dataSource()->rootItem()->children().back()->children().back();
    EXPECT_EQ(last->data().value(QStringLiteral("title")).toString(), QStringLiteral("Item %1 of a long outline").arg(Count - 1));
    EXPECT_EQ(back->dataSource()->rootItem()->children()[1]->children()[5]->data().value(QStringLiteral("note")).toString(),
              QStringLiteral("Note 56 \u00e9\u6f22"));

    struct Case {
        const char *name;
        platform::AtomicWriteFaults faults;
        qint64 code;
    };
    const Case cases[] = {
        {"disk full at once", {0, ENOSPC, false, 0}, platform::FileWriteOutOfSpaceError},
        {"disk full mid-way", {5 << 20, ENOSPC, false, 0}, platform::FileWriteOutOfSpaceError},
        {"i/o error near the end", {saved.size() - 100, EIO, false, 0}, platform::FileWriteUnknownError},
        {"flush fails", {-1, 0, true, 0}, platform::FileWriteUnknownError},
        {"rename refused", {-1, 0, false, EACCES}, platform::FileWriteNoPermissionError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(file, "the old bytes\n");
        platform::Document::setWriteFaults(&c.faults);
        EXPECT_FALSE(doc->saveToURL(url("big.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error));
        platform::Document::setWriteFaults(nullptr);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(contents(file), "the old bytes\n");
        EXPECT_EQ(entries(), QStringList({"big.plovo"}));
    }
    EXPECT_FALSE(doc->saveToURL(url("missing/big.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error));
    EXPECT_EQ(error.code, platform::FileNoSuchFileError);
    EXPECT_EQ(entries(), QStringList({"big.plovo"}));

    // And the next save goes through as the first did.
    ASSERT_TRUE(doc->saveToURL(url("big.plovo"), WLDocument::PlainNativeType, SaveOperation::Save, &error)) << error.code;
    EXPECT_EQ(contents(file), saved);
}

TEST_F(WLDocumentTest, DamagedSettingsInAFileAreMendedOnReading)
{
    struct Case {
        const char *name;
        QVariantMap values;
        std::function<void(const WLDocument &)> check;
    };
    const QString initialName2 = WLPrefDefaults::initialLabelName(2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"five label names, one not a string",
         {{"labelNames", QVariantList{"a", 5, "c", "d", "e"}}},
         [&](const WLDocument &d) {
             EXPECT_EQ(d.labelNames().size(), 7);
             EXPECT_EQ(d.labelNameAtIndex(0), "a");
             EXPECT_EQ(d.labelNameAtIndex(1), initialName2);
             EXPECT_EQ(d.labelNameAtIndex(4), "e");
         }},
        {"nine label colours", {{"labelColors", QVariantList(9, QVariant::fromValue(platform::Color::blackColor()))}},
         [](const WLDocument &d) { EXPECT_EQ(d.labelColors().size(), 7); }},
        {"print values out of range",
         {{"printTreeViewOption", 3u}, {"printColorOption", 2u}, {"printLeftMargin", "nan"},
          {"printRightMargin", "-4"}, {"printTopMargin", "1e30"}, {"printScalingFactor", nan},
          {"printPaperSize", "{inf, 3}"}, {"printOrientation", 7}, {"printBottomMargin", "12"}},
         [](const WLDocument &d) {
             EXPECT_EQ(d.printSettings().keys(), QStringList({"printBottomMargin"}));
         }},
        {"unacceptable older number type", {{"documentNumberLabelFormatNumberType", 99u}, {"showNumberLabel", true}},
         [](const WLDocument &d) {
             EXPECT_EQ(d.legalFormat()->numberType(),
                       WLPrefDefaults::initialNumberLabelFormatLegal()->numberType());
         }},
        {"older number type wins", {{"documentNumberLabelFormatNumberType", 2u}, {"showNumberLabel", true},
                                    {"documentNumberLabelFormatPrefix", "("}},
         [](const WLDocument &d) {
             EXPECT_EQ(d.legalFormat()->numberType(), 2u);
             EXPECT_EQ(d.legalFormat()->prefix(), "(");
             EXPECT_EQ(d.selectedNumberLabelFormatType(), 1u);
         }},
        {"legal format that is Harvard, selected type 3",
         {{"numberLabelFormatLegal", WLPrefDefaults::initialNumberLabelFormatHarvard()->arrayRepresentation()},
          {"selectedNumberLabelFormat", 3u}},
         [](const WLDocument &d) {
             EXPECT_NE(d.legalFormat()->numberType(), quint64(QNNumberLabelFormat::HarvardType));
             EXPECT_EQ(d.selectedNumberLabelFormatType(),
                       WLPrefDefaults::unsignedValue(WLPrefKey::SelectedNumberLabelFormatType));
         }},
        {"properties not a dictionary", {{"documentProperties", "oops"}, {"documentTitle", "T"}},
         [](const WLDocument &d) { EXPECT_TRUE(d.properties().isEmpty()); }},
        {"older title without properties", {{"documentTitle", "Old"}},
         [](const WLDocument &d) { EXPECT_EQ(d.title(), "Old"); }},
        {"wrong-typed property stays out of title and exports",
         {{"documentProperties", QVariantMap{{"title", 5}, {"authors", "Ann"}}}},
         [](const WLDocument &d) {
             EXPECT_EQ(d.title(), "");
             EXPECT_FALSE(WLDocument::richTextDocumentAttributesWithDocumentProperties(d.properties())
                              .contains(platform::TitleDocumentAttribute));
             EXPECT_EQ(d.properties().value("title"), 5) << "kept as it was";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WLDocument doc;
        auto ds = std::make_shared<QNDataSource>();
        for (auto it = c.values.begin(); it != c.values.end(); ++it)
            ds->setObjectValueForKey(it.value(), it.key());
        doc.setDataSource(ds);
        platform::LogCapture log;
        EXPECT_NO_THROW(doc.restoreDocumentInfo());
        c.check(doc);
    }
}

TEST_F(WLDocumentTest, LabelIndicesOutsideOneToSevenAreNoLabel)
{
    auto doc = makeDocument("A");
    for (qint64 index : {-1LL, 7LL, 1000LL}) {
        EXPECT_EQ(doc->labelNameAtIndex(index), QString());
        EXPECT_TRUE(doc->labelColorAtIndex(index).isNull());
    }
    const QStringList before = doc->labelNames();
    EXPECT_THROW(doc->setLabelNameAtIndex("x", 7), QNException);
    EXPECT_THROW(doc->setLabelNameAtIndex("x", -1), QNException);
    EXPECT_EQ(doc->labelNames(), before);
}

TEST_F(WLDocumentTest, AStoredNonColourLabelSettingUsesTheInitialColour)
{
    platform::UserDefaults::standardUserDefaults().setObjectForKey(
        platform::UserDefaults::archivedDataWithFont(WLPrefDefaults::initialTextFont()), WLPrefKey::labelColor(3));
    WLDocument doc;
    EXPECT_NO_THROW(doc.loadLabelColorsFromPref());
    ASSERT_EQ(doc.labelColors().size(), 7);
    EXPECT_EQ(doc.labelColorAtIndex(2), WLPrefDefaults::initialLabelColor(3));
}

TEST_F(WLDocumentTest, TogglesPostAndNumberingRedraws)
{
    auto doc = makeDocument("A");
    ViewsDouble views;
    doc->setViews(&views);
    QStringList heard;
    auto &center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver({}, doc.get(), [&](const platform::Notification &n) { heard << n.name; });
    doc->toggleShowCheckBox();
    doc->toggleShowNumberLabel();
    EXPECT_TRUE(doc->showCheckBox());
    EXPECT_TRUE(doc->showNumberLabel());
    doc->usePrefNumbering();
    center.removeObserver(token);
    EXPECT_EQ(heard, QStringList({WLDocument::DidToggleShowCheckBoxNotification,
                                  WLDocument::DidToggleShowNumberingNotification}));
    EXPECT_EQ(views.displayed, 1);
}

TEST_F(WLDocumentTest, RichPlainSwitchUndoesFlagTypeAndURL)
{
    auto doc = makeDocument("A(B)");
    Error error;
    ASSERT_TRUE(doc->saveToURL(url("p.plovo"), WLDocument::PlainNativeType, SaveOperation::SaveAs, &error));
    auto *undo = doc->undoManager();
    undo->setGroupsByEvent(false);
    undo->beginUndoGrouping();
    doc->setIsDocumentRichText(true, WLDocument::RichNativeType, QUrl());
    undo->endUndoGrouping();
    auto titleOfA = [&] { return outline::find(doc->dataSource()->rootItem(), "A"); };
    EXPECT_TRUE(doc->isDocumentRichText());
    EXPECT_EQ(doc->fileType(), WLDocument::RichNativeType);
    EXPECT_TRUE(doc->fileURL().isEmpty());
    EXPECT_EQ(doc->defaultDestination(), url("p.plovo"));
    const auto richTitle = doc->dataSource()->rootItem()->children()[0]->data().value("title");
    EXPECT_EQ(richTitle.metaType(), QMetaType::fromType<platform::AttributedString>());
    EXPECT_TRUE(doc->isDocumentEdited());

    undo->undo();
    EXPECT_FALSE(doc->isDocumentRichText());
    EXPECT_EQ(doc->fileType(), WLDocument::PlainNativeType);
    EXPECT_EQ(doc->fileURL(), url("p.plovo"));
    EXPECT_EQ(doc->dataSource()->rootItem()->children()[0]->data().value("title").typeId(), QMetaType::QString);
    EXPECT_FALSE(doc->isDocumentEdited());

    undo->redo();
    EXPECT_TRUE(doc->isDocumentRichText());
    EXPECT_TRUE(doc->fileURL().isEmpty());
    EXPECT_EQ(doc->dataSource()->rootItem()->children()[0]->data().value("title").metaType(),
              QMetaType::fromType<platform::AttributedString>());
    (void)titleOfA;
}

// A document without its name for a while (saved as if untitled and the save cancelled, or
// made rich text and undone) gets it back with the file it held: another user's file put at
// the name meanwhile is never taken for its own, and the next autosave writes nothing into it.
TEST_F(WLDocumentTest, ANameGivenBackKeepsTheFileItHeldNotWhatIsAtItThen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root to make";
    constexpr uid_t OtherUser = 65534;
    struct Cancelling : platform::DocumentAlertPresenter {
        std::function<void()> onAsked;
        CloseChoice askToSaveChanges(const QString &) override
        {
            if (onAsked)
                onAsked();
            return CloseChoice::Cancel;
        }
        bool askToOverwriteChangedFile(const QString &) override { return false; }
        void presentError(const platform::Error &) override {}
    } presenter;
    platform::Document::setAlertPresenter(&presenter);
    platform::Document::setAutosaveDirectory(path("autosave"));
    struct Restore {
        ~Restore()
        {
            platform::Document::setAlertPresenter(nullptr);
            platform::Document::setAutosaveDirectory({});
        }
    } restore;
    enum class Aside { SavedAsIfUntitled, MadeRichAndUndone };
    const struct {
        const char *name;
        Aside aside;
    } cases[] = {
        {"saved as if untitled, the save cancelled", Aside::SavedAsIfUntitled},
        {"made rich text, and undone", Aside::MadeRichAndUndone},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QStringLiteral("shared%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        const QString mine = folder + "/named.plovo", theirs = folder + "/theirs.plovo";
        auto doc = makeDocument("A B");
        Error error;
        ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(mine), WLDocument::PlainNativeType, SaveOperation::SaveAs, &error));
        // Theirs: a copy of the user's file, as anyone may make it, with its time.
        ASSERT_TRUE(QFile::copy(mine, theirs));
        ::chown(QFile::encodeName(theirs).constData(), OtherUser, OtherUser);
        ::chmod(QFile::encodeName(theirs).constData(), 0666);
        const QDateTime time = QFileInfo(mine).lastModified();
        {
            QFile file(theirs);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.setFileTime(time, QFileDevice::FileModificationTime);
        }
        const auto swap = [&] {
            ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(mine).constData(), AT_FDCWD,
                                  QFile::encodeName(theirs).constData(), RENAME_EXCHANGE),
                      0)
                << std::strerror(errno);
        };
        struct stat before = {};
        ::stat(QFile::encodeName(theirs).constData(), &before);
        const QByteArray theirBytes = contents(theirs);
        switch (c.aside) {
        case Aside::SavedAsIfUntitled: {
            // Rich text under a plain document's name: closing saves it as if untitled.
            doc->undoManager()->disableUndoRegistration();
            doc->setIsDocumentRichText(true, WLDocument::RichNativeType);
            doc->undoManager()->enableUndoRegistration();
            ASSERT_FALSE(doc->isMatchFileTypeAndName());
            doc->updateChangeCount(platform::DocumentChange::Done);
            presenter.onAsked = [&] {
                EXPECT_TRUE(doc->fileURL().isEmpty());
                swap();
            };
            std::optional<bool> closes;
            doc->canCloseDocumentWithCallback([&](bool shouldClose) { closes = shouldClose; });
            presenter.onAsked = nullptr;
            EXPECT_EQ(closes, false);
            break;
        }
        case Aside::MadeRichAndUndone:
            doc->setIsDocumentRichText(true, WLDocument::RichNativeType, QUrl());
            ASSERT_TRUE(doc->fileURL().isEmpty());
            swap();
            doc->undoManager()->undo();
            doc->dataSource()->addChildrenToItem(QNNodeList{outline::item(QStringLiteral("C"))}, doc->dataSource()->rootItem());
            doc->updateChangeCount(platform::DocumentChange::Done);
            break;
        }
        ASSERT_EQ(doc->fileURL(), QUrl::fromLocalFile(mine)) << "the name is given back";
        EXPECT_TRUE(doc->fileChangedOnDisk()) << "their file at the name is taken for the document's own";
        doc->autosaveWithImplicitCancellability(true, &error);
        struct stat after = {};
        ASSERT_EQ(::stat(QFile::encodeName(mine).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "their file was replaced";
        EXPECT_EQ(after.st_uid, OtherUser);
        EXPECT_TRUE(contents(mine) == theirBytes) << "their file was written into";
        doc->close();
    }
}

TEST_F(WLDocumentTest, WritableTypesPerOperationAndKind)
{
    auto plain = makeDocument("A");
    auto rich = makeDocument("A", true);
    using S = SaveOperation;
    EXPECT_EQ(plain->writableTypesForSaveOperation(S::SaveAs), QStringList({WLDocument::PlainNativeType, WLDocument::OPMLType}));
    EXPECT_EQ(rich->writableTypesForSaveOperation(S::Save), QStringList({WLDocument::RichNativeType}));
    for (auto *doc : {plain.get(), rich.get()})
        EXPECT_EQ(doc->writableTypesForSaveOperation(S::SaveTo),
                  QStringList({WLDocument::RichNativeType, WLDocument::PlainNativeType, WLDocument::OPMLType,
                               WLDocument::PlainTextType, WLDocument::RTFType, WLDocument::WordType}));
    EXPECT_TRUE(plain->shouldRunSavePanelWithAccessoryView());
    EXPECT_FALSE(rich->shouldRunSavePanelWithAccessoryView());

    // A rich document named as a plain one is saved through Save As.
    rich->setFileURL(url("named.plovo"));
    EXPECT_FALSE(rich->isMatchFileTypeAndName());
    rich->setFileURL(url("named.rlovo"));
    EXPECT_TRUE(rich->isMatchFileTypeAndName());
}

TEST_F(WLDocumentTest, DeepOutlineSavesReadsAndExports)
{
    auto doc = makeDocument("");
    QNNodeRef parent = doc->dataSource()->rootItem();
    for (int i = 0; i < 10000; ++i) {
        QNNodeRef child = outline::item(QStringLiteral("L"));
        parent->addChild(child);
        parent = child;
    }
    import.answer = 0;
    // Indenting and number labels make text that grows with the square of the depth.
    doc->setExportStringType(0);
    const QString big(1 << 20, QChar('t'));
    doc->setProperties({{"title", big}});
    Error error;
    for (const auto &[name, type] : std::vector<std::pair<QString, QString>>{
             {"d.plovo", WLDocument::PlainNativeType},
             {"d.opml", WLDocument::OPMLType},
             {"d.txt", WLDocument::PlainTextType},
             {"d.rtf", WLDocument::RTFType}}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(doc->saveToURL(url(name), type, SaveOperation::SaveTo, &error)) << error.code;
        WLDocument back;
        ASSERT_TRUE(back.initWithContentsOfURL(url(name), type, &error)) << error.code;
        EXPECT_EQ(QNDataManager::countOfAllItemsByItem(back.dataSource()->rootItem()), 10001u);
    }
    WLDocument native;
    ASSERT_TRUE(native.initWithContentsOfURL(url("d.plovo"), WLDocument::PlainNativeType, &error));
    native.restoreDocumentInfo();
    EXPECT_EQ(native.title().size(), big.size());
    WLDocument rtf;
    ASSERT_TRUE(rtf.initWithContentsOfURL(url("d.rtf"), WLDocument::RTFType, &error));
    EXPECT_EQ(rtf.dataSource()->objectValueForKey("documentProperties").toMap().value("title").toString().size(),
              big.size());
}

TEST_F(WLDocumentTest, WordExportIsAPackagePythonReads)
{
    auto doc = makeDocument("Alpha(Beta) Gamma");
    const QString edge = QStringLiteral(" spaced \u0001bell ");
    outline::find(doc->dataSource()->rootItem(), "Gamma")->setDataForKey(edge, QStringLiteral("title"));
    doc->setProperties({{"title", "Plans & <more>"},
                        {"authors", "Ann"},
                        {"subject", "S"},
                        {"keywords", QVariantList{"k1", "k2"}},
                        {"comment", "C"},
                        {"organizations", "Org"},
                        {"copyright", "(c) Ann"}});
    Error error;
    ASSERT_TRUE(doc->saveToURL(url("w.docx"), WLDocument::WordType, SaveOperation::SaveTo, &error)) << error.code;
    const char *script = R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
trees = {n: ET.fromstring(z.read(n)) for n in names}
ct = trees['[Content_Types].xml']
ns = '{http://schemas.openxmlformats.org/package/2006/content-types}'
over = {o.get('PartName') for o in ct.findall(ns + 'Override')}
exts = {d.get('Extension') for d in ct.findall(ns + 'Default')}
for n in names:
    assert '/' + n in over or n.rsplit('.', 1)[-1] in exts, n
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
paras = [''.join(t.text or '' for t in p.iter(W + 't')) for p in trees['word/document.xml'].iter(W + 'p')]
assert [p for p in paras if p] == ['1 Alpha', '1.1 Beta', '2  spaced bell '], paras
raw = z.read('word/document.xml').decode()
assert 'xml:space="preserve"' in raw
core = z.read('docProps/core.xml').decode()
for text in ['Plans &amp; &lt;more&gt;', '>Ann<', '>S<', 'k1', '>C<']:
    assert text in core, (text, core)
assert 'Org' in z.read('docProps/app.xml').decode()
assert '(c) Ann' in z.read('docProps/custom.xml').decode()
)PY";
    QProcess python;
    python.start("python3", {"-c", script, path("w.docx")});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    auto empty = makeDocument("");
    ASSERT_TRUE(empty->saveToURL(url("e.docx"), WLDocument::WordType, SaveOperation::SaveTo, &error));
    QProcess check;
    check.start("python3", {"-c", "import sys,zipfile,xml.etree.ElementTree as E; z=zipfile.ZipFile(sys.argv[1]);"
                                  "[E.fromstring(z.read(n)) for n in z.namelist()]",
                            path("e.docx")});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();

    // The document part is streamed into the package in pieces: a long one arrives whole and in order.
    auto many = makeDocument("");
    for (int i = 0; i < 6000; ++i)
        many->dataSource()->rootItem()->addChild(outline::item(QStringLiteral("Item %1 <&>").arg(i)));
    many->setExportStringType(0);
    ASSERT_TRUE(many->saveToURL(url("m.docx"), WLDocument::WordType, SaveOperation::SaveTo, &error));
    QProcess order;
    order.start("python3", {"-c", "import sys,zipfile,xml.etree.ElementTree as E; z=zipfile.ZipFile(sys.argv[1]);"
                                  "W='{http://schemas.openxmlformats.org/wordprocessingml/2006/main}';"
                                  "d=E.fromstring(z.read('word/document.xml'));"
                                  "p=[''.join(t.text or '' for t in q.iter(W+'t')) for q in d.iter(W+'p')];"
                                  "p=[x for x in p if x];"
                                  "assert p==['Item %d <&>' % i for i in range(6000)], (len(p), p[:3])",
                            path("m.docx")});
    ASSERT_TRUE(order.waitForFinished(30000));
    EXPECT_EQ(order.exitCode(), 0) << order.readAllStandardError().toStdString();
}

TEST_F(WLDocumentTest, SavesPostWillSaveAndAnImportStartsInItsFolder)
{
    struct Panel : platform::SavePanelPresenter {
        std::vector<platform::SavePanelRequest> requests;
        platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override
        {
            requests.push_back(request);
            return {};
        }
    } panel;
    platform::Document::setSavePanelPresenter(&panel);
    QDir(dir.path()).mkdir("in");
    put(path("in/notes.txt"), "One\n");
    import.answer = 0;
    WLDocument doc;
    Error error;
    ASSERT_TRUE(doc.initWithContentsOfURL(url("in/notes.txt"), WLDocument::PlainTextType, &error));
    EXPECT_EQ(doc.displayName(), "notes") << "an import is named after its file";

    int posted = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(WLDocument::WillSaveDocumentNotification, &doc,
                                          [&](const platform::Notification &) { ++posted; });
    EXPECT_FALSE(doc.saveDocument()) << "an import asks where to save";
    EXPECT_FALSE(doc.saveDocumentTo());
    center.removeObserver(token);
    platform::Document::setSavePanelPresenter(nullptr);
    EXPECT_EQ(posted, 2);
    ASSERT_EQ(panel.requests.size(), 2u);
    EXPECT_EQ(panel.requests[0].directory, dir.filePath("in"));
    EXPECT_EQ(panel.requests[0].types, QStringList({WLDocument::PlainNativeType, WLDocument::OPMLType}));
    EXPECT_TRUE(panel.requests[0].showsFormatPopup);
    EXPECT_TRUE(panel.requests[1].showsAccessory);
    EXPECT_EQ(panel.requests[1].types.size(), 6);
}

TEST_F(WLDocumentTest, SavesThroughThePanelBringTheRootTabForwardAndUnwindTheirFlag)
{
    struct Panel : platform::SavePanelPresenter {
        bool raise = false;
        platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &) override
        {
            if (raise)
                QNExceptionController::raiseWithString(QStringLiteral("panel failed"));
            return {};
        }
    } panel;
    platform::Document::setSavePanelPresenter(&panel);
    struct Case {
        const char *command;
        bool (WLDocument::*run)();
        int rootShown;
    };
    const Case cases[] = {
        {"Save of an untitled document", &WLDocument::saveDocument, 1},
        {"Save As", &WLDocument::saveDocumentAs, 1},
        {"Save To", &WLDocument::saveDocumentTo, 0},
    };
    for (const Case &c : cases) {
        for (bool raise : {false, true}) {
            SCOPED_TRACE(std::string(c.command) + (raise ? ", the panel raising" : ""));
            auto doc = makeDocument("A", true);
            ViewsDouble views;
            doc->setViews(&views);
            panel.raise = raise;
            if (raise) {
                EXPECT_THROW((doc.get()->*c.run)(), QNException);
            } else {
                EXPECT_FALSE((doc.get()->*c.run)());
            }
            EXPECT_EQ(views.rootShown, c.rootShown);
            EXPECT_FALSE(doc->isInSaveDocumentToAction());
            EXPECT_FALSE(doc->shouldRunSavePanelWithAccessoryView()) << "a rich document outside Save To";
            doc->setViews(nullptr);
        }
    }
    platform::Document::setSavePanelPresenter(nullptr);
}

TEST_F(WLDocumentTest, OPMLRefusalsSayWhatIsWrongAndWhere)
{
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE opml [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    for (int level = 1; level < 10; ++level)
        bomb += QStringLiteral("<!ENTITY %1 \"%2\">\n")
                    .arg(QChar('a' + level))
                    .arg(QString(QStringLiteral("&%1;").arg(QChar('a' + level - 1))).repeated(10))
                    .toUtf8();
    bomb += "]>\n<opml version=\"2.0\"><body><outline text=\"&j;\"/></body></opml>\n";
    struct Case {
        const char *file;
        QByteArray contents;
        const char *what;  // in the reason
        const char *where; // in the reason; nullptr: no place to name
    };
    const Case cases[] = {
        {"empty.opml", "", "empty", nullptr},
        {"blank.opml", "  \n\n", "empty", nullptr},
        {"malformed.opml", "<opml version=\"2.0\">\n<body>\n<outline text=\"a\">\n</body></opml>", "", "line 4"},
        {"bad-utf8.opml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><body>\n<outline text=\"\xff\xfe\"/></body></opml>",
         "", "line "},
        {"undefined-entity.opml", "<opml version=\"2.0\"><body>\n\n<outline text=\"&nope;\"/></body></opml>", "nope",
         "line 3"},
        {"bomb.opml", bomb, "entit", "line "},
        {"newer.opml", "<?xml version=\"1.0\"?>\n<opml version=\"3.0\"><body/></opml>", "3.0", "line 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        put(path(c.file), c.contents);
        auto doc = makeDocument("Kept");
        Error error;
        EXPECT_FALSE(doc->readFromURL(url(c.file), WLDocument::OPMLType, &error));
        EXPECT_EQ(error.code, platform::FileReadCorruptFileError);
        const QString reason = error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString();
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.what), Qt::CaseInsensitive)) << reason.toStdString();
        if (c.where) {
            EXPECT_TRUE(reason.contains(QString::fromLatin1(c.where))) << reason.toStdString();
        }
        EXPECT_EQ(rootShape(*doc), "Kept");
    }
}

TEST_F(WLDocumentTest, APlainDocumentSavedAsOPMLSavesInPlaceAfterwards)
{
    struct Panel : platform::SavePanelPresenter {
        QString path;
        int asked = 0;
        platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &) override
        {
            ++asked;
            return {true, path, WLDocument::OPMLType};
        }
    } panel;
    panel.path = path("out.opml");
    platform::Document::setSavePanelPresenter(&panel);
    auto doc = makeDocument("A(B)");
    EXPECT_TRUE(doc->saveDocumentAs());
    outline::find(doc->dataSource()->rootItem(), "B")->setDataForKey(QStringLiteral("C"), QStringLiteral("title"));
    EXPECT_TRUE(doc->saveDocument());
    platform::Document::setSavePanelPresenter(nullptr);
    EXPECT_EQ(panel.asked, 1);
    WLDocument back;
    Error error;
    ASSERT_TRUE(back.initWithContentsOfURL(url("out.opml"), WLDocument::OPMLType, &error));
    EXPECT_EQ(rootShape(back), "A(C)");
}

// The head title of an OPML file belongs to its owner: it is kept as the document's
// title, survives a native round trip, and is written back when the outline is saved
// as OPML again. A document that never had one writes an empty title element.
TEST_F(WLDocumentTest, TheTitleOfAnOPMLHeadSurvivesSavingAndNativeRoundTrips)
{
    const QByteArray source = "<?xml version=\"1.0\"?>\n<opml version=\"2.0\">\n<head>\n"
                              "<title>Trips &amp; &lt;plans&gt;</title>\n<ownerName>Ann</ownerName>\n</head>\n"
                              "<body>\n<outline text=\"A\"><outline text=\"B\"/></outline>\n</body>\n</opml>\n";
    const QString expected = QStringLiteral("<title>Trips &amp; &lt;plans&gt;</title>\n");
    put(path("in.opml"), source);
    Error error;
    WLDocument doc;
    ASSERT_TRUE(doc.initWithContentsOfURL(url("in.opml"), WLDocument::OPMLType, &error)) << error.code;
    doc.restoreDocumentInfo();
    EXPECT_EQ(doc.title(), "Trips & <plans>");
    EXPECT_EQ(doc.dataSource()->objectValueForKey("documentProperties").toMap().value("title"), "Trips & <plans>");

    // Saved over the file it came from.
    ASSERT_TRUE(doc.saveToURL(url("in.opml"), WLDocument::OPMLType, SaveOperation::SaveAs, &error)) << error.code;
    EXPECT_TRUE(QString::fromUtf8(contents(path("in.opml"))).contains(expected)) << contents(path("in.opml")).constData();

    // Through the native format and back to OPML.
    auto native = roundTrip(doc, "n.plovo", WLDocument::PlainNativeType);
    EXPECT_EQ(native->title(), "Trips & <plans>");
    ASSERT_TRUE(native->saveToURL(url("again.opml"), WLDocument::OPMLType, SaveOperation::SaveTo, &error));
    EXPECT_TRUE(QString::fromUtf8(contents(path("again.opml"))).contains(expected));

    // No head title, or an empty one: the document has no title and writes an empty one.
    for (const QByteArray &head : {QByteArray("<head/>"), QByteArray("<head><title></title></head>"),
                                   QByteArray("<head><ownerName>x</ownerName></head>")}) {
        SCOPED_TRACE(head.constData());
        put(path("plain.opml"), "<opml version=\"1.0\">" + head + "<body><outline text=\"A\"/></body></opml>");
        WLDocument plain;
        ASSERT_TRUE(plain.initWithContentsOfURL(url("plain.opml"), WLDocument::OPMLType, &error));
        plain.restoreDocumentInfo();
        EXPECT_EQ(plain.title(), "");
        EXPECT_FALSE(plain.dataSource()->objectValueForKey("documentProperties").toMap().contains("title"));
        ASSERT_TRUE(plain.saveToURL(url("plain.opml"), WLDocument::OPMLType, SaveOperation::SaveAs, &error));
        EXPECT_TRUE(contents(path("plain.opml")).contains("<head>\n<title></title>\n</head>\n"));
    }
}
