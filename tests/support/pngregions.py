#!/usr/bin/env python3
"""Finds the chart plot areas in a PNG screenshot by their fill colour and
prints, as JSON, each area's box and how much is drawn inside it.

Usage: pngregions.py FILE RRGGBB
Decodes 8-bit non-interlaced greyscale, RGB and RGBA PNGs with zlib only.
"""
import json
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError("unsupported PNG form %r" % (header,))
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = prev[i]
            upleft = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    def rgb(line, x):
        o = x * channels
        if channels <= 2:
            return (line[o], line[o], line[o])
        return (line[o], line[o + 1], line[o + 2])
    return width, height, [[rgb(line, x) for x in range(width)] for line in rows]


def regions(width, height, pixels, fill, min_run=100, max_gap=8, min_height=60):
    marked = []
    for y in range(height):
        xs = [x for x in range(width) if pixels[y][x] == fill]
        marked.append((min(xs), max(xs)) if len(xs) >= min_run else None)
    found, y = [], 0
    while y < height:
        if marked[y] is None:
            y += 1
            continue
        y0 = y1 = y
        x0, x1 = marked[y]
        gap = 0
        y += 1
        while y < height and gap <= max_gap:
            if marked[y] is None:
                gap += 1
            else:
                gap = 0
                y1 = y
                x0, x1 = min(x0, marked[y][0]), max(x1, marked[y][1])
            y += 1
        if y1 - y0 + 1 >= min_height:
            found.append((x0, y0, x1, y1))
    return found


def stats(pixels, box, fill):
    x0, y0, x1, y1 = box
    lum, drawn, colours = [], 0, set()
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            p = pixels[y][x]
            lum.append(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2])
            colours.add(p)
            drawn += p != fill
    mean = sum(lum) / len(lum)
    variance = sum((v - mean) ** 2 for v in lum) / len(lum)
    return {"x0": x0, "y0": y0, "x1": x1, "y1": y1, "variance": variance,
            "drawn": drawn / len(lum), "colours": len(colours)}


def main():
    path, colour = sys.argv[1], sys.argv[2].lstrip("#")
    fill = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    width, height, pixels = read_png(path)
    boxes = regions(width, height, pixels, fill)
    print(json.dumps({"width": width, "height": height,
                      "regions": [stats(pixels, b, fill) for b in boxes]}))


if __name__ == "__main__":
    main()
