#include "platform/Fonts.h"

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

// How far the face at the layout's size is from fitting: at most 1 fits
// (the larger of its line and its width against the layout's face's); -1
// where Qt does not draw it, at that size, as itself.
double misfit(const QString &family, int layoutWidth)
{
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return -1;
    QFont font(family);
    font.setPixelSize(kDesignPixels);
    const QFontInfo drawn(font);
    if (drawn.family().compare(family, Qt::CaseInsensitive) != 0 || drawn.pixelSize() != kDesignPixels)
        return -1;
    const QFontMetrics metrics(font);
    double worst = double(metrics.height()) / kDesignLine;
    if (layoutWidth > 0)
        worst = std::max(worst, metrics.horizontalAdvance(kSample) / double(layoutWidth));
    return worst;
}

} // namespace
#endif

QString DesignFace()
{
    const QString family = QStringLiteral("MS Sans Serif");
#ifdef Q_OS_WIN
    // asked for every form: chosen again only when faces were added
    static QString chosen;
    static qsizetype chosenAmong = -1;
    const qsizetype installed = QFontDatabase::families().size();
    if (installed == chosenAmong)
        return chosen;
    chosenAmong = installed;
    chosen = [&family]() -> QString {
        // the layout's own face as Windows draws it, where it has it
        const int layoutWidth = SystemTextWidth(family, kDesignPixels, kSample);
        // Windows' bitmap face only where it has the 11-pixel size (Qt 6.4
        // asks for the face by its cell height, 13 for the 11-pixel size,
        // and draws text a fifth wider; with FreeType on lines of 20)
        QStringList candidates;
        if (SystemHasBitmapFace(family, kDesignPixels))
            candidates << family;
        candidates << QStringLiteral("Microsoft Sans Serif") << QStringLiteral("Tahoma") << QStringLiteral("Segoe UI");
        QString nearest;
        double nearestMisfit = 0;
        for (const QString &candidate : candidates) {
            const double m = misfit(candidate, layoutWidth);
            if (m < 0)
                continue;
            if (m <= 1.0)
                return candidate;
            if (nearest.isEmpty() || m < nearestMisfit) {
                nearest = candidate;
                nearestMisfit = m;
            }
        }
        // none of Windows' faces: the one with the layout's metrics, where
        // it is installed (Liberation Sans for the tests)
        for (const QString &substitute : QFont::substitutes(family))
            if (QFontDatabase::families().contains(substitute, Qt::CaseInsensitive))
                return lookUp(substitute);
        return nearest.isEmpty() ? lookUp(family) : nearest;
    }();
    return chosen;
#else
    return lookUp(family);
#endif
}

QFont DesignFont()
{
    QFont font(DesignFace());
    font.setPixelSize(kDesignPixels);
    return font;
}
