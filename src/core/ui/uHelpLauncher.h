#pragma once
// Opens a help topic: the help of each language is a folder of HTML pages beside the
// program, named like its help file without the extension; a topic is one page of it.

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The page a topic opens: folder + topic + ".htm", or the folder's start page
// "index.htm" for an empty topic.
QString HelpTopicPath(const QString &helpFile, const QString &topic);

// Opens the page in the desktop's browser; a missing page gets an error message owned by
// the window. False when nothing was opened.
bool ShowHelpTopic(QWidget *owner, const QString &helpFile, const QString &topic);

// Opens an address in the desktop (QDesktopServices); tests replace it.
extern std::function<bool(const QUrl &)> HelpUrlOpener;
