#pragma once

#include <QString>

#include <stdexcept>

// An error of the serial port, with the cause kept apart from the wording.
class PortError : public std::runtime_error
{
public:
    enum class Cause {
        NoPortChosen,     // port number 0 and the chooser cancelled
        NothingToChoose,  // port number 0 and no port to choose from
        DoesNotExist,
        InUse,
        PermissionDenied,
        NotOpen,          // a status trigger call while the port is closed
        System,           // any other system error, with the system's text
    };

    PortError(Cause cause, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_cause(cause)
    {
    }

    Cause cause() const { return m_cause; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Cause m_cause;
};
