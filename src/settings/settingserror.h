#pragma once

#include <QString>

#include <stdexcept>

// A settings file that could not be written; the message names the file and the reason.
class SettingsError : public std::runtime_error
{
public:
    explicit SettingsError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }

    QString message() const { return QString::fromStdString(what()); }
};
