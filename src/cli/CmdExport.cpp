#include "Commands.h"

int cmdExport(const QStringList &)
{
    return failure(QStringLiteral("export: not available yet"));
}
