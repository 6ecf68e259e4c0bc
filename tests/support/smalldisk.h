#pragma once

#include <QString>

// A tiny tmpfs mounted in a temporary folder, to make writes fail the way a full disk
// does. Needs the right to mount (root); isValid() is false where that is not given.
class SmallDisk
{
public:
    explicit SmallDisk(int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isValid() const { return m_mounted; }
    // Remounts the disk read-only, as a read-only folder even root cannot write to.
    bool makeReadOnly();
    QString path() const { return m_path; }

private:
    QString m_path;
    bool m_mounted = false;
};
