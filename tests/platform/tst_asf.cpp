/*
 * Builds ASF headers in memory with the fixture helpers, loads them through AsfHeaderReader and
 * checks the attribute list that results: its order, type numbers and value bytes, the derived
 * entries, and the refusal of malformed input. Bytes go in through read(); the tests then look
 * attributes up with find(), or walk the whole list where order matters. Two of the tests are
 * table-driven: Qt Test calls the _data slot first and then the test slot once per row, with a
 * fresh reader each time.
 */
#include "platform/asf/AsfHeaderReader.h"

#include "support/TagFixtures2.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using namespace testsupport;
using platform::asf::AsfHeaderReader;
using platform::asf::Attribute;

namespace {

// The buffer lives only for this call, so the checks afterwards see just what load() stored in the
// reader.
bool read(AsfHeaderReader &reader, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return reader.load(buffer);
}

// Gives the first attribute with that name, or nullptr if there is none. The pointer refers into
// the reader's list, so look the attribute up again after another load.
const Attribute *find(const AsfHeaderReader &reader, const QString &name)
{
    for (const Attribute &a : reader.attributes())
        if (a.name == name)
            return &a;
    return nullptr;
}

// Expected values are built byte by byte, whatever the host's byte order: 7 becomes 07 00 00 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

} // namespace

class TestAsf : public QObject
{
    Q_OBJECT
private slots:
    void attributesInDocumentedOrder();
    void typesAsTheSdkNumbersThem_data();
    void typesAsTheSdkNumbersThem();
    void pictureBecomesTheSdkRecord();
    void durationAndFlags();
    void brokenHeaders_data();
    void brokenHeaders();
};

void TestAsf::attributesInDocumentedOrder()
{
    // The expected list below depends on three details here: the second description field comes
    // out as Author, the three empty ones give no attribute, and the last number of a metadata
    // entry is its stream, so PerStream with 1 is dropped while WM/Composer with 0 stays.
    const QByteArray file =
        asfFile({asfFileProperties(50'000'000 + 31'000'000, 3100, 2, 128000),
                 asfContentDescription({u"Title"_s, u"Artist"_s, {}, {}, {}}),
                 asfExtendedContent({{u"WM/AlbumTitle"_s, 0, asfUtf16z(u"Album"_s)},
                                     {u"WM/TrackNumber"_s, 3, le32(7)}}),
                 asfHeaderExtension(asfMetadata({{u"WM/Composer"_s, 0, asfUtf16z(u"C"_s), 0},
                                                 {u"PerStream"_s, 0, asfUtf16z(u"S"_s), 1}},
                                                true)),
                 asfCodecList(u"Windows Media Audio 9.2"_s, u"128 kbps, 44 kHz, stereo"_s)});
    AsfHeaderReader reader;
    QVERIFY2(read(reader, file), qPrintable(reader.errorString()));
    QStringList names;
    for (const Attribute &a : reader.attributes())
        names << a.name;
    // These 14 names come before the stored ones, in exactly this order, even when the header
    // holds nothing for a flag such as HasScript.
    const QStringList derived = {u"Duration"_s,
                                 u"Bitrate"_s,
                                 u"Seekable"_s,
                                 u"Broadcast"_s,
                                 u"Is_Protected"_s,
                                 u"HasAudio"_s,
                                 u"HasImage"_s,
                                 u"HasScript"_s,
                                 u"HasVideo"_s,
                                 u"HasAttachedImages"_s,
                                 u"HasArbitraryDataStream"_s,
                                 u"HasFileTransferStream"_s,
                                 u"FileSize"_s,
                                 u"WM/ContainerFormat"_s};
    QCOMPARE(names.mid(0, derived.size()), derived);
    // Empty description fields are left out; a stream's own metadata is not file-level.
    QCOMPARE(names.mid(derived.size()), (QStringList{u"Title"_s, u"Author"_s, u"WM/AlbumTitle"_s,
                                                     u"WM/TrackNumber"_s, u"WM/Composer"_s}));
    // Checked before the element access below, since a failed QCOMPARE leaves the function.
    QCOMPARE(reader.codecs().size(), 1);
    QCOMPARE(reader.codecs()[0].name, u"Windows Media Audio 9.2"_s);
    QCOMPARE(reader.codecs()[0].description, u"128 kbps, 44 kHz, stereo"_s);
}

void TestAsf::typesAsTheSdkNumbersThem_data()
{
    // The numbers stored in the file and those reported differ: 0, 1, 2 and 3 become 1, 2, 3 and
    // 0, while 4, 5 and 6 stay as they are.
    QTest::addColumn<quint16>("asfType");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("inLibrary");
    QTest::addColumn<int>("sdkType");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("text") << quint16(0) << asfUtf16z(u"x"_s) << false << 1 << asfUtf16z(u"x"_s);
    QTest::newRow("bytes") << quint16(1) << QByteArray("ab") << false << 2 << QByteArray("ab");
    QTest::newRow("bool, four bytes") << quint16(2) << le32(1) << false << 3 << le32(1);
    // The one row whose value changes: 01 00 is widened to 01 00 00 00, so a bool has four bytes
    // wherever it was stored. The explicit length keeps the zero byte in the array.
    QTest::newRow("bool, two bytes in the library")
        << quint16(2) << QByteArray("\x01\0", 2) << true << 3 << le32(1);
    QTest::newRow("dword") << quint16(3) << le32(99) << false << 0 << le32(99);
    QTest::newRow("qword") << quint16(4) << QByteArray(8, '\x01') << false << 4
                           << QByteArray(8, '\x01');
    QTest::newRow("word") << quint16(5) << QByteArray("\x05\0", 2) << false << 5
                          << QByteArray("\x05\0", 2);
    QTest::newRow("guid") << quint16(6) << QByteArray(16, '\x07') << true << 6
                          << QByteArray(16, '\x07');
}

