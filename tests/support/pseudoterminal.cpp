#include "pseudoterminal.h"

#include <QElapsedTimer>
#include <QThread>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        closeMaster();
        return;
    }
    // Raw on the master's side too, so the line discipline passes every byte unchanged.
    termios tio {};
    if (::tcgetattr(m_master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_master, TCSANOW, &tio);
    }
    // ptsname_r: tests may open terminals from several threads; ptsname shares one buffer.
    std::array<char, 128> name {};
    if (::ptsname_r(m_master, name.data(), name.size()) != 0) {
        closeMaster();
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name.data());
    // The slave's line discipline is cooked with echo until someone opens it raw: make it
    // raw now, so bytes written before the program opens the port arrive unchanged.
    const int slave = ::open(name.data(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios slaveTio {};
        if (::tcgetattr(slave, &slaveTio) == 0) {
            ::cfmakeraw(&slaveTio);
            ::tcsetattr(slave, TCSANOW, &slaveTio);
        }
        ::close(slave);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    closeMaster();
}

int PseudoTerminal::slaveIndex() const
{
    const QString prefix = QStringLiteral("/dev/pts/");
    if (!m_slavePath.startsWith(prefix))
        return -1;
    bool ok = false;
    const int index = m_slavePath.mid(prefix.size()).toInt(&ok);
    return ok ? index : -1;
}

bool PseudoTerminal::write(const QByteArray &bytes, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (clock.elapsed() > timeout.count())
            return false;
        QThread::usleep(200);
    }
    return true;
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
