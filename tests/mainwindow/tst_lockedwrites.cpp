// Writes from the main window while another program holds the catalogue's write lock: the
// command fails after a short wait with the reason in words (not the statement and the
// engine's text), nothing is written, and the same command works once the lock is gone.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionUpdater.h"

#include "support/CatalogueFixtures.h"
#include "support/CatalogueLock.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

const QString kSettingsKey = u"Software\\Zorvane Test\\LockedWrites"_s;

// Reads through the window's own connection, so the number is what the application itself would
// see, and the catalogue is not opened a second time for it.
qint64 count(TDataModuleMain &dm)
{
    return dm.ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toLongLong();
}

} // namespace

class TestLockedWrites : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // init() hands this list to the fixture before the test, and the test finds the command's
    // error messages in it. It has to be emptied by hand between two commands of one test.
    QStringList m_errors;

private Q_SLOTS:
    void initTestCase() { QVERIFY(startCommandTests()); }
    void cleanupTestCase() { endCommandTests(); }
    void init() { startCommandTest(kSettingsKey, m_errors); }

    void duplicateUnderAnotherProgramsLock()
    {
        ZRV_REQUIRE_TOOL(u"sqlite3"_s);
        const QString path = m_dir.filePath(u"locked.db"_s);
        QList<QVariantList> releases;
        for (int i = 0; i < 3; ++i)
            releases << QVariantList{u"Artist %1"_s.arg(i), u"Release %1"_s.arg(i), i + 1};
        catfix::NewCatalogue(path).insert(u"Releases2"_s, {u"Artist"_s, u"ReleaseName"_s, u"No"_s},
                                          releases);
        // The path is set before showForm(), since the catalogue is opened as the form is shown.
        openAtShow(path);
        Modules modules;
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        c->setFocusedRecord(c->records().at(1));
        c->selectRecord(c->records().at(1));
        // Brings the actions up to date with the record just selected; a disabled QAction ignores
        // trigger(), and the test would then see no message at all.
        form->Updater()->updateNow();
        {
            // The holder lives in this block alone. Its end comes before the count and the second
            // attempt below, also when a check inside returns early.
            testsupport::CatalogueLockHolder holder;
            QString why;
            QVERIFY2(holder.hold(path, testsupport::CatalogueLockHolder::Write, &why),
                     qPrintable(why));
            form->Action(u"actDuplicate"_s)->trigger(); // returns: the wait is short
            QCOMPARE(m_errors.size(), 1);
            QVERIFY2(m_errors.first().contains(u"Another program is using the catalogue and keeps "
                                               "it locked. Try again once that program has "
                                               "finished with it."_s),
                     qPrintable(m_errors.first()));
            for (const QString &raw : {u"BEGIN"_s, u"statement failed"_s, u"database is locked"_s})
                QVERIFY2(!m_errors.first().contains(raw), qPrintable(m_errors.first()));
            // A failed start must leave no transaction level behind, or the later attempt would
            // run nested in it.
            QCOMPARE(modules.dm->ADConnection->depth(), 0);
        }
        QCOMPARE(count(*modules.dm), 3);

        // Without this the message of the failed attempt would still be in the list and fail the
        // isEmpty() check.
        m_errors.clear();
        form->Updater()->updateNow();
        form->Action(u"actDuplicate"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // The three seeded releases plus one copy: the retry wrote once, and the failed attempt
        // left nothing to be written late.
        QCOMPARE(count(*modules.dm), 4);
        form->close();
    }
};

QTEST_MAIN(TestLockedWrites)
#include "tst_lockedwrites.moc"
