// The tag-reading benchmark runs on a tiny corpus and prints both rates and
// their ratio. No timing is judged here.
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestTagReaderBench : public QObject
{
    Q_OBJECT
private slots:
    void printsBothRatesAndRatio();
};

void TestTagReaderBench::printsBothRatesAndRatio()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("metaflac");
    // The benchmark runs as a separate program, so this test sees only its exit state and its
    // printed text.
    const QString bench = testsupport::builtProgram(u"tagread"_s);
    QVERIFY2(QFile::exists(bench), qPrintable(bench));
    const auto result = testsupport::runTool(bench, {u"--tiny"_s});
    QVERIFY2(result.ok(), result.err.constData());
    const QString out = QString::fromUtf8(result.out);
    // Checked before the patterns, so a build without TagLib gets the install hint and not a bare
    // mismatch on the rate line.
    QVERIFY2(!out.contains(u"TagLib: not built in"_s),
             "the benchmark was built without TagLib (install libtag1-dev and reconfigure)");
    for (const QString &pattern :
         {u"^corpus: 7 files"_s, u"^TTags: \\d+ files/s$"_s, u"^TagLib: \\d+ files/s$"_s,
          u"^ratio TTags/TagLib: \\d+\\.\\d\\d$"_s}) {
        // Multiline mode lets ^ and $ match at every line of the output. Without it ^ would match
        // only at the very start, and the later lines could not be found. A ratio of 1.25 passes,
        // 1.2 does not.
        const QRegularExpression line(pattern, QRegularExpression::MultilineOption);
        QVERIFY2(line.match(out).hasMatch(), qPrintable(pattern + u" in:\n"_s + out));
    }
}

QTEST_GUILESS_MAIN(TestTagReaderBench)
#include "tst_tagreaderbench.moc"
