#pragma once

#include "fileidentity.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class CaptureSession;

// Appends the current log's rows to a file as they close, in the export's line format
// (Timestamp, TAB, Data, CR LF), so a crash or a power cut loses at most the last second.
//
// Rows are written in batches: on a timer tick, when many rows wait, and when the log ends
// (Clear, a rising carrier), where the rows so far, the open one too, go first and the next
// log goes on in the same file. finish() writes the open row as well, at shut-down.
// The file is only ever appended to. The first failure is reported once through failed()
// and ends logging; capture goes on. A file that another program replaces or removes while
// rows go to it is noticed before the next batch: logging goes on in a new file at the path,
// told once through replaced(), instead of into a file no one can see any more.
class RowLogFile : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds FlushInterval { 500 };
    // A batch this large is written without waiting for the timer.
    static constexpr qsizetype BatchRows = 8192;

    explicit RowLogFile(CaptureSession &session, QObject *parent = nullptr);
    ~RowLogFile() override;
    Q_DISABLE_COPY_MOVE(RowLogFile)

    // Stops logging to any earlier file and appends to this one from now on (created if
    // missing), starting with the rows of the current log that are already closed. False,
    // reported through failed(), when it cannot be opened.
    bool start(const QString &path);
    // Writes the closed rows still waiting and stops.
    void stop();
    // Writes every row still waiting, the open one included, and stops: the program ends.
    void finish();
    // Writes the closed rows still waiting; the timer calls it.
    void flush();

    bool isActive() const { return m_file.isOpen(); }
    // Whether rows are being appended to the file that path names (through links too).
    bool writesTo(const QString &path) const;
    // The file being written, as given to start(); empty when not logging.
    QString path() const { return isActive() ? m_path : QString(); }
    const QTimer &flushTimer() const { return m_flushTimer; }

signals:
    // The text to show: the file's name and why it failed.
    void failed(const QString &message);
    // The text to show: the file was replaced or removed behind the logger's back.
    void replaced(const QString &message);

private:
    bool open();
    bool reopenIfReplaced();
    void writeRowsBefore(qsizetype end);
    void fail(const QString &reason);
    void logEnding();

    CaptureSession &m_session;
    QFile m_file;
    QString m_path;
    std::optional<FileIdentity> m_identity; // of the file held open
    bool m_toldReplaced = false;
    QTimer m_flushTimer;
    qsizetype m_written = 0; // rows of the current log already in the file
};
