#include "rowlogfile.h"

#include "fixedtexts.h"

#include "capturesession.h"
#include "rowmodel.h"

#include <QFileInfo>

RowLogFile::RowLogFile(CaptureSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_flushTimer(this)
{
    m_flushTimer.setInterval(FlushInterval);
    connect(&m_flushTimer, &QTimer::timeout, this, &RowLogFile::flush);
    connect(&m_session, &CaptureSession::logEnding, this, &RowLogFile::logEnding);
    connect(&m_session.rows(), &RowModel::rowsPublished, this, [this] {
        if (isActive() && m_session.closedRowCount() - m_written >= BatchRows)
            flush();
    });
}

RowLogFile::~RowLogFile() = default;

bool RowLogFile::start(const QString &path)
{
    stop();
    m_path = QFileInfo(path).absoluteFilePath();
    m_written = 0;
    m_file.setFileName(m_path);
    // A pipe or a device would block or swallow the log: only a regular file is written.
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile()) {
        fail(FixedText::LogFile::notRegularFile.toString());
        return false;
    }
    m_toldReplaced = false;
    if (!open())
        return false;
    m_flushTimer.start();
    flush();
    return isActive();
}

bool RowLogFile::open()
{
    // Unbuffered: each batch reaches the system at once, so a killed process loses nothing
    // already flushed. Append never truncates what the file held.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        fail(m_file.errorString());
        return false;
    }
    m_identity = FileIdentity::ofOpenFile(m_file);
    return true;
}

bool RowLogFile::writesTo(const QString &path) const
{
    return isActive() && m_identity && FileIdentity::ofPath(path) == m_identity;
}

bool RowLogFile::reopenIfReplaced()
{
    if (FileIdentity::ofPath(m_path) == m_identity)
        return true;
    m_file.close();
    if (!open())
        return false;
    if (!std::exchange(m_toldReplaced, true))
        emit replaced(FixedText::LogFile::replaced.toString().arg(m_path));
    return true;
}

void RowLogFile::stop()
{
    flush();
    m_flushTimer.stop();
    m_file.close();
}

void RowLogFile::finish()
{
    if (isActive())
        writeRowsBefore(m_session.rows().storedRowCount());
    stop();
}

void RowLogFile::flush()
{
    if (isActive())
        writeRowsBefore(m_session.closedRowCount());
}

void RowLogFile::logEnding()
{
    // Archiving closes the open row: every row of the ending log belongs in the file.
    if (isActive())
        writeRowsBefore(m_session.rows().storedRowCount());
    m_written = 0;
}

void RowLogFile::writeRowsBefore(qsizetype end)
{
    if (m_written > m_session.rows().storedRowCount())
        m_written = 0; // the log was emptied without ending
    if (end <= m_written || !reopenIfReplaced())
        return;
    QByteArray lines;
    m_session.rows().appendLines(lines, m_written, end - 1, "\r\n");
    qsizetype done = 0;
    while (done < lines.size()) {
        const qint64 n = m_file.write(lines.constData() + done, lines.size() - done);
        if (n <= 0) {
            fail(m_file.errorString());
            return;
        }
        done += n;
    }
    m_written = end;
}

void RowLogFile::fail(const QString &reason)
{
    m_flushTimer.stop();
    m_file.close();
    m_identity.reset();
    emit failed(FixedText::LogFile::cannotWrite.toString().arg(m_path, reason));
}
