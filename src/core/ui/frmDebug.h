#pragma once
// The debug window: every line of the debug log while debug mode is on, shown under the
// main window. Lines from any thread reach it as posted events on the main thread.

#include <QDialog>
#include <QEvent>
#include <QPointer>

class QPlainTextEdit;

class TDebugForm : public QDialog
{
    Q_OBJECT

public:
    // The posted line (WM_USER+1); its TStringWithValue payload belongs to the event.
    static constexpr QEvent::Type WMMessageEventType = QEvent::Type(QEvent::User + 1);

    explicit TDebugForm(QWidget *parent = nullptr);

    QPlainTextEdit *memDebug = nullptr;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void WMMessageEvent(QEvent *event);
};

// The one debug window; none until the first line is logged.
extern QPointer<TDebugForm> DebugForm;

// Connects the debug log to the debug window (start-up); DoneDebugWindow disconnects it and
// frees the window (shutdown).
void InitDebugWindow();
void DoneDebugWindow();

// Places the debug window, when it exists, under the application's main form.
void AlignDebugWindow();
