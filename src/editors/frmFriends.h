#pragma once
// The friends list: cards and a table over the friends dataset, with add, edit and remove.
// It opens one transaction level when it is made; OK commits it, Cancel and every other
// way out roll it back.

#include "core/ui/frmAbstractLayoutForm.h"

#include <memory>

class DatasetModel;
class QAction;
class QListView;
class QTabWidget;
class QTableView;
class TDataModuleMain;
class TDatasetLevel;

class TFriendsForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    TFriendsForm(TDataModuleMain &dm, QWidget *owner = nullptr);
    ~TFriendsForm() override;
    void InitLanguage() override;
    void accept() override;
    void reject() override;

    QTabWidget *tcViews = nullptr;
    QListView *cvFriends = nullptr;  // cards
    QTableView *tvFriends = nullptr; // table
    QAction *actAdd = nullptr;
    QAction *actRemove = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnRemove = nullptr;

    // Removes the selected friends of the visible view (after the question when `ask`).
    void RemoveSelected(bool ask = true);
    // The add-friend dialog on a new row, or on the current one.
    void EditFriend(bool isNew);

private:
    TDataModuleMain &FDM;
    std::unique_ptr<TDatasetLevel> FTransaction;
    DatasetModel *FModel = nullptr;
    void UpdateActions();
};

// Shows the friends list modally and frees it.
int ShowFriendsList(TDataModuleMain &dm, QWidget *owner);
