#include "Commands.h"

int cmdText(const QStringList &)
{
    return failure(QStringLiteral("text: not available yet"));
}
