#include "Commands.h"

int cmdPrint(const QStringList &)
{
    return failure(QStringLiteral("print: not available yet"));
}
