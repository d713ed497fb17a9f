#pragma once
// Pieces both editor windows share: the picture control bound to a picture field, file
// drops on any widget, the questions they ask (answerable by tests), and the memo file
// commands.

#include <QLabel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QPlainTextEdit;

// Shows a picture field's bytes scaled to fit; a click opens the picture viewer, and one
// dropped picture file becomes the new value (announced by fileDropped).
class TEditorPicture : public QLabel
{
    Q_OBJECT

public:
    explicit TEditorPicture(QWidget *parent = nullptr);
    void setPictureBytes(const QVariant &bytes);
    bool hasPicture() const { return !FImage.isNull(); }

signals:
    // One picture file was dropped on the control.
    void fileDropped(const QString &file);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void rescale();
    QVariant FBytes;
    QImage FImage;
};

// Makes `target` take file drops: the paths, each followed by "|", go to `onDrop`.
void AcceptFileDrops(QWidget *target, std::function<void(const QString &paths)> onDrop);

// Opens the picture viewer modally over `owner` with a picture field's value.
void ShowPictureField(QWidget *owner, const QVariant &bytes);

// Asks the question of a language key; the modal result. Tests answer through the hook.
int AskEditorQuestion(QWidget *owner, const QString &key, unsigned buttons, int defaultButton);
extern std::function<int(const QString &key)> EditorQuestionHook;

// Loads a text file's lines (UTF-8) into a memo field through `write`, and saves a memo.
bool LoadMemoFromFile(QWidget *owner, const std::function<void(const QString &)> &write);
void SaveMemoToFile(QWidget *owner, const QString &text);
