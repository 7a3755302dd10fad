"""The output file of a render: a 40-byte BITMAPINFOHEADER and bottom-up
24-bit rows (B, G, R)."""
import struct

HEADER_FIELDS = ("biSize", "biWidth", "biHeight", "biPlanes", "biBitCount", "biCompression", "biSizeImage",
                 "biXPelsPerMeter", "biYPelsPerMeter", "biClrUsed", "biClrImportant")


def header(data):
    if len(data) < 40:
        return None
    return dict(zip(HEADER_FIELDS, struct.unpack_from("<IiiHHIIiiII", data, 0)))


class Image:
    """The rows, top row first, each 3 bytes (B, G, R) per pixel."""

    def __init__(self, data):
        h = header(data)
        self.width, self.height = h["biWidth"], h["biHeight"]
        self.rows = []
        stride = 3 * self.width
        for y in range(self.height):
            start = 40 + (self.height - 1 - y) * stride
            self.rows.append(data[start:start + stride])


# ------------------------------------------------------------ pixel masks
# A mask is one int per row with one byte per pixel (0 or 1), pixel 0 in the
# most significant byte; set operations are then whole-row int operations.
_NOT_FF = bytes(0 if b == 0xFF else 1 for b in range(256))
_NOT_00 = bytes(0 if b == 0 else 1 for b in range(256))


def _pixel_mask(row_flags):
    """Byte flags for B, G, R of each pixel -> one flag per pixel."""
    return (int.from_bytes(row_flags[0::3], "big") | int.from_bytes(row_flags[1::3], "big")
            | int.from_bytes(row_flags[2::3], "big"))


def ink_mask(image):
    return [_pixel_mask(row.translate(_NOT_FF)) for row in image.rows]


def difference_mask(a, b):
    """Pixels whose bytes differ between two images of the same size."""
    masks = []
    for ra, rb in zip(a.rows, b.rows):
        if ra == rb:
            masks.append(0)
            continue
        xor = (int.from_bytes(ra, "big") ^ int.from_bytes(rb, "big")).to_bytes(len(ra), "big")
        masks.append(_pixel_mask(xor.translate(_NOT_00)))
    return masks


def count(mask):
    return sum(r.bit_count() for r in mask)


def m_and(a, b):
    return [x & y for x, y in zip(a, b)]


def m_or(a, b):
    return [x | y for x, y in zip(a, b)]


def m_minus(a, b):
    return [x & ~y for x, y in zip(a, b)]


def shifted(mask, width, dx, dy):
    """The mask moved by (dx, dy) pixels; what leaves the image is lost."""
    full = (1 << (8 * width)) - 1
    height = len(mask)
    out = [0] * height
    for y, row in enumerate(mask):
        ty = y + dy
        if 0 <= ty < height and row:
            out[ty] = ((row >> (8 * dx)) if dx >= 0 else (row << (-8 * dx))) & full
    return out


def dilated(mask, width):
    """Every pixel within one pixel (8-neighbourhood) of the mask."""
    full = (1 << (8 * width)) - 1
    across = [(r | (r << 8) | (r >> 8)) & full for r in mask]
    out = []
    for y in range(len(mask)):
        row = across[y]
        if y > 0:
            row |= across[y - 1]
        if y + 1 < len(mask):
            row |= across[y + 1]
        out.append(row)
    return out
