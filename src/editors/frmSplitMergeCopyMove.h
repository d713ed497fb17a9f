#pragma once
// Two catalogue files side by side, each listing its releases over a
// connection of its own; selected releases are copied or moved with their
// dependent rows into the other file. The copying is database/uCopyReleases.

#include "core/ui/frmAbstractLayoutForm.h"
#include "database/uCopyReleases.h"

#include <QList>
#include <QString>

class QAction;
class QGroupBox;
class QLineEdit;
class QTreeWidget;

// A column of the side lists.
struct TSMCVField {
    QString FieldName;
    QString FieldDisplayName;
    QString RepositoryItem;
    int SortIndex = -1;
    bool Visible = true;
};

class TSplitMergeCopyMoveForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    explicit TSplitMergeCopyMoveForm(QWidget *owner = nullptr);
    ~TSplitMergeCopyMoveForm() override;

    TSMCVTable *SMCVTable = nullptr; // the copy tree; the caller's
    QList<TSMCVField> Fields;
    QString DBFileDefaultExtension;
    QString DBFileFilter; // "Text (*.x)|*.x|..." as pairs

    void InitLanguage() override;
    QList<qint64> GetSelectedIDs(bool left) const;
    QString SelectDatabaseFile(const QString &current);
    // Connects or disconnects a side; false when the file is missing or
    // cannot be read.
    bool ConnectSide(bool left);
    bool IsReady(bool left) const;
    // Copies (or moves) the selected releases of one side into the other;
    // errors are shown and leave both files as they were. Returns success.
    bool CopyFrom(bool left, bool move);
    void ActionListUpdate();

    QLineEdit *edtDBLeft = nullptr;
    QLineEdit *edtDBRight = nullptr;
    QTreeWidget *TLLeft = nullptr;
    QTreeWidget *TLRight = nullptr;
    QGroupBox *lgLeft = nullptr;
    QGroupBox *lgRight = nullptr;
    QAction *actConnectLeft = nullptr;
    QAction *actConnectRight = nullptr;
    QAction *actCopyRight = nullptr;
    QAction *actCopyLeft = nullptr;
    QAction *actMoveRight = nullptr;
    QAction *actMoveLeft = nullptr;
    SqlConnection *ADConnectionLeft = nullptr;
    SqlConnection *ADConnectionRight = nullptr;

protected:
    void FormShow() override;

private:
    void fillList(bool left);
    QTreeWidget *list(bool left) const { return left ? TLLeft : TLRight; }
    SqlConnection *connection(bool left) const
    {
        return left ? ADConnectionLeft : ADConnectionRight;
    }
    QLineEdit *fileBox(bool left) const { return left ? edtDBLeft : edtDBRight; }
};

// The main window's command: the window for releases, shown modally. When
// one of the files is the open catalogue, the caller refreshes its views.
void ShowSplitMergeDB(QWidget *owner);
