#include "deviceidentityreader.h"

#include <utility>

// A COM name is given back to the same device by the system: the name is the identity.

DeviceIdentityReader::DeviceIdentityReader(Roots roots)
    : m_roots(std::move(roots))
{ }

DeviceIdentity DeviceIdentityReader::identify(const QString &path) const
{
    return identifyDevice(path);
}

DeviceIdentity DeviceIdentityReader::identifyDevice(const QString &path) const
{
    DeviceIdentity identity;
    identity.path = path;
    return identity;
}
