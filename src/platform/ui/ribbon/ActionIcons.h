#pragma once
// The icons of the program's commands. A table maps action (and ribbon item) names to
// freedesktop icon names: the toolkit's own items and the other windows' commands are in its
// table, the main window hands in its commands' icons (addIcons). The icons come from
// the desktop's icon theme through QIcon::fromTheme, and from the program's own set (copied
// beside the program into "icons" at build time) where the desktop has none or draws for
// the other kind of background, so the program looks the same on a bare machine.

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

class QObject;

namespace ActionIcons {

// One command's icon: the action's object name and the icon-theme name.
struct IconRow {
    const char *action;
    const char *icon;
};

// Adds a window's command icons to the table (on the main thread, before its commands
// ask for them).
void addIcons(const QList<IconRow> &rows);

// The icon-theme name of an action's or ribbon item's icon; empty when the table has none.
QString iconName(const QString &actionName);
// Every name the table knows.
QStringList actionNames();

// The icon of an action; a null icon for a name the table does not know. The icon follows
// later changes of the icon set (a switch between light and dark themes) by itself.
QIcon icon(const QString &actionName);
// Every QAction under root (itself included) whose object name the table knows and that
// has no icon yet gets its icon.
void assignIcons(QObject *root);
// The program's own icon, for its windows.
QIcon applicationIcon();

// The folder that holds the program's own icon sets ("<program folder>/icons").
QString bundledIconsFolder();
// The name of the program's own set for light or dark backgrounds.
QString bundledThemeName(bool dark);
// Picks the icon set for a light or a dark background: the desktop's theme when the
// desktop draws on the same kind of background, else the program's own set; the
// program's own set fills in whatever the desktop theme lacks.
void setDarkBackground(bool dark);
// Takes no desktop theme into account (tests and screenshots that must look alike
// everywhere); call before setDarkBackground.
void setUseDesktopTheme(bool use);

} // namespace ActionIcons
