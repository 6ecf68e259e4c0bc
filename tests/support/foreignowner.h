#pragma once

#include <QString>

#include <sys/types.h>

// A file of another account: handed to the unprivileged user and group 65534 with mode 0640,
// as a settings file of someone else's would be. Replacing such a file must keep all three.
namespace ForeignOwner {

inline constexpr uid_t User = 65534;
inline constexpr gid_t Group = 65534;
inline constexpr mode_t Mode = 0640;

// Gives path to User and Group with Mode; false when that failed (it needs root).
bool handOver(const QString &path);
// Empty when path still has User, Group and Mode; else what it has instead.
QString whatDiffers(const QString &path);

} // namespace ForeignOwner
