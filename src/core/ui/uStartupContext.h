#pragma once
// What the start-up (the one place that creates the program's shared objects) hands to
// the windows it makes: the data modules, the options, the player and the downloader
// factory. Windows take what they need from here and never set a global.

#include "core/uDownloader.h"

#include <QStringList>

#include <functional>

class QObject;
class QWidget;
class TDataModuleImages;
class TDataModuleMain;
class TZRVMediaPlayer;
class TZRVOptions;

struct TZRVAppContext {
    QStringList Arguments; // the command line without the program's name
    bool DebugMode = false;

    TZRVOptions *Options = nullptr;
    TDataModuleImages *DataModuleImages = nullptr;
    TDataModuleMain *DataModuleMain = nullptr;
    // Made by the start-up just before the main window, which takes it over and frees it.
    TZRVMediaPlayer *Player = nullptr;
    // Makes the HTTP client the online code installed; empty when none is.
    TDownloaderFactory DownloaderFactory;

    // The windows, as they are made.
    QWidget *MainForm = nullptr;
    QObject *ReleaseEditForm = nullptr;
    QObject *EditTrackForm = nullptr;
    QObject *AddMusicForm = nullptr;
    QObject *OptionsForm = nullptr;

    // The windows the start-up makes on first use rather than at start (the editors and
    // the options window): the object of that name, made now when it is asked for the
    // first time and the same one after that; null for a name not made on first use.
    // Empty without a start-up (tests), where a window makes its own.
    std::function<QObject *(const QString &name)> MakeOnFirstUse;

    // The object of that name when made or makeable on first use; else `made`.
    QObject *OnFirstUse(QObject *made, const QString &name) const
    {
        return made || !MakeOnFirstUse ? made : MakeOnFirstUse(name);
    }
};
