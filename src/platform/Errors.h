#pragma once
#include <QString>
#include <stdexcept>

// Errors whose text the user sees. what() is UTF-8; message() the same text as QString.
class EAppError : public std::runtime_error
{
public:
    explicit EAppError(const QString &msg) : std::runtime_error(msg.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The text an error box shows for any exception: our own errors carry UTF-8,
// the rest (the standard library's) the locale's encoding.
inline QString errorMessage(const std::exception &e)
{
    if (auto *app = dynamic_cast<const EAppError *>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}

// The platform's file errors, with its exact messages.
class EFileError : public EAppError
{
    using EAppError::EAppError;
};
class EFOpenError : public EFileError
{
public:
    explicit EFOpenError(const QString &file)
        : EFileError(QStringLiteral("Не могу открыть файл (Cannot open file) %1").arg(file))
    {
    }
};
// reason: the system's word on why (strerror), appended after a colon when given.
class EFCreateError : public EFileError
{
public:
    explicit EFCreateError(const QString &file, const QString &reason = QString())
        : EFileError(QStringLiteral("Не могу создать файл (Cannot create file) %1").arg(file) +
                     (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason))
    {
    }
};
class EFWriteError : public EFileError
{
public:
    explicit EFWriteError(const QString &file, const QString &reason = QString())
        : EFileError(QStringLiteral("Ошибка записи (Write error) %1").arg(file) +
                     (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason))
    {
    }
};

// A report file whose structure is damaged: names the file and the fault. The message
// stays one line for scripts; a window shows people() and keeps details() apart.
class EDamagedFile : public EAppError
{
public:
    using EAppError::EAppError;
    EDamagedFile(const QString &file, const QString &fault)
        : EAppError(QStringLiteral("Файл отчёта повреждён (Damaged report file) %1: %2").arg(file, fault)),
          m_people(QStringLiteral("Файл отчёта повреждён, его нельзя открыть:") + QChar(13) + file),
          m_details(fault)
    {
    }
    QString people() const { return m_people.isEmpty() ? message() : m_people; }
    QString details() const { return m_details; }

private:
    QString m_people, m_details;
};
