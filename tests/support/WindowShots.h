#pragma once
// Windows looked at in the light and the dark theme: the rows of such a table and
// pictures saved for looking at by eye when ZRV_SHOT_DIR names a folder.

#include <QString>

class QWidget;

namespace testsupport {

// A column "theme" with the rows "light" (theme 4) and "dark" (theme 0).
void addThemeRows();
// "dark" for theme 0, "light" for any other.
QString themeName(int theme);
// Saves a picture of `widget` as `name` in the folder ZRV_SHOT_DIR names (made when
// missing), once its window is exposed and has drawn what is pending; without the
// variable nothing waits and nothing is saved.
void saveShot(QWidget *widget, const QString &name);

} // namespace testsupport
