#include "platform/archive/BinaryPropertyList.h"

#include <QDateTime>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace platform;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

TEST(BinaryPropertyList, LayoutIsRootFirstDepthFirstWithSmallestWidths)
{
    // Keys before values, each value's subtree in order, a repeated string stored once.
    const QByteArray bytes = BinaryPropertyList::write(QVariantMap{{"a", QVariantList{1, "b", "a"}}});
    EXPECT_EQ(bytes, QByteArray("bplist00") +
                         hex("D1 01 02"      // 0: dict {1: 2}
                             "51 61"         // 1: "a"
                             "A3 03 04 01"   // 2: [3, 4, 1]
                             "10 01"         // 3: 1
                             "51 62"         // 4: "b"
                             "08 0B 0D 11 13" // offsets
                             "000000000000 01 01 0000000000000005 0000000000000000 0000000000000015"));
}

TEST(BinaryPropertyList, ScalarsInThePlatformsForms)
{
    const struct {
        QVariant value;
        const char *bytes; // the object's bytes
    } cases[] = {
        {qlonglong(0), "10 00"},
        {qlonglong(255), "10 FF"},
        {qlonglong(256), "11 01 00"},
        {qlonglong(65536), "12 00 01 00 00"},
        {qlonglong(1) << 32, "13 00 00 00 01 00 00 00 00"},
        {qlonglong(-1), "13 FF FF FF FF FF FF FF FF"},
        {qulonglong(1) << 63, "14 00 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00"},
        {1.5, "23 3F F8 00 00 00 00 00 00"},
        {0.0, "23 00 00 00 00 00 00 00 00"}, // doubles stay doubles
        {1.5f, "22 3F C0 00 00"},
        {true, "09"},
        {false, "08"},
        {QDateTime::fromSecsSinceEpoch(978307200 + 60, Qt::UTC), "33 40 4E 00 00 00 00 00 00"},
        {QByteArray("xy"), "42 78 79"},
        {QString("ab"), "52 61 62"},
        {QString::fromUtf16(u"\u00e9"), "61 00 E9"},
        {QString(QChar(0xDC00)), "61 DC 00"}, // an unpaired surrogate is kept
        {QString(15, 'z'), "5F 10 0F 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A"},
        {QVariant::fromValue(PlistUid{5}), "80 05"},
        {QVariant::fromValue(PlistUid{300}), "81 01 2C"},
        {QVariant::fromValue(PlistUid{70000}), "83 00 01 11 70"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const QByteArray bytes = BinaryPropertyList::write(c.value);
        const QByteArray object = bytes.mid(8, bytes.size() - 8 - 32 - 1);
        EXPECT_EQ(object.toHex(' ').toUpper(), hex(c.bytes).toHex(' ').toUpper());
        const QVariant back = BinaryPropertyList::read(bytes);
        if (c.value.metaType() == QMetaType::fromType<PlistUid>())
            EXPECT_EQ(back.value<PlistUid>(), c.value.value<PlistUid>());
        else
            EXPECT_EQ(back, c.value);
    }
}

TEST(BinaryPropertyList, ReadsWhatOtherWritersMayProduce)
{
    // References and offsets 3 bytes wide, a 16-byte negative integer, a set, a null.
    QByteArray data("bplist00");
    data += hex("C2 000001 000002"); // 8: set of objects 1 and 2
    data += hex("14 FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFE"); // 15: -2 in 16 bytes
    data += hex("00"); // 32: null
    data += hex("000008 00000F 000020");
    data += hex("000000000000 03 03 0000000000000003 0000000000000000 0000000000000021");
    const QVariantList list = BinaryPropertyList::read(data).toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], QVariant(qlonglong(-2)));
    EXPECT_EQ(list[1].typeId(), QMetaType::Nullptr);

    // Long containers carry their count in a following integer.
    QVariantList many;
    for (int i = 0; i < 300; ++i)
        many.append(QString("item %1").arg(i));
    const QByteArray bytes = BinaryPropertyList::write(QVariantMap{{"many", many}, {"text", QString(1000, QChar(0x263A))}});
    const QVariantMap back = BinaryPropertyList::read(bytes).toMap();
    EXPECT_EQ(back.value("many").toList(), many);
    EXPECT_EQ(back.value("text").toString(), QString(1000, QChar(0x263A)));
    EXPECT_NE(bytes.indexOf(hex("AF 11 01 2C")), -1); // array of 300
}

namespace {

// Odd values, repeated until the list is far past the size from which a writer lays
// objects out as they are made.
QVariantList oddValues()
{
    const QString surrogates = QString(QChar(0xD83D)) + QChar(0xDE00) + QChar(0xDC00) + QLatin1Char('x'); // a pair, then a lone low
    const QVariantList odd{
        QVariant(qlonglong(-1)), QVariant(qlonglong(std::numeric_limits<qint64>::min())),
        QVariant(qulonglong(std::numeric_limits<quint64>::max())), QVariant(qlonglong(255)), QVariant(qlonglong(256)),
        QVariant(qlonglong(65536)), QVariant(-0.0), QVariant(1e300), QVariant(1.5f), QVariant(true), QVariant(false),
        QVariant(QString()), QVariant(QString(20, QLatin1Char('a'))), QVariant(surrogates),
        QVariant(QByteArray()), QVariant(QByteArray("\x00\xff", 2)),
        QVariant(QDateTime::fromMSecsSinceEpoch(-86400000, Qt::UTC)), QVariant(QVariantList{}), QVariant(QVariantMap{}),
        QVariant(QVariantMap{{"$key", QVariantList{QVariant(QVariantList{QString("deep")})}}}),
        QVariant::fromValue(PlistUid{0}), QVariant::fromValue(PlistUid{0xFFFFFFFFull}),
    };
    QVariantList list{QString(70000, QChar(0x263A)), QByteArray(70000, 'b')};
    // About six objects of their own per round.
    for (int i = 0; i < int(BinaryPlistWriter::StreamFrom) / 3; ++i) {
        if (i % 50 == 0)
            list.append(odd);
        list.append(QString("unique %1").arg(i));
        list.append(QVariantList{qlonglong(i), double(i) / 7});
        list.append(QVariantMap{{"n", qlonglong(-i)}});
        // Objects that end just short of, at and just past 255 bytes after the one before.
        if (i % 500 == 7)
            list.append(QString(240 + i % 13, QLatin1Char('L')) + QString::number(i));
    }
    // A dictionary of more references than go out in one piece.
    QVariantMap wide;
    for (int k = 0; k < 70000; ++k)
        wide.insert(QString::number(k), qlonglong(k % 100));
    list.append(wide);
    return list;
}

} // namespace

