#pragma once
// The steps of zrv-mainshot --script and the answers it gives to the questions and file
// dialogs the window shows: what a user types, presses, clicks, drops and answers, one
// step a line, with dumps of what the window then shows.

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>

class QAbstractButton;
class QFileDialog;
class QMessageBox;
class QTimer;
class TOptionsForm;
class TZRVMainForm;
class GridController;
class GridView;

// Answers every question (a message box) and every open or save dialog the moment it is
// shown, so that a run never waits for a person: with the answer a script queued, else as
// a careful user would (Yes, else OK, else the box's default button; a file dialog
// without a queued path is cancelled). What a box says goes to the standard error.
class TDialogAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit TDialogAnswerer(QObject *parent = nullptr);
    ~TDialogAnswerer() override;

    // "yes", "no", "ok" or "cancel" for the next question; false for another word.
    bool QueueAnswer(const QString &answer);
    void QueueFile(const QString &path) { FFiles.enqueue(path); }
    // The text of the last question shown since ClearMessage().
    QString Message() const { return FMessage; }
    void ClearMessage() { FMessage.clear(); }
    // A queued answer the question had no button for, or a path the dialog refused.
    QString TakeFailure() { return std::exchange(FFailure, QString()); }

signals:
    // A modal window was shown (after the answerer had its turn at it).
    void modalShown(QWidget *window);
    // A window was hidden: the one below it comes to the front again, as on a desktop.
    void windowHidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void AnswerWhenInFront(QWidget *window, int tries);
    void Answer(QMessageBox *box);
    void Answer(QFileDialog *dialog);

    QQueue<QString> FAnswers;
    QQueue<QString> FFiles;
    QString FMessage;
    QString FFailure;
};

class TScript : public QObject
{
public:
    TScript(TZRVMainForm &form, TDialogAnswerer &answerer, QStringList lines);

    // Runs every step; the exit code: 0, 1 for a step that failed, 2 for an unknown step.
    int Run();

private:
    GridView *View() const;
    GridController *Controller() const;
    QWidget *ActiveModal() const;
    // Pending events run, and the details' delayed reload with them.
    void Settle();
    void QueueNext();
    void Next();
    void Finish(int code);
    int Fail(const QString &text);
    int Step(const QString &step, const QString &arg);
    int ItemOfField(const QString &field, int &item) const;

    int Type(const QString &text);
    int Key(const QString &sequence);
    int Click(const QString &name);
    int EditCell(const QString &arg);
    int DropFiles(const QString &arg);
    int Option(const QString &arg);
    void ApplyOption(TOptionsForm *form);
    int WaitIdle(const QString &arg);
    bool IsIdle() const;
    void Dump();

    TZRVMainForm &FForm;
    TDialogAnswerer &FAnswerer;
    QStringList FLines;
    qsizetype FIndex = 0;
    qint64 FStepsStarted = 0;
    // Steps whose command has not returned yet: the next step waits for them unless the
    // command opened a window for the script to drive (not a question it answers).
    int FStepDepth = 0;
    bool ScriptWindowInFront() const;
    bool FNextQueued = false;
    // A step that goes on after its own line returned (the options window, wait-idle).
    bool FWaiting = false;
    QString FOptionName, FOptionValue;
    QTimer *FIdlePoll = nullptr;
    QEventLoop FLoop;
    int FCode = 0;
    bool FFinished = false;
};
