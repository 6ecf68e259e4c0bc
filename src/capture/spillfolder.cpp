#include "spillfolder.h"

#include "fixedtexts.h"
#include "privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString SessionPrefix = QStringLiteral("session-");
const QString LockSuffix = QStringLiteral(".lock");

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
    PrivateFolder::removeTree(m_path);
    m_lock->unlock();
}

std::unique_ptr<QFile> SpillFolder::newFile(QString *error)
{
    auto file = std::make_unique<QFile>(QDir(m_path).filePath(QStringLiteral("rows-%1.bin").arg(++m_fileNumber)));
    if (!file->open(
            QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered, QFile::ReadOwner | QFile::WriteOwner)) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}

std::unique_ptr<SpillFolder> SpillFolder::create(const QString &root, QString *error)
{
    if (root.isEmpty()) {
        *error = FixedText::PrivateFolder::cannotMake.toString();
        return nullptr;
    }
    if (!PrivateFolder::make(root, error))
        return nullptr;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path
            = QDir(root).filePath(SessionPrefix + QString::number(QRandomGenerator::system()->generate64(), 36));
        // The lock first: a folder without a held lock is fair game for removeLeftovers().
        auto lock = lockFor(path);
        if (!lock->tryLock(0))
            continue;
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink())
            continue;
        if (!PrivateFolder::make(path, error))
            return nullptr;
        return std::unique_ptr<SpillFolder>(new SpillFolder(path, std::move(lock)));
    }
    *error = QStringLiteral("cannot lock a folder in it");
    return nullptr;
}

int SpillFolder::removeLeftovers(const QString &root)
{
    int removed = 0;
    // An empty root would read as the working folder; a root that is a link or someone
    // else's holds nothing of ours.
    if (root.isEmpty() || !PrivateFolder::isOwn(root))
        return removed;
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
        // Only a real folder of ours goes: a planted link is left, and so is what it names.
        const QFileInfo left(path);
        const bool lockOnly = !left.exists() && !left.isSymLink(); // the folder never came
        if (lockOnly || PrivateFolder::removeTree(path))
            ++removed;
        lock->unlock();
    }
    return removed;
}
