// The help pages as the program installs them beside itself: importing a music folder has
// its page, reached from the start page, and the pages that walk through a window name its
// commands by the captions the built-in language table gives them.

#include "core/uKWStrings.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString helpFolder()
{
    return QCoreApplication::applicationDirPath() + u"/Help/Zorvane/"_s;
}

QString readPage(const QString &name)
{
    QFile file(helpFolder() + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every text of the built-in English table, without its accelerator marks.
QSet<QString> captions()
{
    QFile file(u":/rcdata/ENGLISHLANG"_s);
    QSet<QString> out;
    QDomDocument doc;
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file))
        return out;
    const QDomNodeList strings = doc.documentElement().elementsByTagName(u"String"_s);
    for (int i = 0; i < strings.size(); ++i)
        out.insert(strings.at(i).toElement().text().remove(u'&'));
    return out;
}

// The texts a page sets in bold, HTML entities resolved.
QStringList boldTexts(const QString &html)
{
    QStringList out;
    static const QRegularExpression bold(u"<b>(.*?)</b>"_s,
                                         QRegularExpression::DotMatchesEverythingOption);
    for (auto it = bold.globalMatch(html); it.hasNext();) {
        QString text = it.next().captured(1);
        text.replace(u"&gt;"_s, u">"_s).replace(u"&lt;"_s, u"<"_s).replace(u"&amp;"_s, u"&"_s);
        out << text.simplified();
    }
    return out;
}

} // namespace

class TestHelpPages : public QObject
{
    Q_OBJECT

private slots:
    void importPageIsReachable()
    {
        const QString page = readPage(u"importing-music-folder.htm"_s);
        QVERIFY2(!page.isEmpty(), qPrintable(helpFolder()));
        QVERIFY(page.contains(u"<title>Importing a music folder - Zorvane help</title>"_s));
        QVERIFY(readPage(u"index.htm"_s).contains(u"href=\"importing-music-folder.htm\""_s));
        QVERIFY(readPage(u"adding-album-by-searching-online.htm"_s)
                    .contains(u"href=\"importing-music-folder.htm\""_s));
    }

    void commandsHaveTheirCaptions_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("mustName");
        QTest::newRow("add music") << u"adding-album-by-searching-online.htm"_s
                                   << QStringList{u"Add selected"_s, u"Save and close tab"_s};
        QTest::newRow("music folder") << u"importing-music-folder.htm"_s
                                      << QStringList{u"Add digital files (MP3, FLAC, OGG, etc)"_s,
                                                     u"Import from:"_s, u"Next >"_s, u"Finish"_s};
    }

    void commandsHaveTheirCaptions()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, mustName);
        const QSet<QString> table = captions();
        QVERIFY(table.contains(u"Add selected"_s));
        const QStringList named = boldTexts(readPage(page));
        QVERIFY2(!named.isEmpty(), qPrintable(page));
        for (const QString &text : named)
            QVERIFY2(table.contains(text), qPrintable(u"\"%1\" is no caption"_s.arg(text)));
        for (const QString &text : mustName)
            QVERIFY2(named.contains(text), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestHelpPages)
#include "tst_helppages.moc"
