#!/usr/bin/env python3
"""Writes the uncompressed kernel (an ELF file) held in a bzImage, such as
Debian's /boot/vmlinuz-*: emulated without KVM, qemu boots it through its PVH
entry at once instead of running the decompressor.

    extract-vmlinux.py /boot/vmlinuz-VERSION OUTPUT
"""
import lzma
import sys
import zlib

image = open(sys.argv[1], "rb").read()


def candidates():
    """(name, offset, decompress) for every compressed stream's start."""
    for magic, name in ((b"\xfd7zXZ\x00", "xz"), (b"\x1f\x8b\x08", "gzip")):
        start = image.find(magic)
        while start >= 0:
            yield name, start
            start = image.find(magic, start + 1)


for name, start in candidates():
    data = image[start:]
    try:
        if name == "xz":
            out = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data)
        else:
            out = zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(data)
    except (lzma.LZMAError, zlib.error):
        continue
    if out[:4] == b"\x7fELF":
        with open(sys.argv[2], "wb") as f:
            f.write(out)
        sys.exit(0)
sys.exit(f"{sys.argv[1]}: no compressed ELF kernel found inside")
