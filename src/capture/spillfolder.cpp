#include "spillfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString SessionPrefix = QStringLiteral("session-");
const QString LockSuffix = QStringLiteral(".lock");
constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

std::unique_ptr<QLockFile> lockFor(const QString &folder)
{
    auto lock = std::make_unique<QLockFile>(folder + LockSuffix);
    // A session lives for hours: only a holder that is gone makes its lock stale.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

SpillFolder::SpillFolder(QString path, std::unique_ptr<QLockFile> lock)
    : m_path(std::move(path))
    , m_lock(std::move(lock))
{ }

SpillFolder::~SpillFolder()
{
    QDir(m_path).removeRecursively();
    m_lock->unlock();
}

std::unique_ptr<SpillFolder> SpillFolder::create(const QString &root, QString *error)
{
    if (root.isEmpty() || !QDir().mkpath(root) || !QFile::setPermissions(root, OwnerOnly)) {
        *error = QStringLiteral("cannot create the folder");
        return nullptr;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path
            = QDir(root).filePath(SessionPrefix + QString::number(QRandomGenerator::system()->generate64(), 36));
        // The lock first: a folder without a held lock is fair game for removeLeftovers().
        auto lock = lockFor(path);
        if (!lock->tryLock(0))
            continue;
        if (QFileInfo::exists(path))
            continue;
        if (!QDir().mkdir(path, OwnerOnly)) {
            *error = QStringLiteral("cannot create a folder in it");
            return nullptr;
        }
        return std::unique_ptr<SpillFolder>(new SpillFolder(path, std::move(lock)));
    }
    *error = QStringLiteral("cannot lock a folder in it");
    return nullptr;
}

int SpillFolder::removeLeftovers(const QString &root)
{
    int removed = 0;
    if (root.isEmpty())
        return removed; // QDir would read it as the working folder
    const QDir dir(root);
    // Folders, and locks whose folder never came (a crash between the two).
    QStringList sessions = dir.entryList({ SessionPrefix + u'*' }, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &lockName : dir.entryList({ SessionPrefix + u'*' + LockSuffix }, QDir::Files)) {
        const QString name = lockName.chopped(LockSuffix.size());
        if (!sessions.contains(name))
            sessions.append(name);
    }
    for (const QString &name : sessions) {
        const QString path = dir.filePath(name);
        auto lock = lockFor(path);
        if (!lock->tryLock(0))
            continue; // a running instance's
        if (QDir(path).removeRecursively())
            ++removed;
        lock->unlock();
    }
    return removed;
}
