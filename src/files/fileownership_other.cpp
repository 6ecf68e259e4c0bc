#include "fileownership.h"

FileOwnership::FileOwnership(const QString &) { }

void FileOwnership::applyTo(QFileDevice &) const { }
