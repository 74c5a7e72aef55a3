#pragma once

#include <QString>

#include <memory>

class QSettings;

// Where the window keeps its two choices between runs: one INI file per user,
// in the place of the per-user INI store (QSettings::setPath counts), under
// the program file's name without its extension, as folder and file.
//
// Only a regular file there, or nothing at all, is used. A named pipe, a
// device, a socket or a folder in its place counts as no file: reading gives
// the defaults (never a wait for a pipe's writer) and nothing is written into
// it or put in its place.
class SettingsFile
{
public:
    enum class Use {
        Read,
        Write, // the store's lock file beside it must be usable too
    };

    // The section of the window's choices and of its tools'.
    static constexpr const char *kWindowSection = "Config";

    // The program file's name without its extension.
    static QString applicationName();
    static QString path();
    // True when path names a regular file, also through links, or nothing at
    // all; false for anything else there, a link that leads nowhere included.
    // Decided from the file's type alone: nothing is opened.
    static bool isUsable(const QString &path);
    // The store on path() when it may be used so; nullptr when not. Changes
    // are written when the object goes.
    static std::unique_ptr<QSettings> open(Use use);
};
