#include "editors/uEditorWidgets.h"

#include "core/uDialogTypes.h"
#include "core/uKWStrings.h"
#include "core/ui/frmPic.h"
#include "core/ui/uDialogs.h"
#include "core/ui/uFileCatcher.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>

std::function<int(const QString &key)> EditorQuestionHook;

TEditorPicture::TEditorPicture(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setMinimumSize(120, 120);
    setFrameShape(QFrame::StyledPanel);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setProperty("zrvEditor", true);
}

void TEditorPicture::setPictureBytes(const QVariant &bytes)
{
    FBytes = bytes;
    FImage = QImage();
    if (bytes.isValid() && !bytes.isNull())
        FImage.loadFromData(bytes.toByteArray());
    rescale();
}

void TEditorPicture::rescale()
{
    if (FImage.isNull()) {
        setPixmap(QPixmap());
        return;
    }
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
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
    file.write(text.toUtf8());
}
