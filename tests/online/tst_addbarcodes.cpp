// The barcode list: scanned codes added once, the OK clean-up, and the dialog
// reading an EAN-13 from a stand-in camera whose frames zxing-cpp's writer drew.

#include "core/uKWStrings.h"
#include "mainwindow/uMainActions.h"
#include "online/uBarcodes.h"
#include "online/ui/frmAddBarcodes.h"
#include "platform/camera/FrameSource.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace {

// The EAN-13 check digit of twelve digits: weights 1 and 3 from the left.
QChar eanCheckDigit(const QString &twelve)
{
    // Works on exactly twelve digits. For 400638133393 the digits at even positions add up to 20
    // and those at odd positions to 23, so the sum is 20 + 3 * 23 = 89.
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += twelve[i].digitValue() * (i % 2 ? 3 : 1);
    // A sum of 89 gives 10 - 9 = 1. The outer remainder turns the 10 that a multiple of ten would
    // give into the digit 0.
    return QChar(u'0' + (10 - sum % 10) % 10);
}

QImage drawEan13(const QString &code)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::EAN13);
    // The light margin keeps a quiet zone beside the outer bars, which a reader needs to find
    // where the code starts and ends.
    writer.setMargin(20);
    const ZXing::BitMatrix matrix = writer.encode(code.toStdString(), 400, 120);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // A camera frame is larger than the code and not pure black and white.
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(qRgb(200, 200, 190));
    // The offsets centre a 400 x 120 code in the frame: (640 - 400) / 2 = 120 and (480 - 120) / 2
    // = 180.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            frame.setPixel(120 + x, 180 + y, image.pixel(x, y));
    return frame;
}

// Hands out the same picture on every call, but only between a successful start and the next stop.
class StandInCamera final : public platform::FrameSource
{
public:
    explicit StandInCamera(QImage frame) : m_frame(std::move(frame)) {}
    QStringList devices() const override { return {QStringLiteral("Stand-in camera")}; }
    bool start(const QString &device) override
    {
        // An unknown device name also ends a run already going, since the flag takes the result of
        // the comparison.
        m_running = device == QLatin1String("Stand-in camera");
        return m_running;
    }
    void stop() override { m_running = false; }
    QImage latestFrame() const override { return m_running ? m_frame : QImage(); }

private:
    QImage m_frame;
    bool m_running = false;
};

} // namespace

class TestAddBarcodes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test and data row, even a failed one, so a maker set by one test does not
    // reach the next.
    void cleanup() { platform::setFrameSourceMaker({}); }

    void cleanLines_data();
    void cleanLines();
    void scannedCodesOnce();
    void readsEan13();
    void dialogReadsCameraOnce();
    void dialogWithoutCamera();
};

void TestAddBarcodes::cleanLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("result");
    // Trimming makes three equal entries of 123. The last one is kept, so 123 ends up behind 456.
    QTest::newRow("trim, empties, last occurrences")
        << QStringList{QStringLiteral("  123 "), QString(), QStringLiteral("123"),
                       QStringLiteral("456"), QStringLiteral("123")}
        << QStringList{QStringLiteral("456"), QStringLiteral("123")};
    QTest::newRow("case matters on OK")
        << QStringList{QStringLiteral("ABC"), QStringLiteral("abc")}
        << QStringList{QStringLiteral("ABC"), QStringLiteral("abc")};
    QTest::newRow("empty list") << QStringList{QString(), QStringLiteral("   ")} << QStringList{};
}

void TestAddBarcodes::cleanLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, result);
    QCOMPARE(CleanBarcodeLines(lines), result);
}

void TestAddBarcodes::scannedCodesOnce()
{
    QStringList lines{QStringLiteral("ABC")};
    // Scanning ignores case and outer blanks, so this counts as a duplicate of ABC, whereas the OK
    // clean-up keeps both spellings.
    QVERIFY(!AddScannedBarcode(lines, QStringLiteral(" abc ")));
    QVERIFY(AddScannedBarcode(lines, QStringLiteral("4006381333931")));
    QVERIFY(!AddScannedBarcode(lines, QStringLiteral("4006381333931")));
    QVERIFY(!AddScannedBarcode(lines, QString()));
    QCOMPARE(lines, (QStringList{QStringLiteral("ABC"), QStringLiteral("4006381333931")}));
}

