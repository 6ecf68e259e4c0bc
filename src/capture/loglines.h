#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// A log as its lines of text (Timestamp, TAB, Data): what copy and export read, whether the
// log is the current one or an archived page.
class LogLines
{
public:
    virtual ~LogLines() = default;

    virtual qsizetype lineCount() const = 0;
    // Appends lines first..last (both included), each followed by lineEnd; nothing when last < first.
    virtual void appendLines(QByteArray &out, qsizetype first, qsizetype last, QByteArrayView lineEnd) const = 0;

protected:
    LogLines() = default;
    LogLines(const LogLines &) = default;
    LogLines &operator=(const LogLines &) = default;
};
