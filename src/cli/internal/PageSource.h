#pragma once
#include "metafile/Metafile.h"

#include <QString>
#include <memory>

// The pages of a file named on the command line: a report (.qrp/.qr) or a bare
// .emf/.wmf, which is one page.
class PageSource
{
public:
    // False with a one-line reason unless path names a regular file: a FIFO or a device
    // would block or never end.
    static bool isRegularFile(const QString &path, QString *error);
    // False with a one-line reason when the file cannot be read.
    bool open(const QString &path, QString *error);
    int pageCount() const { return m_count; }
    // Page n (1-based); null with a reason when it cannot be had.
    std::unique_ptr<Metafile> page(int n, QString *error);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
    int m_count = 0;
};
