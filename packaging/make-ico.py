#!/usr/bin/env python3
"""Packs the committed PNG icons into icons/vantreel.ico, the Windows program icon.

Each size is stored as PNG inside the ICO, which Windows reads from Vista on. The .ico is
committed, so the build needs nothing of this; run it after make-icons.sh.
"""
import pathlib
import struct

SIZES = (16, 24, 32, 48, 256)

icons = pathlib.Path(__file__).resolve().parent / "icons"
images = [(size, (icons / f"vantreel-{size}.png").read_bytes()) for size in SIZES]

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, data in images:
    side = 0 if size >= 256 else size  # 0 stands for 256
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    offset += len(data)

(icons / "vantreel.ico").write_bytes(header + entries + b"".join(data for _, data in images))