TEST(BinaryPropertyList, LargeListsLaidOutAsMadeReadBackValueForValue)
{
    const QVariantList list = oddValues();
    const QByteArray bytes = BinaryPropertyList::write(list);
    // Laid out as made: four-byte references, the root last.
    const QByteArray trailer = bytes.right(32);
    EXPECT_EQ(int(trailer[7]), 4);
    const QVariantList back = BinaryPropertyList::read(bytes).toList();
    ASSERT_EQ(back.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (back[i] != list[i]) {
            ADD_FAILURE() << "value " << i << " differs: " << list[i].typeName();
            break;
        }
        if (list[i].typeId() == QMetaType::Double && std::signbit(list[i].toDouble()) != std::signbit(back[i].toDouble())) {
            ADD_FAILURE() << "value " << i << " lost its sign";
            break;
        }
    }
}

TEST(BinaryPropertyList, ASinkGetsTheSameFileInPiecesAndItsFailureIsReported)
{
    QVariantList list;
    for (int i = 0; i < 3 * int(BinaryPlistWriter::StreamFrom); ++i)
        list.append(QString("entry %1").arg(i));
    auto write = [&](BinaryPlistWriter &w) {
        std::vector<BinaryPlistWriter::Ref> refs;
        for (const QVariant &v : list)
            refs.push_back(w.addString(v.toString()));
        return w.finish(w.addArray(refs));
    };
    BinaryPlistWriter whole;
    const QByteArray expected = write(whole);
    EXPECT_EQ(BinaryPropertyList::read(expected).toList(), list);

    QByteArray streamed;
    int pieces = 0;
    BinaryPlistWriter inPieces([&](const char *bytes, qint64 n) {
        ++pieces;
        streamed.append(bytes, n);
        return true;
    });
    EXPECT_TRUE(write(inPieces).isEmpty());
    EXPECT_FALSE(inPieces.failed());
    EXPECT_EQ(streamed, expected);
    EXPECT_GT(pieces, 1); // it went out before the end

    int calls = 0;
    BinaryPlistWriter failing([&](const char *, qint64) { return ++calls < 2; });
    write(failing);
    EXPECT_TRUE(failing.failed());
    EXPECT_EQ(calls, 2); // nothing more is offered once the sink gave up
}

// A list far larger than the values it keeps for sharing: a value met again long after is
// written again, and the list reads back value for value. What is shared depends on the values
// alone, so a caller whose strings share their text gets the same bytes as one whose equal
// strings were each made apart.
TEST(BinaryPropertyList, HugeListsShareByValueAloneAndReadBackValueForValue)
{
    const int distinct = 200000;
    std::vector<QString> texts;
    for (int i = 0; i < distinct; ++i)
        texts.push_back(QString("text %1").arg(i));
    const QString often("met all the time");
    QVariantList shared, apart;
    for (int i = 0; i < distinct; ++i) {
        const int old = (i * 7919) % (i + 1); // earlier ones, some long gone from any recent set
        shared << texts[std::size_t(i)] << texts[std::size_t(old)] << often << (i / 4.0) << (old / 4.0)
               << QByteArray::number(i) << QByteArray::number(old) << qlonglong(i) << qlonglong(old);
        apart << QString("text %1").arg(i) << QString("text %1").arg(old) << QString("met all the time") << (i / 4.0)
              << (old / 4.0) << QByteArray::number(i) << QByteArray::number(old) << qlonglong(i) << qlonglong(old);
    }
    const QByteArray bytes = BinaryPropertyList::write(shared);
    EXPECT_TRUE(BinaryPropertyList::write(apart) == bytes);
    const QVariantList back = BinaryPropertyList::read(bytes).toList();
    ASSERT_EQ(back.size(), shared.size());
    for (qsizetype i = 0; i < shared.size(); ++i) {
        if (back[i] != shared[i]) {
            ADD_FAILURE() << "value " << i << " differs";
            break;
        }
    }
}

TEST(BinaryPropertyList, SmallListsKeepTheirLayoutWithASink)
{
    const QVariantMap value{{"a", QVariantList{1, "b", "a"}}};
    QByteArray streamed;
    BinaryPlistWriter w([&](const char *bytes, qint64 n) {
        streamed.append(bytes, n);
        return true;
    });
    w.finish(w.addDict(std::vector<BinaryPlistWriter::Ref>{w.addString("a")},
                       std::vector<BinaryPlistWriter::Ref>{w.addArray(std::vector<BinaryPlistWriter::Ref>{
                           w.addInteger(1), w.addString("b"), w.addString("a")})}));
    EXPECT_EQ(streamed, BinaryPropertyList::write(value));
}
