/*
 * Decodes a JPEG held in memory with libjpeg and turns every decoder error into an Exception.
 * DecodeJpeg keeps the image and the error manager in its own frame and calls decode. decode
 * installs onError, which formats libjpeg's message into ErrorManager and longjmps back to
 * decode's setjmp, so a failure unwinds to a single return false. Warnings go to onMessage, which
 * discards them.
 */
#include "pictures/Jpeg.h"

#include "core/Exception.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// pub must stay the first member: libjpeg only holds a pointer to it, and onError casts that
// pointer back to the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // This never returns to libjpeg. Control resumes at decode's setjmp, which then yields 1.
    std::longjmp(err->jump, 1);
}

// warnings (a picture cut short, say) are not errors: the decoder goes on
void onMessage(j_common_ptr)
{
}

// libjpeg reports errors by longjmp, so nothing with a destructor may live in
// this frame; the image lives in the caller's.
bool decode(const unsigned char *data, unsigned long size, QImage *out, ErrorManager *err)
{
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = onError;
    err->pub.output_message = onMessage;
    // setjmp returns 0 when first called and nonzero after onError jumps. In that case the
    // decoder's memory is freed and the message is already in err.
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // Asking for RGB output makes grey pictures three bytes per pixel as well, which matches
    // Format_RGB888.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    // A null QImage means the allocation failed. The message is written here, since libjpeg raised
    // no error.
    if (out->isNull()) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(err->message, sizeof err->message, "Out of memory for a %ux%u picture", cinfo.output_width,
                      cinfo.output_height);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->scanLine(int(cinfo.output_scanline));
        // Each call decodes one row straight into the image's scan line, and output_scanline
        // advances after each row.
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray &data)
{
    QImage image;
    ErrorManager err{};
    // Empty data is rejected before libjpeg ever sees it.
    if (data.isEmpty())
        throw Exception(QStringLiteral("Empty JPEG picture"));
    if (!decode(reinterpret_cast<const unsigned char *>(data.constData()), static_cast<unsigned long>(data.size()),
                &image, &err))
        throw Exception(QString::fromLocal8Bit(err.message));
    return image;
}
