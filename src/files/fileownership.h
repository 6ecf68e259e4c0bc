#pragma once

#include <QString>
#include <QtGlobal>

class QFileDevice;

// The owner, group and mode of a file about to be replaced, to give to its replacement, so a
// file rewritten by root stays its owner's. Where files have no such owner it does nothing.
class FileOwnership
{
public:
    // Notes those of the file at path (of a symlink's target); nothing when there is none.
    explicit FileOwnership(const QString &path);

    // Gives them to the open file, as far as the system allows: a user who may not give the
    // file away still keeps the group where it is one of theirs. Failures are not errors.
    void applyTo(QFileDevice &replacement) const;

private:
    // Read only where files have owners: fileownership_other.cpp never looks at them.
    // NOLINTBEGIN(clang-diagnostic-unused-private-field)
    bool m_known = false;
    quint32 m_owner = 0;
    quint32 m_group = 0;
    quint32 m_mode = 0;
    // NOLINTEND(clang-diagnostic-unused-private-field)
};
