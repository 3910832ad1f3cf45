#pragma once
#include <QStringList>

// The report files opened last, newest first, kept between runs in the user's
// settings (qrpview.ini under the XDG configuration folder).
namespace RecentFiles
{

constexpr int MaxFiles = 10;

QStringList list();
// Puts the file first (an absolute path), dropping its older place and the oldest beyond the limit.
void add(const QString &path);
void remove(const QString &path);

} // namespace RecentFiles
