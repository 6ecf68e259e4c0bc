/*
 * Does nothing: no ownership is read and none is applied.
 */
#include "fileownership.h"

FileOwnership::FileOwnership(const QString & /*path*/) { }

void FileOwnership::applyTo(QFileDevice & /*replacement*/) const { }
