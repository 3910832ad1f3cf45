#include "Commands.h"

int cmdRender(const QStringList &)
{
    return failure(QStringLiteral("render: not available yet"));
}
