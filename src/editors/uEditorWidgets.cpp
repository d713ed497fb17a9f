/*
 * Draws a picture field as a scaled label with its own menu, and gives other widgets file drops,
 * an empty-view text, memo files and questions. The picture control holds the field's bytes and
 * the image decoded from them, and only setPictureBytes changes the two. A new value from the menu
 * or a drop is merely announced by a signal; until the receiver hands bytes back through
 * setPictureBytes, the old picture stays on show. File errors are thrown as std::runtime_error,
 * while a cancelled file dialog ends quietly.
 */
#include "editors/uEditorWidgets.h"

#include "core/uDialogTypes.h"
#include "core/uKWStrings.h"
#include "core/ui/frmPic.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "core/ui/uFileCatcher.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTextStream>

// Empty by default, in which case AskEditorQuestion shows its message box. While set, it receives
// only the language key, and its result is returned unchanged.
std::function<int(const QString &key)> EditorQuestionHook;

TEditorPicture::TEditorPicture(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setMinimumSize(120, 120);
    setFrameShape(QFrame::StyledPanel);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setProperty("zrvEditor", true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setWordWrap(true);

    // Every command is built once, here, so MenuActions can enable and return them without
    // checking for null. As children of the label they are deleted with it.
    const auto command = [this](QAction *&action, const char *name, const QString &caption,
                                std::function<void()> run) {
        action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        ConnectGuarded(action, std::move(run), this);
    };
    // Cut copies before it announces null: the copy reads FBytes and FImage, which a receiver of
    // the signal may replace at once.
    command(FCut, "actPictureCut", QStringLiteral("Cu&t"), [this] {
        CopyToClipboard();
        emit pictureChosen(QVariant());
    });
    command(FCopy, "actPictureCopy", QStringLiteral("&Copy"), [this] { CopyToClipboard(); });
    command(FPaste, "actPicturePaste", QStringLiteral("&Paste"), [this] { PasteFromClipboard(); });
    command(FClear, "actPictureClear", GetLangString(QStringLiteral("cSClear")),
            [this] { emit pictureChosen(QVariant()); });
    command(FLoad, "actPictureLoad", GetLangString(QStringLiteral("cSLoadFromFile")),
            [this] { LoadFromFile(); });
    command(FSave, "actPictureSave", GetLangString(QStringLiteral("cSSaveToFile")),
            [this] { SaveToFile(); });
    setText(GetLangString(QStringLiteral("cSRightClickToLoadImg")));
}

namespace {

const char *kPictureFilter = "Pictures (*.jpg *.jpeg *.jpe *.png *.gif *.bmp);;All files (*)";

// The picture formats the clipboard carries as bytes, so that a copied picture pastes
// back unchanged.
const char *const kPictureMimeTypes[] = {"image/jpeg", "image/png", "image/gif", "image/bmp"};

// Tells the format from the content, not from a file name: PNG bytes give "png". The result is
// empty when Qt finds no reader for the bytes.
QByteArray formatOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return QImageReader(&buffer).format();
}

} // namespace

QByteArray ReadPictureFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open \"%1\": %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    const QByteArray bytes = file.readAll();
    // The decoded image is only a test and is thrown away. An empty file fails here as well, since
    // no bytes give a null image.
    if (QImage::fromData(bytes).isNull())
        throw std::runtime_error(QStringLiteral("\"%1\" is not a picture that can be shown.")
                                     .arg(fileName)
                                     .toStdString());
    return bytes;
}

// Renews the enabled states at each call, so it has to run right before the menu opens. The order
// of the list matters: contextMenuEvent puts the first four commands above the separator and the
// rest below it.
QList<QAction *> TEditorPicture::MenuActions()
{
    const bool has = hasPicture();
    FCut->setEnabled(has);
    FCopy->setEnabled(has);
    FSave->setEnabled(has);
    // Clear looks at the field, not at the image: bytes that Qt cannot decode leave hasPicture
    // false, yet the user can still remove them.
    FClear->setEnabled(FBytes.isValid() && !FBytes.isNull());
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    FPaste->setEnabled(clip && clip->hasImage());
    return {FCut, FCopy, FPaste, FClear, FLoad, FSave};
}

void TEditorPicture::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuPicture"));
    const QList<QAction *> actions = MenuActions();
    menu.addActions(actions.mid(0, 4));
    menu.addSeparator();
    menu.addActions(actions.mid(4));
    menu.exec(event->globalPos());
    event->accept();
}

