#pragma once
// Opens a help topic: the help of each language is a folder of HTML pages beside the
// program, named like its help file without the extension; a topic is one page of it.
// Also opens any local file in the desktop's program for it, and tells when none could.

#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWidget;

// The page a topic opens: folder + topic + ".htm", or the folder's start page
// "index.htm" for an empty topic.
QString HelpTopicPath(const QString &helpFile, const QString &topic);

// Opens the page in the desktop's browser; a missing page gets an error message owned by
// the window, and so does a page no program could open (said once the opener has given
// up, naming the page). False when the page is missing.
bool ShowHelpTopic(QWidget *owner, const QString &helpFile, const QString &topic);

// Opens an address in place of the desktop opener; tests set it. When set, its answer
// is taken at once: false means no program took the address.
extern std::function<bool(const QUrl &)> HelpUrlOpener;

// Opens the local file `path` with the desktop's program for it without waiting: the
// desktop opener (xdg-open, else "gio open") runs as a process of its own, and `failed`
// runs on this thread when it cannot be started or ends with a failure (as it does when
// no program is set up for the file). Nothing runs once `context` is gone.
void OpenInDesktop(const QString &path, QObject *context, std::function<void()> failed);
