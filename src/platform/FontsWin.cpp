// Which faces Windows itself has, asked of the window system (GDI): Qt's
// font database lists a bitmap face as a scalable one where it draws it
// with FreeType.
#include "platform/FontsWin.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace {

struct BitmapSearch {
    int pixels;
    bool found;
};

int CALLBACK eachFace(const LOGFONTW *, const TEXTMETRICW *metrics, DWORD type, LPARAM search)
{
    auto *s = reinterpret_cast<BitmapSearch *>(search);
    // a bitmap face is enumerated once for each of its sizes; its pixel
    // size is the height without the leading above the letters
    if ((type & RASTER_FONTTYPE) && metrics->tmHeight - metrics->tmInternalLeading == s->pixels &&
        metrics->tmWeight == FW_NORMAL && !metrics->tmItalic) {
        s->found = true;
        return 0;
    }
    return 1;
}

} // namespace

bool SystemHasBitmapFace(const QString &family, int pixels)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    const std::wstring name = family.left(LF_FACESIZE - 1).toStdWString();
    name.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    BitmapSearch search{pixels, false};
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    EnumFontFamiliesExW(screen, &wanted, reinterpret_cast<FONTENUMPROCW>(eachFace), reinterpret_cast<LPARAM>(&search),
                        0);
    ReleaseDC(nullptr, screen);
    return search.found;
}