void TEditorPicture::CopyToClipboard() const
{
    if (!hasPicture())
        return;
    auto *data = new QMimeData;
    data->setImageData(FImage);
    const QByteArray bytes = FBytes.toByteArray();
    const QByteArray format = formatOf(bytes);
    // The type is matched by its ending: the format "png" fits only "image/png". "jpg" is turned
    // into "jpeg" first, as no type in the list ends in "jpg".
    for (const char *type : kPictureMimeTypes)
        if (QByteArray(type).endsWith(format == "jpg" ? QByteArray("jpeg") : format))
            data->setData(QLatin1String(type), bytes);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TEditorPicture::PasteFromClipboard()
{
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    if (!clip)
        return;
    // Encoded bytes are tried first, in the order of the list, because they can be stored without
    // encoding them again. Bytes that do not decode are passed over for the next type.
    for (const char *type : kPictureMimeTypes) {
        const QByteArray bytes = clip->data(QLatin1String(type));
        if (!bytes.isEmpty() && !QImage::fromData(bytes).isNull()) {
            emit pictureChosen(bytes);
            return;
        }
    }
    // Reached when the clipboard offers only a decoded image; it is encoded as PNG, which loses no
    // pixels. Without an image the conversion gives a null QImage and nothing is announced.
    const QImage image = qvariant_cast<QImage>(clip->imageData());
    if (image.isNull())
        return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    emit pictureChosen(bytes);
}

void TEditorPicture::LoadFromFile()
{
    const QString name = QFileDialog::getOpenFileName(window(), QString(), QString(),
                                                      QString::fromLatin1(kPictureFilter));
    // ReadPictureFile throws before the signal is emitted, so a file that is no picture leaves the
    // field's value alone.
    if (!name.isEmpty())
        emit pictureChosen(ReadPictureFile(name));
}

void TEditorPicture::SaveToFile() const
{
    if (!hasPicture())
        return;
    const QByteArray bytes = FBytes.toByteArray();
    QString name = QFileDialog::getSaveFileName(window(), QString(), QString(),
                                                QString::fromLatin1(kPictureFilter));
    if (name.isEmpty())
        return;
    // A name typed without a suffix gets one from the content: "cover" becomes "cover.png" for PNG
    // bytes, and also when the format is unknown.
    if (QFileInfo(name).suffix().isEmpty()) {
        const QByteArray format = formatOf(bytes);
        name += QLatin1Char('.') + QString::fromLatin1(format.isEmpty() ? "png" : format);
    }
    // QSaveFile replaces the target only in commit, so a failed or short write leaves an existing
    // file as it was. What is written are the field's own bytes, not the scaled pixmap.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
}

void TEditorPicture::setPictureBytes(const QVariant &bytes)
{
    FBytes = bytes;
    // The old image goes first, so that a null value or undecodable bytes leave FImage null and
    // rescale shows the hint instead of the previous picture.
    FImage = QImage();
    if (bytes.isValid() && !bytes.isNull())
        FImage.loadFromData(bytes.toByteArray());
    rescale();
}

void TEditorPicture::rescale()
{
    if (FImage.isNull()) {
        setPixmap(QPixmap());
        setText(GetLangString(QStringLiteral("cSRightClickToLoadImg")));
        return;
    }
    // The box is capped at the image's own size, so a picture is shrunk but never enlarged. In a
    // box of 196 by 196, a 400 by 200 image is drawn 196 by 98, while a 100 by 50 one keeps its
    // size. Scaling starts from FImage each time, so repeated resizing does not blur the picture.
    const QSize box = contentsRect().size() - QSize(4, 4);
    setPixmap(QPixmap::fromImage(FImage.scaled(box.boundedTo(FImage.size()), Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation)));
}

void TEditorPicture::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    rescale();
}

void TEditorPicture::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // The viewer gets the field's full bytes, not the shrunken pixmap. Without a decoded picture a
    // click does nothing.
    if (event->button() == Qt::LeftButton && FImage.width() > 0 && FImage.height() > 0)
        ShowPictureField(window(), FBytes);
}

void TEditorPicture::dragEnterEvent(QDragEnterEvent *event)
{
    if (TFileCatcher::CanAccept(event->mimeData()))
        event->acceptProposedAction();
}

void TEditorPicture::dropEvent(QDropEvent *event)
{
    const TFileCatcher catcher(*event);
    // A picture control takes one file; a drop of several changes nothing.
    if (catcher.FileCount() == 1)
        emit fileDropped(catcher.Files(0));
    event->acceptProposedAction();
}

