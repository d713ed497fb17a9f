#pragma once
// The theme or accent the options window previews, posted to the main window
// (WM_USER+7: WParam theme, LParam accent).

#include <QEvent>

class TThemeChangedEvent : public QEvent
{
public:
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 7);

    TThemeChangedEvent(int theme, int accent)
        : QEvent(EventType), ThemeIndex(theme), AccentIndex(accent)
    {
    }
    const int ThemeIndex;
    const int AccentIndex;
};
