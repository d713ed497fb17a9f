/*
 * Offers light and dark rows to data-driven tests and, when the environment asks for it, grabs a
 * shown widget into a picture file.
 */
#include "support/WindowShots.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

namespace testsupport {

void addThemeRows()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("light") << 4;
    QTest::newRow("dark") << 0;
}

QString themeName(int theme)
{
    return theme == 0 ? QStringLiteral("dark") : QStringLiteral("light");
}

void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZRV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    // A failed wait only warns; the grab still goes ahead.
    if (!QTest::qWaitForWindowExposed(widget->window()))
        qWarning("%s: the window was not exposed", qPrintable(name));
    // Delivers queued layout and paint requests, so the grab shows the final state.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QDir().mkpath(dir);
    if (!widget->grab().save(dir + QLatin1Char('/') + name))
        qWarning("%s: the picture was not saved", qPrintable(name));
}

} // namespace testsupport
