#pragma once

#include <QByteArray>

// Image bytes as the images/ folder takes them: the PNG signature, then anything.
inline QByteArray pngBytes(const QByteArray& rest = QByteArrayLiteral("image bytes"))
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + rest;
}
