#pragma once

#include <QString>

// Whether Windows has a bitmap face of the family in the regular style at
// that pixel size (the height of its capitals and descenders).
bool SystemHasBitmapFace(const QString &family, int pixels);
