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

// Shows a picture field's bytes scaled to fit; a click opens the picture viewer, one
// dropped picture file becomes the new value (announced by fileDropped), and its context
// menu cuts, copies, pastes, clears, loads and saves the picture (a new value announced
// by pictureChosen).
class TEditorPicture : public QLabel
{
    Q_OBJECT

public:
    explicit TEditorPicture(QWidget *parent = nullptr);
    void setPictureBytes(const QVariant &bytes);
    bool hasPicture() const { return !FImage.isNull(); }
    // The context menu's commands, in their order; they follow the picture and clipboard.
    QList<QAction *> MenuActions();

signals:
    // One picture file was dropped on the control.
    void fileDropped(const QString &file);
    // The user chose a new value through the menu: picture bytes, or null to clear.
    void pictureChosen(const QVariant &bytes);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void rescale();
    void CopyToClipboard() const;
    void PasteFromClipboard();
    void LoadFromFile();
    void SaveToFile() const;
    QVariant FBytes;
    QImage FImage;
    QAction *FCut = nullptr, *FCopy = nullptr, *FPaste = nullptr, *FClear = nullptr,
            *FLoad = nullptr, *FSave = nullptr;
};

// The bytes of a picture file as they are, after checking that they hold a picture;
// throws a clear error for a file that cannot be read or is no picture.
QByteArray ReadPictureFile(const QString &fileName);

class QAbstractItemView;

// Shows `text` in the middle of `view` while its model has no rows ("< No data to
// display >"), as the catalogue's own grids do.
void ShowEmptyText(QAbstractItemView *view, const QString &text);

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
