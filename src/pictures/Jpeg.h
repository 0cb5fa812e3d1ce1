#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a JPEG picture (colour or grey) into a 24-bit RGB image with
// libjpeg-turbo. Raises an error with the decoder's message when the data is
// not a JPEG it can read.
QImage DecodeJpeg(const QByteArray &data);
