#include "Commands.h"

int cmdDemo(const QStringList &)
{
    return failure(QStringLiteral("demo: not available yet"));
}
