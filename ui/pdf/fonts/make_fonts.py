#!/usr/bin/python3
"""Makes the invoice PDF's Unicode faces: DejaVu Sans (Debian's fonts-dejavu-core) cut down to the
scripts the renderer draws, and coverage.ts, the code points all three cut faces have.

Run from anywhere with Debian's python3-fonttools and fonts-dejavu-core installed:
    /usr/bin/python3 ui/pdf/fonts/make_fonts.py
The outputs are committed; the build does not run this.
"""

import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/dejavu"
FACES = {"normal": "DejaVuSans", "bold": "DejaVuSans-Bold", "italic": "DejaVuSans-Oblique"}

# Left-to-right scripts whose letters need no shaping: each code point is one glyph. Invisible
# format characters (joiners, direction marks) are left out: the renderer drops them.
RANGES = [
    (0x0020, 0x007E, "Basic Latin"),
    (0x00A0, 0x00FF, "Latin-1"),
    (0x0100, 0x017F, "Latin Extended-A"),
    (0x0180, 0x024F, "Latin Extended-B"),
    (0x02B0, 0x02FF, "spacing modifier letters (the okina, tone marks)"),
    (0x0300, 0x036F, "combining marks that have no precomposed letter"),
    (0x0370, 0x03FF, "Greek"),
    (0x0400, 0x04FF, "Cyrillic"),
    (0x0500, 0x052F, "Cyrillic Supplement"),
    (0x1E00, 0x1EFF, "Latin Extended Additional (Vietnamese)"),
    (0x1F00, 0x1FFF, "Greek Extended"),
    (0x2000, 0x200A, "spaces"),
    (0x2010, 0x2027, "dashes, quotes, bullets"),
    (0x2030, 0x205E, "per mille, primes"),
    (0x20A0, 0x20C0, "currency signs"),
    (0x2100, 0x214F, "letterlike symbols (numero sign, trade mark)"),
    (0x2190, 0x2199, "arrows"),
    (0x2212, 0x2212, "minus sign"),
]


def cut(face_file, out_file, unicodes):
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "kern", "FFTM"]
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6]
    font = TTFont(face_file, recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    font.save(out_file)


def covered(path):
    return set(TTFont(path).getBestCmap().keys())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    wanted = [c for lo, hi, _ in RANGES for c in range(lo, hi + 1)]
    common = None
    for face, name in FACES.items():
        out = os.path.join(here, name + ".ttf")
        cut(os.path.join(SOURCE, name + ".ttf"), out, wanted)
        have = covered(out)
        common = have if common is None else common & have
        print(f"{name}: {os.path.getsize(out)} bytes, {len(have)} characters", file=sys.stderr)

    spans = []
    for c in sorted(common):
        if spans and spans[-1][1] == c - 1:
            spans[-1][1] = c
        else:
            spans.append([c, c])
    body = ",\n".join(f"  [0x{lo:04x}, 0x{hi:04x}]" for lo, hi in spans)
    with open(os.path.join(here, "coverage.ts"), "w", encoding="utf-8") as f:
        f.write(
            "// Made by make_fonts.py: the code points that all three Unicode faces draw, as inclusive\n"
            "// ranges in ascending order.\n"
            f"export const UNICODE_FACE_COVERAGE: ReadonlyArray<readonly [number, number]> = [\n{body},\n];\n"
        )
    print(f"coverage: {len(common)} characters in {len(spans)} ranges", file=sys.stderr)


if __name__ == "__main__":
    main()