void TestAsf::typesAsTheSdkNumbersThem()
{
    QFETCH(quint16, asfType);
    QFETCH(QByteArray, stored);
    QFETCH(bool, inLibrary);
    QFETCH(int, sdkType);
    QFETCH(QByteArray, value);
    // The final 0 is the stream number, which makes the value file-level and so visible in the
    // list.
    const AsfDescriptor d{u"X/Value"_s, asfType, stored, 0};
    const QByteArray object =
        inLibrary ? asfHeaderExtension(asfMetadata({d}, true)) : asfExtendedContent({d});
    AsfHeaderReader reader;
    // The file properties object carries only zeros but must be present, because a header without
    // one is refused.
    QVERIFY(read(reader, asfFile({asfFileProperties(0, 0, 0, 0), object})));
    const Attribute *a = find(reader, u"X/Value"_s);
    QVERIFY(a);
    QCOMPARE(int(a->type), sdkType);
    QCOMPARE(a->value, value);
}

void TestAsf::pictureBecomesTheSdkRecord()
{
    // Holds no zero byte, so the constructor without a length takes all 21 bytes.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 picture bytes \xFF\xD9");
    const QByteArray stored = asfPictureValue(3, u"image/jpeg"_s, u"Front"_s, jpeg);
    AsfHeaderReader reader;
    QVERIFY(read(reader, asfFile({asfFileProperties(0, 0, 0, 0),
                                  asfExtendedContent({{u"WM/Picture"_s, 1, stored}})})));
    const Attribute *a = find(reader, u"WM/Picture"_s);
    QVERIFY(a);
    // Layout the checks rely on: picture type at byte 8, data length in bytes 17 to 20, then from
    // byte 29 the MIME type, the description and the picture itself.
    const QByteArray &record = a->value;
    QCOMPARE(quint8(record[8]), quint8(3));
    QCOMPARE(qFromLittleEndian<quint32>(record.constData() + 17), quint32(jpeg.size()));
    const QByteArray texts = asfUtf16z(u"image/jpeg"_s) + asfUtf16z(u"Front"_s);
    QCOMPARE(record.mid(29, texts.size()), texts);
    QCOMPARE(record.mid(29 + texts.size()), jpeg);
    // Nothing else in this header could set the flag, so it must come from the picture attribute.
    QVERIFY(find(reader, u"HasAttachedImages"_s)->value == le32(1));
}

void TestAsf::durationAndFlags()
{
    AsfHeaderReader reader;
    // The stored play time includes the preroll. That is 3000 ms, or 30,000,000 units of 100 ns,
    // and must be subtracted to leave 200 seconds. Flag value 2 means seekable, 1 broadcast.
    QVERIFY(read(reader, asfFile({asfFileProperties(2'000'000'000 + 30'000'000, 3000, 2, 0)})));
    QCOMPARE(qFromLittleEndian<quint64>(find(reader, u"Duration"_s)->value.constData()),
             quint64(2'000'000'000));
    QCOMPARE(find(reader, u"Seekable"_s)->value, le32(1));
    QCOMPARE(find(reader, u"Broadcast"_s)->value, le32(0));

    // A broadcast file's duration means nothing, so none is given.
    QVERIFY(read(reader, asfFile({asfFileProperties(5'000'000, 0, 1, 0)})));
    // The same reader held a Duration after the first load, so this also shows that a new load
    // drops the old attributes.
    QVERIFY(!find(reader, u"Duration"_s));
}

void TestAsf::brokenHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = asfFile(
        {asfFileProperties(1, 0, 0, 0), asfExtendedContent({{u"Name"_s, 0, asfUtf16z(u"v"_s)}})});
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not asf") << QByteArray(64, 'x');
    // The top-level header takes 30 bytes, so the cut falls inside the first object.
    QTest::newRow("header cut short") << good.left(60);
    QByteArray sizeTooLarge = good;
    // The size field follows the 16-byte GUID. The shift is done in 64 bits because 1 << 40 would
    // overflow an int.
    qToLittleEndian<quint64>(quint64(1) << 40, sizeTooLarge.data() + 16);
    QTest::newRow("header size beyond the file") << sizeTooLarge;
    QByteArray objectTooLarge = good;
    // Skips the 30-byte top-level header, then the first object's own GUID, to reach that object's
    // size field.
    qToLittleEndian<quint64>(100000, objectTooLarge.data() + 30 + 16);
    QTest::newRow("object size beyond the header") << objectTooLarge;
    QTest::newRow("no file properties")
        << asfFile({asfExtendedContent({{u"Name"_s, 0, asfUtf16z(u"v"_s)}})});
}

void TestAsf::brokenHeaders()
{
    QFETCH(QByteArray, bytes);
    AsfHeaderReader reader;
    // A refused header must leave an explanation and no attributes, not the part that was read
    // before the error.
    QVERIFY(!read(reader, bytes));
    QVERIFY(!reader.errorString().isEmpty());
    QVERIFY(reader.attributes().isEmpty());
}

QTEST_GUILESS_MAIN(TestAsf)
#include "tst_asf.moc"
