#include "platform/Fonts.h"

#ifdef Q_OS_WIN
#include "platform/FontsWin.h"
#endif

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>

QString InstalledFace(const QString &family)
{
    // Qt matches a family that is not installed against every installed face
    // before it tries the substitute, once per size and weight; here it is
    // looked up once
    static QHash<QString, QString> faces;
    if (const auto found = faces.constFind(family); found != faces.constEnd())
        return *found;
    const QStringList installed = QFontDatabase::families();
    const auto spelledAsInstalled = [&installed](const QString &name) {
        for (const QString &face : installed)
            if (face.compare(name, Qt::CaseInsensitive) == 0)
                return face;
        return QString();
    };
    QString face = spelledAsInstalled(family);
    for (const QString &substitute : QFont::substitutes(family)) {
        if (!face.isEmpty())
            break;
        face = spelledAsInstalled(substitute);
    }
    if (face.isEmpty())
        face = family;
    faces.insert(family, face);
    return face;
}

QString DesignFace()
{
    const QString family = QStringLiteral("MS Sans Serif");
#ifdef Q_OS_WIN
    // Windows' own bitmap face, where it has the layout's 11 pixels and Qt
    // draws it at that size, on its lines of 13; else the face with its
    // metrics. (Qt 6.4's database of the window system lists a bitmap face
    // by its cell height, 13 for the 11-pixel face, and asks for a face of
    // 13 pixels: text a fifth wider than the layout has room for; drawn with
    // FreeType it comes on lines of 20.)
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family, Qt::CaseInsensitive) && SystemHasBitmapFace(family, kDesignPixels)) {
        QFont font(family);
        font.setPixelSize(kDesignPixels);
        const QFontInfo drawn(font);
        if (drawn.family().compare(family, Qt::CaseInsensitive) == 0 && drawn.pixelSize() == kDesignPixels &&
            QFontMetrics(font).height() <= 13)
            return family;
    }
    for (const QString &substitute : QFont::substitutes(family))
        if (installed.contains(substitute, Qt::CaseInsensitive))
            return InstalledFace(substitute);
#endif
    return InstalledFace(family);
}

QFont DesignFont()
{
    QFont font(DesignFace());
    font.setPixelSize(kDesignPixels);
    return font;
}
