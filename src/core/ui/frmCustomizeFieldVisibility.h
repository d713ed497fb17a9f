#pragma once
// The "Show / hide fields" dialog of the editing windows and the operations around it:
// a tree of the tabbed group's pages, groups and fields, applying the chosen visibility
// to the layout, and storing the names of the hidden fields in the settings.

#include "core/ui/frmAbstractLayoutForm.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class FormLayoutControl;
class FormLayoutElement;
class FormLayoutGroup;
class QPushButton;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class TVisibilityNode
{
public:
    TVisibilityNode() = default;
    TVisibilityNode(const TVisibilityNode &) = delete;
    TVisibilityNode &operator=(const TVisibilityNode &) = delete;

    TVisibilityNode *AddChild(const QString &ADisplayName, bool AVisible, FormLayoutElement *AData);
    const std::vector<std::unique_ptr<TVisibilityNode>> &Children() const { return FChildren; }
    void RemoveLastChild() { FChildren.pop_back(); }

    QString DisplayName;
    bool Visible = true;
    FormLayoutElement *Data = nullptr;
    bool IsLeaf = true;

private:
    std::vector<std::unique_ptr<TVisibilityNode>> FChildren;
};

using TVisibilityNodeList = std::vector<std::unique_ptr<TVisibilityNode>>;

class TCustomizeFieldVisibilityForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    explicit TCustomizeFieldVisibilityForm(QWidget *owner = nullptr);

    static TVisibilityNodeList BuildItemsFromLayoutControl(FormLayoutGroup *ATabbedGroup);
    static void ApplyVisibilityToLayoutControl(const TVisibilityNodeList &AItems);
    static bool ShowForLayoutControl(QWidget *AOwner, FormLayoutGroup *ATabbedGroup,
                                     FormLayoutControl *ALayoutControl);
    static void SaveFieldsVisibility(FormLayoutGroup *ATabbedGroup,
                                     FormLayoutControl *ALayoutControl, const QString &ARegKey);
    static void LoadFieldsVisibility(FormLayoutGroup *ATabbedGroup,
                                     FormLayoutControl *ALayoutControl, const QString &ARegKey);

    // Shows the dialog modally and gives its result; tests answer for the user.
    static inline std::function<int(TCustomizeFieldVisibilityForm &)> ExecHook;

    void InitLanguage() override;
    void SetItems(TVisibilityNodeList *AItems);

    void btnMoveRightClick();
    void btnMoveAllRightClick();
    void btnMoveLeftClick();
    void btnMoveAllLeftClick();

    QTreeWidget *TLAvailable = nullptr;
    QTreeWidget *TLSelected = nullptr;
    QPushButton *btnMoveRight = nullptr;
    QPushButton *btnMoveAllRight = nullptr;
    QPushButton *btnMoveLeft = nullptr;
    QPushButton *btnMoveAllLeft = nullptr;
    QLabel *lAvailableLabel = nullptr;
    QLabel *lSelectedLabel = nullptr;

private:
    void FillTrees();
    void MoveSelected(QTreeWidget *tree, bool visible);
    void SetAll(bool visible);

    TVisibilityNodeList *FItems = nullptr; // not owned
};
