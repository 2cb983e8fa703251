#!/usr/bin/python3
"""Makes the invoice PDF's Unicode faces, each cut down to the scripts the renderer draws: Liberation
Sans (Debian's fonts-liberation2), whose widths are Helvetica's, for the text Helvetica cannot
print; DejaVu Sans (fonts-dejavu-core) for the little Liberation Sans lacks (archaic Greek, the end
of Cyrillic Supplement, some punctuation and signs). Also coverage.ts, the code points all three
cut faces of each family have.

Run from anywhere with Debian's python3-fonttools, fonts-liberation2 and fonts-dejavu-core installed
(or with LIBERATION_DIR and DEJAVU_DIR naming the folders that hold the fonts):
    /usr/bin/python3 ui/pdf/fonts/make_fonts.py
The outputs are committed; the build does not run this.
"""

import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# family → (source folder, face → (source file, cut file), new family name or None to keep it).
# The SIL Open Font License reserves the names "Liberation" and "Arimo" for the unmodified fonts, so
# the cut Liberation faces carry a name of their own, "Larkspan Sans".
FAMILIES = {
    "LIBERATION": (
        os.environ.get("LIBERATION_DIR", "/usr/share/fonts/truetype/liberation2"),
        {
            "normal": ("LiberationSans-Regular", "LarkspanSans-Regular"),
            "bold": ("LiberationSans-Bold", "LarkspanSans-Bold"),
            "italic": ("LiberationSans-Italic", "LarkspanSans-Italic"),
        },
        "Larkspan Sans",
    ),
    "DEJAVU": (
        os.environ.get("DEJAVU_DIR", "/usr/share/fonts/truetype/dejavu"),
        {
            "normal": ("DejaVuSans", "DejaVuSans"),
            "bold": ("DejaVuSans-Bold", "DejaVuSans-Bold"),
            "italic": ("DejaVuSans-Oblique", "DejaVuSans-Oblique"),
        },
        None,
    ),
}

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


def rename(font, family, postscript):
    """Gives the cut font its own family, full and PostScript names."""
    style = font["name"].getDebugName(2) or "Regular"
    for record in list(font["name"].names):
        if record.nameID in (1, 3, 4, 6, 16, 17):
            font["name"].removeNames(nameID=record.nameID)
    for name_id, value in ((1, family), (3, postscript), (4, f"{family} {style}"), (6, postscript)):
        font["name"].setName(value, name_id, 3, 1, 0x409)
        font["name"].setName(value, name_id, 1, 0, 0)


def cut(face_file, out_file, unicodes, family=None):
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "kern", "FFTM"]
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6]
    font = TTFont(face_file, recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    if family:
        rename(font, family, os.path.splitext(os.path.basename(out_file))[0])
    font.save(out_file)


def covered(path):
    return set(TTFont(path).getBestCmap().keys())


def spans_of(codes):
    spans = []
    for c in sorted(codes):
        if spans and spans[-1][1] == c - 1:
            spans[-1][1] = c
        else:
            spans.append([c, c])
    return spans


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    wanted = [c for lo, hi, _ in RANGES for c in range(lo, hi + 1)]
    lists = []
    for family, (source, faces, new_name) in FAMILIES.items():
        common = None
        for face, (source_name, name) in faces.items():
            out = os.path.join(here, name + ".ttf")
            cut(os.path.join(source, source_name + ".ttf"), out, wanted, new_name)
            have = covered(out)
            common = have if common is None else common & have
            print(f"{name}: {os.path.getsize(out)} bytes, {len(have)} characters", file=sys.stderr)
        spans = spans_of(common)
        body = ",\n".join(f"  [0x{lo:04x}, 0x{hi:04x}]" for lo, hi in spans)
        lists.append(
            f"export const {family}_COVERAGE: ReadonlyArray<readonly [number, number]> = [\n{body},\n];\n"
        )
        print(f"{family}: {len(common)} characters in {len(spans)} ranges", file=sys.stderr)
    with open(os.path.join(here, "coverage.ts"), "w", encoding="utf-8") as f:
        f.write(
            "// Made by make_fonts.py: the code points that all three faces of each Unicode family draw,\n"
            "// as inclusive ranges in ascending order.\n" + "\n".join(lists)
        )


if __name__ == "__main__":
    main()
