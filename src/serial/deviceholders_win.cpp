#include "deviceholders.h"

#include <utility>

// Windows opens a COM port for one program at a time and tells the others so itself.

DeviceHolders::DeviceHolders(QString procRoot)
    : m_procRoot(std::move(procRoot))
{ }

QHash<QString, DeviceHolder> DeviceHolders::find(const QStringList & /*paths*/) const
{
    return {};
}

std::optional<DeviceHolder> DeviceHolders::holderOf(const QString & /*path*/) const
{
    return std::nullopt;
}