namespace {

// Gives a widget file drops without subclassing it. As a child of its target it is deleted
// together with the widget it watches.
class DropFilter : public QObject
{
public:
    DropFilter(QWidget *target, std::function<void(const QString &)> onDrop)
        : QObject(target), FOnDrop(std::move(onDrop))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *e = static_cast<QDragMoveEvent *>(event);
            // A drag without acceptable files goes on to the widget's own handling. An accepted
            // one stops here, since the widget itself could still refuse it.
            if (!TFileCatcher::CanAccept(e->mimeData()))
                return false;
            e->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(event);
            if (!TFileCatcher::CanAccept(e->mimeData()))
                return false;
            const TFileCatcher catcher(*e);
            QString paths;
            for (int i = 0; i < catcher.FileCount(); ++i)
                paths += catcher.Files(i) + QLatin1Char('|');
            e->acceptProposedAction();
            if (FOnDrop)
                FOnDrop(paths);
            return true;
        }
        default:
            return false;
        }
    }

private:
    std::function<void(const QString &)> FOnDrop;
};

const char *kTextFilter = "Text files (*.txt);;All files (*)";

} // namespace

namespace {

// Keeps an empty view's text over the whole viewport as it resizes.
class EmptyTextFollower : public QObject
{
public:
    EmptyTextFollower(QObject *parent, std::function<void()> follow)
        : QObject(parent), FFollow(std::move(follow))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            FFollow();
        // The filter only watches; returning false lets the viewport handle its resize as usual.
        return false;
    }

private:
    std::function<void()> FFollow;
};

} // namespace

void ShowEmptyText(QAbstractItemView *view, const QString &text)
{
    // The label is found again by its object name, so a later call changes only the text. The
    // model's signals are connected on the first call alone, which therefore has to come after the
    // view got its model.
    auto *label = view->viewport()->findChild<QLabel *>(QStringLiteral("lblEmptyText"));
    if (!label) {
        label = new QLabel(view->viewport());
        label->setObjectName(QStringLiteral("lblEmptyText"));
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setForegroundRole(QPalette::PlaceholderText);
        const auto follow = [view, label] {
            const QAbstractItemModel *model = view->model();
            label->setGeometry(view->viewport()->rect());
            label->setVisible(!model || model->rowCount() == 0);
        };
        if (QAbstractItemModel *model = view->model()) {
            // With the label as context object these connections end when it is deleted, so follow
            // cannot run on a label that is gone.
            QObject::connect(model, &QAbstractItemModel::rowsInserted, label, follow);
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, label, follow);
            QObject::connect(model, &QAbstractItemModel::modelReset, label, follow);
            QObject::connect(model, &QAbstractItemModel::layoutChanged, label, follow);
        }
        view->viewport()->installEventFilter(new EmptyTextFollower(label, follow));
        follow();
    }
    label->setText(text);
}

void AcceptFileDrops(QWidget *target, std::function<void(const QString &paths)> onDrop)
{
    target->setAcceptDrops(true);
    target->installEventFilter(new DropFilter(target, std::move(onDrop)));
}

void ShowPictureField(QWidget *owner, const QVariant &bytes)
{
    TShowPictureForm viewer(owner);
    viewer.AssignPicture(bytes);
    viewer.exec();
}

int AskEditorQuestion(QWidget *owner, const QString &key, unsigned buttons, int defaultButton)
{
    if (EditorQuestionHook)
        return EditorQuestionHook(key);
    return MessageBoxByType(owner, GetLangString(key), mtConfirmation, buttons,
                            TMsgDlgBtn(defaultButton));
}

// Returns false without calling `write` when the user cancels the dialog, and true once `write`
// has run.
bool LoadMemoFromFile(QWidget *owner, const std::function<void(const QString &)> &write)
{
    const QString name =
        QFileDialog::getOpenFileName(owner, QString(), QString(), QString::fromLatin1(kTextFilter));
    if (name.isEmpty())
        return false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error(
            QStringLiteral("Cannot open \"%1\": %2").arg(name, file.errorString()).toStdString());
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    // Joining the lines again drops the last line break: a file with the lines "a" and "b", each
    // ended by a break, arrives as "a", one line feed and "b".
    QStringList lines;
    while (!in.atEnd())
        lines << in.readLine();
    write(lines.join(QLatin1Char('\n')));
    return true;
}

void SaveMemoToFile(QWidget *owner, const QString &text)
{
    QString name =
        QFileDialog::getSaveFileName(owner, QString(), QString(), QString::fromLatin1(kTextFilter));
    if (name.isEmpty())
        return;
    // Only a name without a suffix is completed: "notes" becomes "notes.txt", while "notes.md"
    // stays.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
    file.write(text.toUtf8());
}
