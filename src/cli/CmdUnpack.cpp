#include "Commands.h"

int cmdUnpack(const QStringList &)
{
    return failure(QStringLiteral("unpack: not available yet"));
}
