#pragma once
// The window half of the image module: the shared editor repository (lookup-list combos
// with the button that opens their editor, countries with flags, data providers, friends,
// custom-field editors by data type, rating, dates, link and folder buttons, tokens), the
// lookup-list actions and the launcher of the lookup-list editor.

#include "core/uDefaults.h"

#include <QAction>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class QComboBox;
class QWidget;
class TEditSimpleDictionaryForm;

// One editor kind of the repository; windows and grids make their editors from it.
class TEditRepositoryItem : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<QWidget *(QWidget *parent)>;
    TEditRepositoryItem(const QString &name, Factory factory, QObject *parent);

    virtual QWidget *CreateEditor(QWidget *parent) const;

protected:
    Factory FFactory;
};

// A drop-down list of texts, optionally with an ellipsis button bound to an action that
// edits the list; editors already made follow every change of the items.
class TEditRepositoryListItem : public TEditRepositoryItem
{
    Q_OBJECT

public:
    TEditRepositoryListItem(const QString &name, bool editable, QObject *parent);

    QWidget *CreateEditor(QWidget *parent) const override;
    QStringList Items() const { return FItems; }
    void SetItems(const QStringList &items);
    QAction *EllipsisAction() const { return FAction; }
    void SetEllipsisAction(QAction *action) { FAction = action; }

signals:
    void ItemsChanged(const QStringList &items);

private:
    QStringList FItems;
    bool FEditable;
    QPointer<QAction> FAction;
};

// A drop-down of values shown as texts with icons (countries, data providers, data types).
class TEditRepositoryImageComboItem : public TEditRepositoryItem
{
    Q_OBJECT

public:
    struct Entry {
        QVariant Value; // null for the empty entry
        QString Text;
        QIcon Icon;
    };
    TEditRepositoryImageComboItem(const QString &name, QObject *parent);

    QWidget *CreateEditor(QWidget *parent) const override;
    QList<Entry> Entries;
    // Selects the entry of the value in an editor made by this item (the empty entry for
    // an unknown value); the value of its current entry.
    static void SetEditorValue(QComboBox *editor, const QVariant &value);
    static QVariant EditorValue(const QComboBox *editor);
};

// Friends: a key and a shown name per row, read from the list source each time an editor
// is made or refreshed.
class TEditRepositoryLookupItem : public TEditRepositoryItem
{
    Q_OBJECT

public:
    using ListSource = std::function<QList<QPair<QVariant, QString>>()>;
    TEditRepositoryLookupItem(const QString &name, QObject *parent);

    QWidget *CreateEditor(QWidget *parent) const override;
    ListSource Source;
    QPointer<QAction> EllipsisAction;

signals:
    void ListChanged();
};

// The address of a service's page for a value, the value percent-encoded; empty for an
// empty value. Kind: "ASIN", "Discogs" or "MusicBrainz".
QString ServicePageUrl(const QString &kind, const QString &value);

// The flag of a country code; a null icon when there is none.
QIcon CountryFlag(const QString &code);

class TDataModuleImages : public QObject
{
    Q_OBJECT

public:
    explicit TDataModuleImages(QObject *parent = nullptr);
    ~TDataModuleImages() override;

    void InitLanguage();

    // Opens the lookup-list editor for one list; on OK the combo and the list take the
    // edited lines and every option is saved at once. True on OK.
    bool LauchDictionaryEditForm(const TDict &Dict, const QString &FieldDisplayName,
                                 TEditRepositoryListItem *RepositoryProperties);
    // The editor of a custom field's data type; null for an unknown type.
    TEditRepositoryItem *GetCustomFieldRepositoryItem(int DataType) const;

    // The pictures of the module.
    QHash<QString, QIcon> ilCountries;
    QIcon ImageBlankCDLarge;

    TEditRepositoryImageComboItem *repDataProviders = nullptr;
    TEditRepositoryImageComboItem *repCountries = nullptr;
    TEditRepositoryListItem *repMediaTypes = nullptr, *repConditions = nullptr,
                            *repGenres = nullptr, *repInstruments = nullptr, *repChannels = nullptr,
                            *repStatuses = nullptr, *repLocations = nullptr,
                            *repPackaging = nullptr;
    TEditRepositoryListItem *repSpars = nullptr;
    TEditRepositoryListItem *repServicesMediaTypes = nullptr;
    TEditRepositoryLookupItem *repFriends = nullptr;
    TEditRepositoryItem *repCustomTextEdit = nullptr, *repCustomNumberEdit = nullptr,
                        *repCustomFloatEdit = nullptr, *edUsersCurrency = nullptr,
                        *cbNotNull = nullptr;
    TEditRepositoryItem *repNo = nullptr;
    TEditRepositoryItem *repDateTimeEdit = nullptr;
    TEditRepositoryImageComboItem *cbCustomDataTypes = nullptr;
    TEditRepositoryItem *repSimplePositiveNumber = nullptr;
    TEditRepositoryItem *repRatingControl = nullptr;
    TEditRepositoryItem *repASIN = nullptr, *repDiscogs = nullptr, *repMusicBrainz = nullptr;
    TEditRepositoryItem *repSelectFolder = nullptr;
    TEditRepositoryItem *repStyles = nullptr, *repArtists = nullptr;

    QAction *actEditMediaTypes = nullptr, *actEditChannels = nullptr, *actEditStatuses = nullptr,
            *actEditInstruments = nullptr, *actEditLocations = nullptr, *actEditGenres = nullptr,
            *actEditConditions = nullptr, *actEditPackaging = nullptr, *actEditFriends = nullptr;

    // The window that owns the lookup-list editor (the main window); the active window
    // when not set.
    QPointer<QWidget> DialogOwner;
    // Shows the lookup-list editor and gives its modal result; tests answer for the user.
    std::function<int(TEditSimpleDictionaryForm &)> ShowDictionaryForm;
    // Opens an address or folder in the desktop (ShellOpen); tests look at it instead.
    std::function<void(const QString &)> OpenInShell;

signals:
    void StyleTokensChanged(const QStringList &tokens);
    // The friends list's "..." button: the friends window opens (connected by the start-up)
    // and the list is read again when it returns.
    void editFriendsRequested();

private:
    void DataModuleCreate();
    void RebuildStyleTokens();
    void FillCountries();
    TEditRepositoryItem *MakeLinkItem(const QString &name, const QString &kind);

    QStringList FStyleTokens;
};

// The one image module; made first at start and freed at the end.
extern TDataModuleImages *DataModuleImages;
