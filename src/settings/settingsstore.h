#pragma once

#include "settings.h"
#include "settingserror.h"

#include <QString>
#include <QStringList>

// The settings file of one run. The window saves through it whenever the user changes a setting
// and once more at close; each save replaces the whole file by the rules of writeSettings(), so
// a program killed between two saves keeps every change made before the last one.
//
// A value the file cannot hold is refused again at every save for as long as it is held: save()
// returns a refusal only when the save before did not have it, so the user is told once.
class SettingsStore
{
public:
    explicit SettingsStore(QString path = {});

    QString path() const { return m_path; }

    // The file's settings, each with the value in inOut as its default. Never fails.
    void read(Settings &inOut) const;

    // Writes the settings and flushes the file: the window's bounds as `bounds` says. Returns
    // the refusals the save before did not return. Throws SettingsError when the file cannot be
    // written (read-only, a folder, ...): the file then stays as it was.
    QStringList save(const Settings &settings, SavedBounds bounds);

private:
    QString m_path;
    QStringList m_refused; // by the last save that reached the disk
};
