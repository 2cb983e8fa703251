"""Exit 0 when a screenshot (binary PPM) of the window shows the app's first page drawn.

The page background between the sidebar and the page's content, the sidebar's panel colour below
its entries, the brand's amber in the sidebar's name, and light text in the page title's box.
"""

import sys

BACKGROUND = (0x0F, 0x11, 0x15)
PANEL = (0x17, 0x1A, 0x21)
ACCENT = (0xF5, 0xA6, 0x23)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos : pos + 1].isspace():
            pos += 1
        if data[pos : pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1 :]


def main():
    width, height, pixels = read_ppm(sys.argv[1])

    def at(x, y):
        i = (y * width + x) * 3
        return tuple(pixels[i : i + 3])

    gap = at(236, height // 2)
    sidebar = at(110, height - 140)
    brand = any(at(x, y) == ACCENT for y in range(20, 46) for x in range(20, 120))
    title = any(
        min(at(x, y)) >= 0xB0 for y in range(28, 60) for x in range(252, min(552, width))
    )
    print(f"window {width}x{height} gap {gap} sidebar {sidebar} brand {brand} title text {title}")
    sys.exit(0 if gap == BACKGROUND and sidebar == PANEL and brand and title else 1)

if __name__ == "__main__":
    main()
