"""The screen capture's pixel conversion (e2e_harness.Image), on small made-up
images in each byte order an X server may send; needs no display."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import Xlib.X  # noqa: E402

import e2e_harness as h  # noqa: E402

# Three columns, two rows: every channel apart, and values whose bytes differ.
PIXELS = [[(0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0x00, 0x00, 0xFF)],
          [(0x12, 0x34, 0x56), (0xFE, 0xDC, 0xBA), (0x01, 0x80, 0x7F)]]
RGB = (0xFF0000, 0x00FF00, 0x0000FF)
BGR = (0x0000FF, 0x00FF00, 0xFF0000)
BYTE_ORDER = {Xlib.X.LSBFirst: "little", Xlib.X.MSBFirst: "big"}


def zpixmap(pixels, byte_order, masks, pad_bytes):
    """The data of a ZPixmap reply: each pixel value as 32 bits in the byte
    order, the spare byte set (servers leave it as they like), and each row
    followed by pad_bytes bytes of padding."""
    data = b""
    for row in pixels:
        for colour in row:
            value = 0xFF000000 if 0xFF000000 not in masks else 0
            for channel, mask in zip(colour, masks):
                value |= channel << ((mask.bit_length() - 1) // 8 * 8)
            data += value.to_bytes(4, BYTE_ORDER[byte_order])
        data += b"\xAA" * pad_bytes
    return data


class ImageFromZPixmap(unittest.TestCase):
    def test_reads_each_byte_order_and_channel_order(self):
        width, height = len(PIXELS[0]), len(PIXELS)
        for byte_order in BYTE_ORDER:
            for masks in (RGB, BGR):
                # A 32-bit scanline pad never pads 32-bit pixels; 128 bits pads 3 pixels by 4 bytes.
                for pad_bits, pad_bytes in ((32, 0), (128, 4)):
                    with self.subTest(byte_order=byte_order, masks=masks, pad=pad_bits):
                        data = zpixmap(PIXELS, byte_order, masks, pad_bytes)
                        image = h.Image.from_zpixmap(data, width, height, 32, pad_bits,
                                                     byte_order, masks)
                        self.assertEqual((image.width, image.height), (width, height))
                        self.assertEqual(image.pixels(), [p for row in PIXELS for p in row])
                        self.assertEqual(image.pixel(2, 1), (0x01, 0x80, 0x7F))

    def test_formats_it_cannot_read_are_refused(self):
        cases = [("16 bits a pixel", dict(bits_per_pixel=16)),
                 ("an unknown byte order", dict(byte_order=2)),
                 ("a colour mask of less than a byte", dict(masks=(0xF800, 0x07E0, 0x001F)))]
        for what, change in cases:
            with self.subTest(what):
                args = dict(data=bytes(24), width=3, height=2, bits_per_pixel=32,
                            scanline_pad=32, byte_order=Xlib.X.LSBFirst, masks=RGB)
                args.update(change)
                with self.assertRaises(RuntimeError):
                    h.Image.from_zpixmap(**args)


if __name__ == "__main__":
    # The words that the other test files take (--program PATH ...) mean nothing here.
    unittest.main(argv=sys.argv[:1], verbosity=2)
