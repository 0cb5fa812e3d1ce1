// Draws the banner and writes it as JPEG files, at 447 x 205 and at twice
// that for high-density screens:
//   make_pictures <folder>   (writes banner.jpg and banner@2x.jpg there)
// assets/make_pictures.sh builds and runs it; the JPEGs are committed.
#include "pictures/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// The banner's size in logical pixels; drawBanner multiplies both by the scale, so the 2x file is
// 894 x 410.
constexpr int kWidth = 447;
constexpr int kHeight = 205;

void drawRow(QPainter &p, qreal y, const QStringList &numbers)
{
    const QColor colours[] = {{215, 30, 35}, {245, 135, 20}, {235, 205, 30},
                              {35, 165, 70}, {35, 135, 230}, {150, 65, 200}};
    const qreal radius = 24, spacing = 56, gap = 22; // the gap holds the "+" before the bonus ball
    // Width of the row from the first ball's left edge to the bonus ball's right edge: 5*56 + 2*22
    // + 48 + 48 + 2 = 422. That leaves 12.5 pixels spare at each side and puts the first centre at
    // x0 = 36.5.
    const qreal span = 5 * spacing + gap * 2 + 2 * radius + 2 * radius + 2;
    const qreal x0 = (kWidth - span) / 2 + radius;
    // numbers needs at least seven entries: indexes 0 to 5 for the six balls, 6 for the bonus
    // ball.
    for (int i = 0; i < 6; ++i)
        DrawBall(p, QPointF(x0 + i * spacing, y), radius, colours[i], numbers[i], QColor(25, 25, 35), true);
    // The plus sits a gap beyond the sixth ball's edge (362.5). The bonus ball sits a gap, a
    // radius and 2 further (410.5), the same terms that make up span.
    const qreal plusX = x0 + 5 * spacing + radius + gap;
    const qreal bonusX = plusX + gap + radius + 2;
    p.setPen(QPen(QColor(255, 215, 80), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(plusX - 6, y), QPointF(plusX + 6, y));
    p.drawLine(QPointF(plusX, y - 6), QPointF(plusX, y + 6));
    DrawBall(p, QPointF(bonusX, y), radius, QColor(212, 168, 40), numbers[6], QColor(25, 25, 35), true);
    // the bonus ball's mark: a band across its lower part
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(7);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(font);
    // The band lies 12 to 21 pixels below the bonus ball's centre, inside its 24-pixel radius, and
    // 34 wide around it.
    const QRectF band(bonusX - 17, y + 12, 34, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 20, 20));
    p.drawRoundedRect(band, 3, 3);
    p.setPen(QColor(255, 230, 140));
    p.drawText(band, Qt::AlignCenter, QStringLiteral("BONUS"));
}

QImage drawBanner(int scale)
{
    QImage image(kWidth * scale, kHeight * scale, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Everything after this is drawn in banner coordinates, so the 2x image is a finer rendering
    // rather than an enlarged copy.
    p.scale(scale, scale);

    QLinearGradient ground(0, 0, 0, kHeight);
    ground.setColorAt(0, QColor(12, 24, 92));
    ground.setColorAt(1, QColor(4, 10, 52));
    p.fillRect(QRectF(0, 0, kWidth, kHeight), ground);
    // A translucent glow that fades to full transparency by radius 170, laid over the gradient
    // behind the title.
    QRadialGradient glow(QPointF(kWidth / 2.0, 88), 170);
    glow.setColorAt(0, QColor(60, 90, 200, 120));
    glow.setColorAt(1, QColor(60, 90, 200, 0));
    p.fillRect(QRectF(0, 0, kWidth, kHeight), glow);

    // With radius 24 the rows span y 12 to 60 and 146 to 194, clear of the title box between them.
    drawRow(p, 36, {"5", "12", "18", "27", "33", "41", "9"});
    drawRow(p, 170, {"3", "14", "22", "29", "36", "47", "20"});

    // the title sits above the splash screen's progress bar (y 114 on the banner)
    QFont title(QStringLiteral("Liberation Sans"));
    title.setBold(true);
    title.setPixelSize(42);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(title);
    const QRectF titleBox(0, 62, kWidth, 48);
    // A dark translucent copy 2 pixels down and right, drawn first so the white title lands on top
    // of it as a shadow.
    p.setPen(QColor(0, 0, 30, 160));
    p.drawText(titleBox.translated(2, 2), Qt::AlignCenter, QStringLiteral("Quillora"));
    p.setPen(Qt::white);
    p.drawText(titleBox, Qt::AlignCenter, QStringLiteral("Quillora"));
    return image;
}

// 24-bit colour, no chroma subsampling so the white lettering stays crisp.
bool writeJpeg(const QImage &picture, const QString &fileName)
{
    // RGB888 holds three bytes per pixel in R, G, B order, the layout that JCS_RGB with three
    // input components expects.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    FILE *out = std::fopen(QFile::encodeName(fileName).constData(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // With the standard error manager, a libjpeg error prints a message and exits the process
    // instead of returning here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    // This must follow jpeg_set_defaults, which sets 2x2 luminance sampling; 1x1 on all three
    // components turns subsampling off.
    for (int c = 0; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    // Builds Huffman tables fitted to this image: a smaller file for an extra pass.
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(rgb.width()) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uchar *line = rgb.constScanLine(int(cinfo.next_scanline));
        // jpeg_write_scanlines takes non-const rows, so each line of the const image is copied
        // into a writable buffer. Only width*3 bytes are copied, skipping any padding at the end
        // of the scanline.
        std::copy(line, line + row.size(), row.begin());
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // fclose flushes the buffered data, so its result is the last place a failed write shows.
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A GUI application must exist before QPainter draws text or the icon makes pixmaps.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (int scale : {1, 2}) {
        const QString name =
            folder.filePath(scale == 1 ? QStringLiteral("banner.jpg") : QStringLiteral("banner@2x.jpg"));
        // The first file that fails stops the run with code 1, and later files are not written.
        if (!writeJpeg(drawBanner(scale), name)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        std::printf("%s\n", qPrintable(name));
    }
    // the icon theme's sizes, for installing
    folder.mkpath(QStringLiteral("icons"));
    for (int size : {16, 32, 48, 128, 256}) {
        const QString name = folder.filePath(QStringLiteral("icons/quillora-%1.png").arg(size));
        // A device pixel ratio of 1.0 makes each PNG exactly size pixels square; the .png suffix
        // picks the format.
        if (!LottoBallsIcon().pixmap(QSize(size, size), 1.0).save(name)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        std::printf("%s\n", qPrintable(name));
    }
    return 0;
}
