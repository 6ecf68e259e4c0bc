/*
 * Reads and saves one settings file, with a new IniFile for each call so that no file content is
 * carried over between them.
 */
#include "settingsstore.h"

#include "inifile.h"

#include <utility>

SettingsStore::SettingsStore(QString path)
    : m_path(std::move(path))
{ }

void SettingsStore::read(Settings &inOut) const
{
    readSettings(IniFile(m_path), inOut);
}

QStringList SettingsStore::save(const Settings &settings, SavedBounds bounds)
{
    IniFile file(m_path);
    QStringList refused = writeSettings(file, settings, bounds);
    file.flush();
    QStringList fresh;
    for (const QString &message : std::as_const(refused)) {
        if (!m_refused.contains(message))
            fresh.append(message);
    }
    // Not reached when flush() throws, so refusals from a failed save still count as fresh next
    // time.
    m_refused = std::move(refused);
    return fresh;
}