void TestAddBarcodes::readsEan13()
{
    const QString code =
        QStringLiteral("400638133393") + eanCheckDigit(QStringLiteral("400638133393"));
    // Pins the helper to a known code, so a wrong check digit shows here and not as a failed read.
    QCOMPARE(code, QStringLiteral("4006381333931"));
    QCOMPARE(ScanBarcodeFromBitmap(drawEan13(code)), code);
    // A null image and a picture without a code both give an empty string, the value
    // AddScannedBarcode refuses.
    QCOMPARE(ScanBarcodeFromBitmap(QImage()), QString());
    QImage blank(320, 240, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QCOMPARE(ScanBarcodeFromBitmap(blank), QString());
}

void TestAddBarcodes::dialogReadsCameraOnce()
{
    const QString code =
        QStringLiteral("590123412345") + eanCheckDigit(QStringLiteral("590123412345"));
    const QImage frame = drawEan13(code);
    // Set before the form is created, because the device list is expected to be filled right after
    // that. The lambda holds its own copy of the frame.
    platform::setFrameSourceMaker([frame] { return std::make_unique<StandInCamera>(frame); });
    std::unique_ptr<TAddBarcodesForm> form(TAbstractLayoutForm::Create<TAddBarcodesForm>());
    QCOMPARE(form->cbWebcamera->count(), 1);
    QVERIFY(form->btnStartWebcam->isEnabled());
    QVERIFY(!form->btnStopWebcam->isEnabled());

    form->btnStartWebcam->click();
    QVERIFY(form->Timer->isActive());
    QVERIFY(!form->cbWebcamera->isEnabled());
    // Many frames show the same code: it is listed once.
    for (int i = 0; i < 5; ++i)
        form->WMNewVideoFrame();
    // Comparing the whole text also rules out an empty line before or after the code.
    QCOMPARE(form->memMain->toPlainText(), code);
    form->btnStopWebcam->click();
    QVERIFY(!form->Timer->isActive());
    QVERIFY(form->btnStartWebcam->isEnabled());

    // Stands for a line typed by hand; accept trims it and keeps it after the scanned code.
    form->memMain->appendPlainText(QStringLiteral("  123  "));
    form->accept();
    QCOMPARE(form->Barcodes(), (QStringList{code, QStringLiteral("123")}));
}

void TestAddBarcodes::dialogWithoutCamera()
{
    platform::setFrameSourceMaker([] {
        struct NoCamera final : platform::FrameSource {
            QStringList devices() const override { return {}; }
            bool start(const QString &) override { return false; }
            void stop() override {}
            QImage latestFrame() const override { return {}; }
        };
        return std::make_unique<NoCamera>();
    });
    // The language has to be loaded before the form exists, as its caption is compared with the
    // language string below.
    QVERIFY(LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")));
    // The header shows the barcode command's icon, which the program hands in at start.
    RegisterMainActionIcons();
    std::unique_ptr<TAddBarcodesForm> form(TAbstractLayoutForm::Create<TAddBarcodesForm>());
    // The group shows its caption, and the header its picture beside the text.
    const auto groups = form->findChildren<QGroupBox *>();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first()->title(), GetLangString(QStringLiteral("cSgbAddBarcodes")));
    // Without this check, two empty strings would pass the comparison above.
    QVERIFY(!groups.first()->title().isEmpty());
    const auto *header = form->findChild<QLabel *>(QStringLiteral("imgHeader"));
    QVERIFY(header && groups.first()->isAncestorOf(header));
    QVERIFY(!header->pixmap().isNull());
    QVERIFY(!form->btnStartWebcam->isEnabled());
    form->WMNewVideoFrame(); // no frame: nothing happens
    QVERIFY(form->memMain->toPlainText().isEmpty());
    // An empty memo must give an empty list, not a list holding one empty string.
    form->accept();
    QVERIFY(form->Barcodes().isEmpty());
}

QTEST_MAIN(TestAddBarcodes)
#include "tst_addbarcodes.moc"
