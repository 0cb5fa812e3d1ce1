#include "platform/Fonts.h"

#ifdef Q_OS_WIN
#include "platform/FontsWin.h"
#endif

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>

#include <algorithm>

namespace {

QString lookUp(const QString &family)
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

} // namespace

QString InstalledFace(const QString &family)
{
#ifdef Q_OS_WIN
    // the layout's face, in any size: the one chosen for its text
    if (family.compare(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return DesignFace();
#endif
    return lookUp(family);
}

#ifdef Q_OS_WIN
namespace {

// text with the letters of the layout's captions in their usual share
const QString kSample = QStringLiteral("Enter your lottery numbers here, you only need to enter them once. "
                                       "Bonus No' Total correct per group 0123456789");
// the 8-point face's lines: a two-line label is 26 pixels high
constexpr int kDesignLine = 13;
// how wide the layout's boxes let the sample be: 557 pixels in Liberation
// Sans, which has the layout's metrics, and its longest line of text has a
// thirtieth to spare
constexpr int kSampleRoom = 570;

// How far the face at that size is from fitting: at most 1 fits (the larger
// of its line and its width against the layout's room); -1 where Qt does
// not draw it, at that size, as itself.
double misfit(const QString &family, int pixels)
{
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return -1;
    QFont font(family);
    font.setPixelSize(pixels);
    const QFontInfo drawn(font);
    if (drawn.family().compare(family, Qt::CaseInsensitive) != 0 || drawn.pixelSize() != pixels)
        return -1;
    const QFontMetrics metrics(font);
    return std::max(double(metrics.height()) / kDesignLine, metrics.horizontalAdvance(kSample) / double(kSampleRoom));
}

} // namespace
#endif

namespace {

struct DesignChoice {
    QString face;
    int pixels = kDesignPixels;
};

DesignChoice designChoice()
{
    const QString family = QStringLiteral("MS Sans Serif");
#ifdef Q_OS_WIN
    // asked for every form: chosen again only when faces were added
    static DesignChoice chosen;
    static qsizetype chosenAmong = -1;
    const qsizetype installed = QFontDatabase::families().size();
    if (installed == chosenAmong)
        return chosen;
    chosenAmong = installed;
    chosen = [&family]() -> DesignChoice {
        // Windows' bitmap face only where it has the 11-pixel size (Qt 6.4
        // asks for the face by its cell height, 13 for the 11-pixel size,
        // and draws text a fifth wider; with FreeType on lines of 20)
        QStringList candidates;
        if (SystemHasBitmapFace(family, kDesignPixels))
            candidates << family;
        candidates << QStringLiteral("Microsoft Sans Serif") << QStringLiteral("Tahoma") << QStringLiteral("Segoe UI");
        bool any = false;
        for (const QString &candidate : candidates) {
            const double m = misfit(candidate, kDesignPixels);
            any = any || m >= 0;
            if (m >= 0 && m <= 1.0)
                return {candidate, kDesignPixels};
        }
        // none of Windows' faces: the one with the layout's metrics, where
        // it is installed (Liberation Sans for the tests)
        for (const QString &substitute : QFont::substitutes(family))
            if (QFontDatabase::families().contains(substitute, Qt::CaseInsensitive))
                return {lookUp(substitute), kDesignPixels};
        // Windows' faces all too large at 11 pixels (Wine's own Tahoma is
        // a twentieth wider than the layout's face): the first that fits a
        // pixel or two smaller, rather than text cut off
        if (any)
            for (int pixels = kDesignPixels - 1; pixels >= kDesignPixels - 2; --pixels)
                for (const QString &candidate : candidates) {
                    const double m = misfit(candidate, pixels);
                    if (m >= 0 && m <= 1.0)
                        return {candidate, pixels};
                }
        return {lookUp(family), kDesignPixels};
    }();
    return chosen;
#else
    return {lookUp(family), kDesignPixels};
#endif
}

} // namespace

QString DesignFace()
{
    return designChoice().face;
}

QFont DesignFont()
{
    const DesignChoice choice = designChoice();
    QFont font(choice.face);
    font.setPixelSize(choice.pixels);
    return font;
}
