// zrv-mainshot: the main window started through the program's start-up on a catalogue,
// one JSON line per command after one idle pass, the screenshot, and scripted walks
// through the window whose dumps show what a user would see.

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <QDir>

#include <QCollator>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the built zrv-mainshot program from outside: each test runs it and reads its exit code,
// its JSON lines, its error text or its screenshot. initTestCase generates one catalogue, and
// walk() runs a script on a copy of it and parses the non-empty output lines into dumps. The tests
// then pick those dumps by their place in the script. The last tests run the tool without a
// script, on catalogues of their own, to look at the command report and at a start with an
// unusable file.
class TestMainShot : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Scripts run on copies made by walk(), so the deletions and edits of one walk cannot shift
    // the 20 releases and 60 tracks that the others count on.
    QString m_catalogue; // 20 generated releases of three tracks each, made once

    struct Walk {
        testsupport::ToolResult result;
        // One object per non-empty output line, in the order of the script's dump steps. A line
        // that is no JSON object still takes a place here, as an empty object.
        QList<QJsonObject> dumps;
        QString catalogue; // the copy the walk ran on
    };
    // Runs a script on a fresh copy of the catalogue (a walk may change it).
    Walk walk(const QString &script, const QStringList &options = {})
    {
        // The number names both the copy and its script. It has to grow with each call, because
        // QFile::copy does not overwrite an existing file and a repeated name would run on an
        // already changed catalogue.
        static int n = 0;
        const QString copy = m_dir.filePath(u"walk%1.zrv"_s.arg(++n));
        QFile::copy(m_catalogue, copy);
        const QString file = m_dir.filePath(u"walk%1.txt"_s.arg(n));
        testsupport::writeFile(file, script.toUtf8());
        Walk w;
        w.catalogue = copy;
        // The extra options follow the script, so a themed walk runs as: walk2.zrv --script
        // walk2.txt --theme 3 --language English.
        w.result = testsupport::runTool(testsupport::builtProgram(u"zrv-mainshot"_s),
                                        QStringList{copy, u"--script"_s, file} + options);
        // Splitting at the line feed leaves an empty piece after the last line; it is skipped so
        // that dumps.size() equals the number of lines printed.
        for (const QByteArray &line : w.result.out.split('\n'))
            if (!line.isEmpty())
                w.dumps << QJsonDocument::fromJson(line).object();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_catalogue = m_dir.filePath(u"walks.zrv"_s);
        // The tool builds the catalogue itself. When this fails Qt Test runs none of the tests,
        // which would all lack their source file.
        const auto made = testsupport::runTool(testsupport::builtProgram(u"zrv-mainshot"_s),
                                               {m_catalogue, u"--generate"_s, u"20"_s});
        QVERIFY2(made.ok(), made.err.constData());
    }

    // Each script ends in one dump, which holds at least the expected values.
    void scriptedWalk_data()
    {
        QTest::addColumn<QString>("script");
        // A JSON object with just the keys that matter to the row; scriptedWalk() leaves the other
        // values of the dump uncompared.
        QTest::addColumn<QByteArray>("expected");
        // The null message is a real comparison: a key missing from the dump would read as
        // undefined, which is not equal to null.
        QTest::newRow("release table counts its releases")
            << u"view 3\ndump"_s
            << QByteArray(R"({"view":3,"rows":20,"groupRows":0,"statusItems":"Items: 20",)"
                          R"("playlistCount":0,"message":null})");
        // Group rows are counted apart from the records: rows stays at 20 while the three media
        // types add three group rows, all of them open.
        QTest::newRow("grouping expands its groups")
            << u"view 3\ngroup MediaType\ndump"_s
            << QByteArray(R"({"rows":20,"groupRows":3,"expandedGroups":3})");
        // 20 releases of three tracks give 60 rows, and one group per release name gives 20
        // groups.
        QTest::newRow("grouping the tracks expands them")
            << u"view 4\ngroup ReleaseName\ndump"_s
            << QByteArray(R"({"view":4,"rows":60,"groupRows":20,"expandedGroups":20})");
        QTest::newRow("ungroup") << u"view 3\ngroup MediaType\nungroup\ndump"_s
                                 << QByteArray(R"({"rows":20,"groupRows":0})");
        // The preset is reached by the object names of the button and of its menu entry, and ends
        // with the same three open groups as grouping by MediaType.
        QTest::newRow("grouped preset through the customise button")
            << u"view 3\naction btnTableViewCustomize\naction btnTVPresetReleaseInfo\ndump"_s
            << QByteArray(R"({"rows":20,"groupRows":3,"expandedGroups":3})");
        // The action can be triggered here, yet it must leave the 60 track rows ungrouped.
        QTest::newRow("release preset does nothing in the tracks view")
            << u"view 4\naction btnTVPresetReleaseInfo\ndump"_s
            << QByteArray(R"({"rows":60,"groupRows":0})");
        // The backslashes stand in a raw string, so the JSON parser turns them into tabs and a
        // line end. The two tabs after 0.5 enclose an empty value, which keeps its place in the
        // copied line.
        QTest::newRow("copy in the cards view")
            << u"view 1\nsort ReleaseName\nselect 0\naction actCopySelectedCell\ndump"_s
            << QByteArray(R"({"clipboard":"Artist 1 - Release title 1\t1961\tVinyl\t0.5\t\t)"
                          R"(Jazz\r\n"})");
        // Row 1 is release 10, not 2: the names sort as text, so "Release title 10" comes right
        // after "Release title 1".
        QTest::newRow("copy rows ends each row")
            << u"view 3\nsort ReleaseName\nselect 1\naction actCopySelectedRows\ndump"_s
            << QByteArray(R"({"clipboard":"Artist 10,Release title 10,1970,Classical,Vinyl,)"
                          R"(In collection,10,5\r\n"})");
        // The keyword leaves a single track, and the details must show release 17, which that
        // track belongs to, although the row itself is a track.
        QTest::newRow("details follow the tracks view")
            << u"view 4\nsearch-by TrackTitle\nkeyword Track 2 of 17\nselect 0\ndump"_s
            << QByteArray(R"({"rows":1,"details":17})");
        // In descending text order "Release title 9" comes first, ahead of "Release title 20", so
        // the details show release 9.
        QTest::newRow("details follow the release table")
            << u"view 3\nsort ReleaseName desc\nselect 0\ndump"_s << QByteArray(R"({"details":9})");
        // With no row left there is no current release, so the details must become null and not
        // keep the release shown before.
        QTest::newRow("an empty search clears the details")
            << u"view 3\nsearch-by ReleaseName\nkeyword no such release\ndump"_s
            << QByteArray(R"({"rows":0,"details":null,"statusItems":"Items: 0"})");
        // Releases 1 to 5 lose three tracks each: 60 - 15 = 45.
        QTest::newRow("refresh drops tracks deleted outside")
            << u"view 4\nsql DELETE FROM Tracks2 WHERE ReleaseId <= 5\naction actRefresh\ndump"_s
            << QByteArray(R"({"rows":45,"statusItems":"Items: 45"})");
        // The refresh runs while the release table is shown, and the tracks view must still come
        // up empty when it is switched to afterwards.
        QTest::newRow("refresh drops tracks of the details")
            << u"view 3\nselect 0\nsql DELETE FROM Tracks2\naction actRefresh\nview 4\ndump"_s
            << QByteArray(R"({"rows":0,"statusItems":"Items: 0"})");
        // The preset brings in the Price column, which the default columns lack. The keyword also
        // finds releases 10 to 19, so the sort is needed to put release 1 into row 0. The commas
        // around $12.5 make it a whole field of the copied row.
        QTest::newRow("price with the currency symbol")
            << u"view 3\nsql UPDATE Releases2 SET Price = 12.5 WHERE ID = 1\naction actRefresh\n"
               "action btnTVPresetPurchaseInfo\nsearch-by ReleaseName\nkeyword title 1\n"
               "sort ReleaseName\nselect 0\naction actCopySelectedRows\ndump"_s
            << QByteArray(R"({"clipboard~":",$12.5,"})");
        // Dropping a release adds its tracks, hence three entries for one selected row; the next
        // case drops one track and gets one.
        QTest::newRow("a release dropped on the playlist")
            << u"view 3\nselect 0\ndrop-on-playlist\ndump"_s
            << QByteArray(R"({"playlistCount":3})");
        QTest::newRow("tracks dropped on the playlist")
            << u"view 4\nselect 4\ndrop-on-playlist\ndump"_s
            << QByteArray(R"({"playlistCount":1})");
    }
    void scriptedWalk()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, expected);
        const Walk w = walk(script);
        QVERIFY2(w.result.ok(), w.result.err.constData());
        // last() needs at least one dump, so a walk that printed nothing has to fail here first.
        QVERIFY(!w.dumps.isEmpty());
        const QJsonObject dump = w.dumps.last();
        // Every key is required in every case, even where the case expects nothing of it, so that
        // a key lost from the dump is noticed.
        for (const char *key :
             {"view", "rows", "groupRows", "expandedGroups", "searchBy", "searchByItems",
              "clipboard", "windows", "details", "playlistCount", "statusItems", "message"})
            QVERIFY2(dump.contains(QLatin1String(key)), key);
        const QJsonObject want = QJsonDocument::fromJson(expected).object();
        // A mistake in the expected JSON parses to an empty object, and the loop below would then
        // pass without comparing anything.
        QVERIFY2(!want.isEmpty(), expected.constData());
        // A key ending in "~" asks for a part of the text.
        for (auto it = want.begin(); it != want.end(); ++it)
            QVERIFY2(
                it.key().endsWith(u'~')
                    ? dump.value(it.key().chopped(1)).toString().contains(it.value().toString())
                    : dump.value(it.key()) == it.value(),
                qPrintable(it.key() + u": "_s +
                           QString::fromUtf8(QJsonDocument(dump).toJson(QJsonDocument::Compact))));
    }

    // "Search by" holds the view's own fields sorted by caption and keeps the chosen one
    // where the new view has it.
    void searchByFollowsTheView()
    {
        // Dump 0 is the release table with its first choice, dump 1 the thumbnails after Label was
        // chosen, dump 2 the tracks, and dump 3 the release table again after TrackTitle was
        // chosen.
        const Walk w = walk(u"view 3\ndump\nsearch-by Label\nview 0\ndump\nview 4\ndump\n"
                            "search-by TrackTitle\nview 3\ndump"_s);
        QVERIFY2(w.result.ok(), w.result.err.constData());
        QCOMPARE(w.dumps.size(), 4);
        QList<QStringList> items;
        for (const QJsonObject &dump : w.dumps) {
            QStringList captions;
            for (const QJsonValue &v : dump.value(u"searchByItems"_s).toArray())
                captions << v.toString();
            // An empty list would count as sorted, so it is ruled out before the order is
            // compared.
            QVERIFY(!captions.isEmpty());
            QStringList sorted = captions;
            // The order is that of the default locale's collation, not of the character codes.
            const QCollator collator;
            // A stable sort leaves captions that compare equal in their listed order, so a tie
            // cannot make the comparison fail.
            std::stable_sort(sorted.begin(), sorted.end(), [&](const QString &a, const QString &b) {
                return collator.compare(a, b) < 0;
            });
            QCOMPARE(captions, sorted);
            items << captions;
        }
        const auto searchBy = [&](int i) { return w.dumps[i].value(u"searchBy"_s).toString(); };
        // The label chosen in the release table stays in the thumbnails.
        const QString label = searchBy(1);
        // Shows that choosing Label really changed the entry; otherwise the checks that it is kept
        // would pass on the default choice.
        QVERIFY(label != searchBy(0));
        QVERIFY(items[0].contains(label));
        // The tracks have no label: not offered there, and the artist is chosen.
        QVERIFY(!items[2].contains(label));
        QCOMPARE(searchBy(2), searchBy(0));
        QVERIFY(items[2].size() > 1);
        // The track title chosen there is no field of the releases.
        QCOMPARE(searchBy(3), searchBy(0));
        // Back in the release table the list is the same as at the start, with nothing of the
        // tracks view left in it.
        QCOMPARE(items[3], items[0]);
    }

    // F5 reads the current release again: a label and a price changed by another program
    // show in the details pane, the price with the currency symbol chosen in the options.
    void refreshRefillsTheDetails()
    {
        // Sorting by name puts "Release title 1" into row 0, and that is the release the SQL step
        // changes. The euro sign reaches the tool because walk() writes the script as UTF-8.
        const Walk w = walk(u"view 3\nsort ReleaseName\nselect 0\ndump\n"
                            "sql UPDATE Releases2 SET Label = 'Outside Label', Price = 12.5 "
                            "WHERE ReleaseName = 'Release title 1'\n"
                            "option CurrencySymbol \u20ac\nkey F5\ndump"_s);
        QVERIFY2(w.result.ok(), w.result.err.constData());
        QCOMPARE(w.dumps.size(), 2);
        // Looks a value up in the details rows and returns the caption beside it. A value that is
        // not shown gives an empty string, which matches no expected caption.
        const auto shown = [](const QJsonObject &dump, const QString &value) {
            for (const QJsonValue &row : dump.value(u"detailsRows"_s).toArray())
                if (row.toObject().value(u"value"_s).toString() == value)
                    return row.toObject().value(u"caption"_s).toString();
            return QString();
        };
        // The old label has to be there first, so that the second dump proves a change made by F5.
        QCOMPARE(shown(w.dumps[0], u"Label 1"_s), u"Label"_s);
        QCOMPARE(shown(w.dumps[1], u"Outside Label"_s), u"Label"_s);
        QCOMPARE(shown(w.dumps[1], u"\u20ac12.5"_s), u"Price"_s);
        // The refresh must stay on the same release, not just show the new values somewhere.
        QCOMPARE(w.dumps[1].value(u"details"_s), w.dumps[0].value(u"details"_s));
    }

    // A folder dropped on the release table opens the import wizard already importing; its
    // Finish is the only click, and the release is in the table afterwards.
    void droppedFolderIsImported()
    {
        // The folder name contains blanks, which is why the drop-files step below puts the path in
        // quotes.
        const QString folder = m_dir.filePath(u"Drop Artist - Dropped Album"_s);
        QVERIFY(QDir().mkpath(folder));
        // Both files carry the same artist and album tags and must end up as one release. They are
        // named "01 Part 1.flac" and "02 Part 2.flac", as arg() fills both places of %1.
        for (int i = 1; i <= 2; ++i)
            QVERIFY2(audiofix::makeTone(folder + u"/0%1 Part %1.flac"_s.arg(i), 1.0, 44100,
                                        {u"-metadata"_s, u"ARTIST=Drop Artist"_s, u"-metadata"_s,
                                         u"ALBUM=Dropped Album"_s}),
                     "ffmpeg failed");
        // The first wait-idle comes before the wizard is dumped, the second before the search, so
        // that neither looks at work still going on.
        const Walk w =
            walk(u"view 3\ndrop-files \"%1\"\nwait-idle\ndump\nclick Finish\n"
                 "wait-idle\nsearch-by ReleaseName\nkeyword Dropped\ndump"_s.arg(folder));
        QVERIFY2(w.result.ok(), w.result.err.constData());
        QCOMPARE(w.dumps.size(), 2);
        // Stays empty when no window is modal, and the check of the object name then fails.
        QJsonObject wizard;
        for (const QJsonValue &v : w.dumps[0].value(u"windows"_s).toArray())
            if (v.toObject().value(u"modal"_s).toBool())
                wizard = v.toObject();
        QCOMPARE(wizard.value(u"objectName"_s).toString(), u"TZRVImportForm"_s);
        // Finish must already be enabled in the first dump, where the script has not clicked
        // anything yet.
        bool finish = false;
        for (const QJsonValue &b : wizard.value(u"buttons"_s).toArray())
            finish = finish || (b.toObject().value(u"caption"_s).toString() == u"Finish"_s &&
                                b.toObject().value(u"enabled"_s).toBool());
        QVERIFY2(finish, QJsonDocument(wizard).toJson().constData());
        const QJsonObject after = w.dumps[1];
        // One window left means that the wizard has closed and just the main window remains.
        QCOMPARE(after.value(u"windows"_s).toArray().size(), 1);
        // The generated names all read "Release title" and a number, so "Dropped" can match
        // nothing but the imported release.
        QCOMPARE(after.value(u"rows"_s).toInt(), 1);
        const QJsonArray columns = after.value(u"columns"_s).toArray();
        const QJsonArray first = after.value(u"firstRow"_s).toArray();
        // The cells of firstRow lie parallel to the column captions, so a caption's index is also
        // the index of its cell.
        QCOMPARE(first.size(), columns.size());
        QVERIFY(columns.contains(u"Artist"_s));
        QCOMPARE(first.at(columns.toVariantList().indexOf(u"Artist"_s)).toString(),
                 u"Drop Artist"_s);
    }

    // "Search by" in the tracks view: the release's artist and number as their columns show
    // them, the track's own artist under its own caption; no two entries alike.
    void searchByInTheTracksView_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("release artist")
            << u"Artist"_s << u"Artist 17"_s << 3 << u"Artist"_s << u"Artist 17"_s;
        // The search goes by the track's own artist, while the column named Artist shows the
        // release's: "Guest 4" finds the tracks of "Artist 4".
        QTest::newRow("track artist")
            << u"Track artist"_s << u"Guest 4"_s << 3 << u"Artist"_s << u"Artist 4"_s;
        // Of the numbers 1 to 20 just one contains "12", so the three rows are the tracks of a
        // single release.
        QTest::newRow("release number")
            << u"No"_s << u"12"_s << 3 << u"Release name"_s << u"Release title 12"_s;
    }
    void searchByInTheTracksView()
    {
        QFETCH(QString, entry);
        QFETCH(QString, keyword);
        QFETCH(int, rows);
        QFETCH(QString, column);
        QFETCH(QString, value);
        // The update gives every track an artist that differs from its release's, for example
        // "Guest 17" beside "Artist 17". Without it the two search entries could not be told apart
        // by their results.
        const Walk w = walk(u"sql UPDATE Tracks2 SET Artist = 'Guest ' || ReleaseId\n"
                            "action actRefresh\nview 4\nsort TrackTitle\nsearch-by %1\n"
                            "keyword %2\ndump"_s.arg(entry, keyword));
        QVERIFY2(w.result.ok(), w.result.err.constData());
        const QJsonObject dump = w.dumps.last();
        QCOMPARE(dump.value(u"searchBy"_s).toString(), entry);
        QStringList items;
        for (const QJsonValue &v : dump.value(u"searchByItems"_s).toArray())
            items << v.toString();
        // The set drops duplicates, so equal sizes mean that no caption occurs twice.
        QCOMPARE(QSet<QString>(items.begin(), items.end()).size(), items.size());
        QCOMPARE(dump.value(u"rows"_s).toInt(), rows);
        const QVariantList columns = dump.value(u"columns"_s).toArray().toVariantList();
        const qsizetype at = columns.indexOf(column);
        // The index is used on firstRow next, so a missing column has to stop the test here.
        QVERIFY2(at >= 0, qPrintable(column));
        QCOMPARE(dump.value(u"firstRow"_s).toArray().at(at).toString(), value);
    }

    // What a user types, presses and answers: the search box clicked and typed into, a
    // deletion refused and then confirmed, a cell edited in place, a catalogue saved under a
    // name typed into the file dialog.
    void userSteps()
    {
        const QString saved = m_dir.filePath(u"saved as.db"_s);
        // An answer or a file name is given before the step that asks for it. "answer no" covers
        // one question: the second Ctrl+Del has no answer step before it, and its row goes.
        const Walk w =
            walk(u"view 3\nsearch-by ReleaseName\nclick edtSearch\ntype title 2\nkey Return\n"
                 "dump\naction actShowAll\nsort ReleaseName\nselect 0\nanswer no\n"
                 "key Ctrl+Del\ndump\nkey Ctrl+Del\ndump\naction actToggleGridEditMode\n"
                 "edit-cell 0 Artist Edited Artist\ndump\nfile %1\n"
                 "action actSaveDatabaseAs\ndump"_s.arg(saved));
        QVERIFY2(w.result.ok(), w.result.err.constData());
        QCOMPARE(w.dumps.size(), 5);
        // "title 2" matches releases 2 and 20.
        QCOMPARE(w.dumps[0].value(u"rows"_s).toInt(), 2);
        QCOMPARE(w.dumps[0].value(u"focusWidget"_s).toString(), u"edtSearch"_s);
        // Back at 20: the search has been lifted and the refused deletion removed nothing.
        QCOMPARE(w.dumps[1].value(u"rows"_s).toInt(), 20);
        QCOMPARE(w.dumps[1].value(u"message"_s).toString(),
                 u"Do you want to delete selected item(s)?"_s);
        QCOMPARE(w.dumps[2].value(u"rows"_s).toInt(), 19);
        // Cell 0 of the first row is the Artist column, which edit-cell has just written to.
        QCOMPARE(w.dumps[3].value(u"firstRow"_s).toArray().at(0).toString(), u"Edited Artist"_s);
        QVERIFY(QFileInfo::exists(saved));
        bool titled = false;
        for (const QJsonValue &v : w.dumps[4].value(u"windows"_s).toArray())
            titled = titled || v.toObject().value(u"title"_s).toString().contains(u"saved as.db"_s);
        QVERIFY(titled);
        // A named connection of the test's own reads the saved file, independent of the tool that
        // wrote it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"saved"_s);
        {
            db.setDatabaseName(saved);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // SQLite's comparison yields 1 or 0, so the sum counts the edited rows. The saved file
            // must hold both the deletion (19 releases) and the edit (1).
            QVERIFY(q.exec(u"SELECT COUNT(*), SUM(Artist = 'Edited Artist') FROM Releases2"_s));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 19);
            QCOMPARE(q.value(1).toInt(), 1);
        }
        db.close();
        // The last handle has to be gone before removeDatabase, as the query already is at the end
        // of its block; otherwise Qt warns that the connection is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"saved"_s);
    }

    // The theme and language are chosen as in the options window before the start: the
    // theme's colours show in the windows' palette; a language without a file is refused.
    void themeAndLanguageAtTheStart()
    {
        // The run without options gives the palette that the themed run is compared with.
        const Walk plain = walk(u"dump"_s);
        const Walk themed = walk(u"dump"_s, {u"--theme"_s, u"3"_s, u"--language"_s, u"English"_s});
        QVERIFY2(plain.result.ok(), plain.result.err.constData());
        QVERIFY2(themed.result.ok(), themed.result.err.constData());
        // Takes the palette of the first window in the last dump.
        const auto palette = [](const Walk &w) {
            return w.dumps.last()
                .value(u"windows"_s)
                .toArray()
                .at(0)
                .toObject()
                .value(u"palette"_s)
                .toObject();
        };
        QVERIFY(palette(plain).value(u"window"_s).toString().startsWith(u'#'));
        QVERIFY(palette(plain) != palette(themed));
        const Walk unknown = walk(u"dump"_s, {u"--language"_s, u"Klingon"_s});
        // A refused option ends with exit code 1, whereas an unknown script step ends with 2.
        QCOMPARE(unknown.result.exitCode, 1);
        QVERIFY2(unknown.result.err.contains("no language Klingon"),
                 unknown.result.err.constData());
    }

    // The first dump is taken while the About window is open, so the script has to go on during a
    // modal window; the close step then ends that window and leaves the main one.
    void modalWindowOpensAndCloses()
    {
        const Walk w = walk(u"action actAbout\ndump\nclose\ndump"_s);
        QVERIFY2(w.result.ok(), w.result.err.constData());
        QCOMPARE(w.dumps.size(), 2);
        const QJsonArray open = w.dumps[0].value(u"windows"_s).toArray();
        QCOMPARE(open.size(), 2);
        int modal = 0;
        for (const QJsonValue &v : open)
            modal += v.toObject().value(u"modal"_s).toBool() ? 1 : 0;
        QCOMPARE(modal, 1);
        const QJsonArray closed = w.dumps[1].value(u"windows"_s).toArray();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0].toObject().value(u"objectName"_s).toString(), u"ZRVMainForm"_s);
    }

    // The script stops at the unknown step: the dump before it is printed, the one after it is
    // not, and the error text names the step.
    void unknownStepFails()
    {
        const Walk w = walk(u"view 3\ndump\nfly away\ndump"_s);
        QCOMPARE(w.result.exitCode, 2);
        QCOMPARE(w.dumps.size(), 1);
        QVERIFY2(w.result.err.contains("fly"), w.result.err.constData());
    }

    void reportsEveryCommand_data()
    {
        QTest::addColumn<int>("releases");
        QTest::newRow("empty catalogue") << 0;
        QTest::newRow("full catalogue") << 20;
    }
    // Runs the tool with --actions and checks the printed state of the commands for the release
    // table, once without records and once with 20.
    void reportsEveryCommand()
    {
        QFETCH(int, releases);
        const QString tool = testsupport::builtProgram(u"zrv-mainshot"_s);
        // A tool that was not built is reported as such here, not as a failed run further down.
        QVERIFY2(QFileInfo::exists(tool), "zrv-mainshot was not built");
        QTemporaryDir dir;
        const QString catalogue = dir.filePath(u"c.zrv"_s);
        const QString shot = dir.filePath(u"shot.png"_s);
        QStringList args{catalogue, u"--actions"_s, u"--view"_s, u"3"_s, u"--screenshot"_s, shot};
        // An empty catalogue is a new one; a full one is generated.
        args << u"--generate"_s << QString::number(std::max(releases, 1));
        // With 0 releases the arguments still say --generate 1, but the catalogue already exists
        // by then. The export to HTML, expected to be disabled below, shows that it must stay
        // empty.
        if (releases == 0) {
            const auto made = testsupport::runTool(testsupport::builtProgram(u"zrvdb"_s),
                                                   {u"create"_s, catalogue});
            QVERIFY2(made.ok(), made.err.constData());
        }
        const auto result = testsupport::runTool(tool, args);
        QVERIFY2(result.ok(), result.err.constData());
        QVERIFY2(result.err.contains("title: c.zrv - "), result.err.constData());

        QHash<QString, QJsonObject> actions;
        for (const QByteArray &line : result.out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            for (const char *key : {"name", "caption", "shortcut", "enabled", "checked"})
                QVERIFY2(o.contains(QLatin1String(key)), line.constData());
            actions.insert(o.value(u"name"_s).toString(), o);
        }
        // The hash is keyed by name, so this asks for 99 different names; a command added or
        // removed changes the number. It is checked before the lookups below, because operator[]
        // adds an entry for an unknown name.
        QCOMPARE(actions.size(), 99);
        QCOMPARE(actions[u"actCardsView"_s][u"shortcut"_s].toString(), u"Shift+F2"_s);
        QCOMPARE(actions[u"actMultiEdit"_s][u"shortcut"_s].toString(), QString());
        QCOMPARE(actions[u"actAddMain"_s][u"shortcut"_s].toString(), u"Ins"_s);
        QCOMPARE(actions[u"actToggleDebug"_s][u"shortcut"_s].toString(), u"Ctrl+Alt+Shift+D"_s);
        // --view 3 starts in the release table, so its command is checked and that of the
        // thumbnails is not.
        QCOMPARE(actions[u"actAlbumTableView"_s][u"checked"_s].toBool(), true);
        QCOMPARE(actions[u"actThumbView"_s][u"checked"_s].toBool(), false);
        QCOMPARE(actions[u"actExit"_s][u"caption"_s].toString(), u"E&xit"_s);
        QCOMPARE(actions[u"actAbout"_s][u"enabled"_s].toBool(), true);
        QCOMPARE(actions[u"actThumbSize"_s][u"enabled"_s].toBool(), false);
        QCOMPARE(actions[u"actToggleGridEditMode"_s][u"enabled"_s].toBool(), true);
        // The export's rule: records in the view; CSV stays enabled on an empty one.
        QCOMPARE(actions[u"actExportToHTML"_s][u"rule"_s].toString(), u"HasRecords"_s);
        QCOMPARE(actions[u"actExportToHTML"_s][u"enabled"_s].toBool(), releases > 0);
        QCOMPARE(actions[u"actExportToCSV"_s][u"enabled"_s].toBool(), true);
        // A missing or unreadable picture file gives a null image.
        const QImage image(shot);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 800);
    }

    // A catalogue that cannot be opened: the window starts without it, says why, and the
    // tool reports and shoots it as it does any other window.
    void startsWithoutABrokenCatalogue()
    {
        const QString tool = testsupport::builtProgram(u"zrv-mainshot"_s);
        QTemporaryDir dir;
        const QString catalogue = dir.filePath(u"broken.zrv"_s);
        const auto made =
            testsupport::runTool(testsupport::builtProgram(u"zrvdb"_s), {u"create"_s, catalogue});
        QVERIFY2(made.ok(), made.err.constData());
        {
            // The file remains a valid SQLite database and lacks just one column, so it is the
            // program's own check that has to refuse it. The block ends the query and the handle
            // before the connection is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"breaker"_s);
            db.setDatabaseName(catalogue);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(u"ALTER TABLE Releases2 DROP COLUMN Barcode"_s));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"breaker"_s);
        // Read after the column was dropped and before the tool starts, so the last comparison
        // covers just what the tool does: a refused catalogue must keep its bytes.
        const QByteArray before = testsupport::readFile(catalogue);
        const QString shot = dir.filePath(u"shot.png"_s);
        const auto result = testsupport::runTool(tool, {catalogue, u"--screenshot"_s, shot});
        QVERIFY2(result.ok(), result.err.constData());
        QVERIFY2(result.err.contains("This SQLite database is not a Zorvane database."),
                 result.err.constData());
        // The title must not name a catalogue that was not opened.
        QVERIFY2(!result.err.contains("title: broken.zrv"), result.err.constData());
        QVERIFY(!QImage(shot).isNull());
        QCOMPARE(testsupport::readFile(catalogue), before);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestMainShot)
#include "tst_mainshot.moc"
