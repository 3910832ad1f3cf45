#include "Commands.h"

int cmdInfo(const QStringList &)
{
    return failure(QStringLiteral("info: not available yet"));
}
