"""The screen's pixels: an X image as R, G, B bytes, and the seven-segment
displays read from them as a sighted user reads them."""

from Xlib import X


class PixelFormatError(Exception):
    pass


def rgb_of(image, info, width, height):
    """An X server's ZPixmap image as bytes of R, G, B. Xvfb's 24-bit screen:
    32 bits a pixel, blue in the lowest byte; anything else is refused."""
    bits = next((f.bits_per_pixel for f in info.pixmap_formats if f.depth == image.depth), None)
    if image.depth != 24 or bits != 32 or info.image_byte_order != X.LSBFirst or len(image.data) != width * height * 4:
        raise PixelFormatError(f"a screen format this harness does not read ({image.depth} deep, {bits} bits a pixel)")
    raw = image.data
    rgb = bytearray(width * height * 3)
    rgb[0::3] = raw[2::4]
    rgb[1::3] = raw[1::4]
    rgb[2::3] = raw[0::4]
    return bytes(rgb)


# the middle of each segment in a digit cell of 19 x 29, in the order top,
# upper right, lower right, bottom, lower left, upper left, middle
SEGMENTS = [(9.5, 3), (16, 9), (16, 20), (9.5, 26), (3, 20), (3, 9), (9.5, 14.5)]
FIGURES = {0x3F: "0", 0x06: "1", 0x5B: "2", 0x4F: "3", 0x66: "4", 0x6D: "5", 0x7D: "6", 0x07: "7", 0x7F: "8", 0x6F: "9"}


def lit(r, g, b):
    """A segment that is on: yellow on the display's teal."""
    return r > 200 and g > 200 and b < 100


def read_display(pixels, width, height):
    """What a display of width x height draws (pixels: R, G, B bytes): each
    cell's lit segments as a digit, "?" for a cell whose segments make no
    digit, nothing for a cell with none lit."""
    size = height // 29
    text = ""
    for cell in range(width // (19 * size)):
        segments = 0
        for bit, (sx, sy) in enumerate(SEGMENTS):
            px, py = int((cell * 19 + sx) * size), int(sy * size)
            at = 3 * (py * width + px)
            if lit(*pixels[at : at + 3]):
                segments |= 1 << bit
        if segments:
            text += FIGURES.get(segments, "?")
    return text
