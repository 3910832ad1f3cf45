#pragma once
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <stdexcept>
#include <string>

// A page image that is no metafile we can read.
class EInvalidMetafile : public std::runtime_error
{
public:
    explicit EInvalidMetafile(const std::string &what) : std::runtime_error(what) {}
};

// One page image: the bytes of an enhanced metafile (EMF) or of a placeable
// Windows metafile (WMF), with the header fields the rest of the program needs.
class Metafile
{
public:
    enum class Kind { Emf, Wmf };

    static constexpr quint32 EmfSignature = 0x464D4520; // " EMF"
    static constexpr quint32 PlaceableKey = 0x9AC6CDD7;
    static constexpr int PlaceableHeaderSize = 22;

    // Length of the EMF starting at data when it is one (more than 100 bytes
    // available, record type 1 first, the signature at 40), else -1. The length
    // is the header's nBytes and may exceed avail; callers check that.
    static qint64 emfLength(const char *data, qint64 avail);
    static bool isPlaceableWmf(const char *data, qint64 avail);
    static quint16 placeableChecksum(const char *header22);

    // Takes an EMF (exactly its declared length is used; bytes after it are
    // ignored) or a placeable WMF (all of data). Throws EInvalidMetafile.
    static Metafile fromBytes(const QByteArray &data);

    Metafile() = default;

    bool isNull() const { return m_bytes.isEmpty(); }
    Kind kind() const { return m_kind; }
    bool enhanced() const { return m_kind == Kind::Emf; }
    // The metafile's standard file bytes (for a WMF including the placeable header).
    const QByteArray &bytes() const { return m_bytes; }

    // EMF: rclBounds in device pixels, rclFrame in 0.01 mm, the reference device.
    // WMF: the placeable bounding box in its own units, frame derived from units per inch.
    QRect bounds() const { return m_bounds; }
    QRect frame() const { return m_frame; }
    QSize referencePixels() const { return m_refPixels; }
    QSize referenceMillimeters() const { return m_refMillimeters; }
    int unitsPerInch() const { return m_unitsPerInch; } // WMF only

    // Size in pixels as the platform's metafile object reports it: for an EMF
    // the frame converted with the reference device's pixels per millimetre.
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    Kind m_kind = Kind::Emf;
    QByteArray m_bytes;
    QRect m_bounds, m_frame;
    QSize m_refPixels, m_refMillimeters;
    int m_unitsPerInch = 0;
    int m_width = 0, m_height = 0;
};
