#!/usr/bin/env python3
"""Writes vorn's sample files, byte for byte, into the folder of this script.

The samples are text files as old PC software wrote them: code page 437
bytes, CR LF or CR line ends, and a Ctrl-Z end mark with leftovers after it.
They are made here from readable text so that they can be checked and
changed; the output is the same on every run.

    python3 samples/make_samples.py          write the files
    python3 samples/make_samples.py --check  exit 1 if a file is missing or
                                             differs from what would be written
"""

import argparse
import pathlib
import sys

CR, LF, CTRL_Z = b"\r", b"\n", b"\x1a"
CRLF = CR + LF

# Most lines keep to 76 characters: the text area is 77 columns wide and a
# line that reaches its last column takes a second row.
MAX_WIDTH = 76
MAX_LINES = 60

# The glyphs that vorn draws for the bytes 0-31. Bytes 7 (bell), 8
# (backspace), 10 (line feed), 13 (CR) and 26 (Ctrl-Z) do something else, so
# a sample may not use their glyphs; they stand here as None.
LOW_GLYPHS = [
    " ", "\u263a", "\u263b", "\u2665", "\u2666", "\u2663", "\u2660", None,
    None, "\u25cb", None, "\u2642", "\u2640", None, "\u266b", "\u263c",
    "\u25ba", "\u25c4", "\u2195", "\u203c", "\u00b6", "\u00a7", "\u25ac", "\u21a8",
    "\u2191", "\u2193", None, "\u2190", "\u221f", "\u2194", "\u25b2", "\u25bc",
]
HOUSE = "\u2302"  # byte 127


def encode(text):
    """The code page 437 bytes of `text`, one byte per character."""
    out = bytearray()
    for ch in text:
        if ch == HOUSE:
            out.append(127)
        elif " " <= ch <= "~":
            out.append(ord(ch))
        elif ch in LOW_GLYPHS[1:]:
            out.append(LOW_GLYPHS.index(ch, 1))
        else:
            # Raises for a character that code page 437 does not have.
            byte = ch.encode("cp437")
            if byte[0] < 128:
                raise ValueError(f"{ch!r} is not a glyph of the upper half")
            out += byte
    return bytes(out)


def text_file(lines, line_end, tail=b"", wide_ok=()):
    """Joins the encoded lines, each followed by `line_end`, then `tail`."""
    if len(lines) > MAX_LINES:
        raise ValueError(f"{len(lines)} lines, more than {MAX_LINES}")
    body = bytearray()
    for number, line in enumerate(lines, 1):
        data = line if isinstance(line, bytes) else encode(line)
        if len(data) > MAX_WIDTH and number not in wide_ok:
            raise ValueError(f"line {number} has {len(data)} characters: {line!r}")
        for special in (CR, LF, CTRL_Z):
            if special in data:
                raise ValueError(f"line {number} holds a line end or Ctrl-Z")
        body += data + line_end
    return bytes(body) + tail


# What follows the Ctrl-Z in the samples that have one: never shown.
LEFTOVER = (
    b"*** This text lies after the Ctrl-Z end mark. vorn must not show it. ***"
    + CRLF
    + b"\x00" * 8
    + CTRL_Z * 24
)


def boxes():
    lines = [
        "\u2554" + "\u2550" * 74 + "\u2557",
        "\u2551" + "Code page 437 on a UTF-8 terminal: lines, blocks and letters".center(74) + "\u2551",
        "\u255a" + "\u2550" * 74 + "\u255d",
        "",
        "Single lines                    Double lines",
        "\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510"
        "              "
        "\u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2566\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557",
        "\u2502 north \u2502 east  \u2502              \u2551 north \u2551 east  \u2551",
        "\u251c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2524"
        "              "
        "\u2560\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u256c\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2563",
        "\u2502 west  \u2502 south \u2502              \u2551 west  \u2551 south \u2551",
        "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518"
        "              "
        "\u255a\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2569\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255d",
        "",
        "Mixed: double across, single down      Single across, double down",
        "\u2552\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2564\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2555"
        "                       "
        "\u2553\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2565\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2556",
        "\u2502  one  \u2502  two  \u2502                       \u2551  one  \u2551  two  \u2551",
        "\u255e\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u256a\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2561"
        "                       "
        "\u255f\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256b\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2562",
        "\u2502 three \u2502 four  \u2502                       \u2551 three \u2551 four  \u2551",
        "\u2558\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2567\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255b"
        "                       "
        "\u2559\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2568\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u255c",
        "",
        "Shading and blocks",
        " " + "\u2591" * 8 + " " + "\u2592" * 8 + " " + "\u2593" * 8 + " " + "\u2588" * 8
        + "   light, medium, dark, full",
        " " + "\u2580" * 8 + " " + "\u2584" * 8 + " " + "\u258c" * 8 + " " + "\u2590" * 8
        + "   upper, lower, left, right half",
        "",
        "A menu with a shadow",
        "      \u2554" + "\u2550" * 30 + "\u2557",
        "      \u2551" + "T O D A Y ' S   M E N U".center(30) + "\u2551\u2591",
        "      \u255f" + "\u2500" * 30 + "\u2562\u2591",
        "      \u2551  1. Caf\u00e9 au lait       \u00a31.20 \u2551\u2591",
        "      \u2551  2. M\u00fcller's Strudel   \u00a32.50 \u2551\u2591",
        "      \u2551  3. \u00d1and\u00fa soup         \u00a33.75 \u2551\u2591",
        "      \u2551  4. Cr\u00e8me br\u00fbl\u00e9e       \u00a31.95 \u2551\u2591",
        "      \u255a" + "\u2550" * 30 + "\u255d\u2591",
        "       " + "\u2591" * 32,
        "",
        "A table",
        "\u250c" + "\u2500" * 10 + "\u252c" + "\u2500" * 11 + "\u252c" + "\u2500" * 7 + "\u2510",
        "\u2502 Name     \u2502 Town      \u2502 Score \u2502",
        "\u251c" + "\u2500" * 10 + "\u253c" + "\u2500" * 11 + "\u253c" + "\u2500" * 7 + "\u2524",
        "\u2502 M\u00fcller   \u2502 K\u00f6ln      \u2502  98\u00bd  \u2502",
        "\u2502 \u00d1and\u00fa    \u2502 C\u00f3rdoba   \u2502  87\u00bc  \u2502",
        "\u2502 Fran\u00e7ois \u2502 Besan\u00e7on  \u2502  91   \u2502",
        "\u2502 \u00c5ngstr\u00f6m \u2502 G\u00e4vle     \u2502  79\u00bd  \u2502",
        "\u2514" + "\u2500" * 10 + "\u2534" + "\u2500" * 11 + "\u2534" + "\u2500" * 7 + "\u2518",
        "",
        "Letters: Caf\u00e9, M\u00fcller, \u00d1and\u00fa, gar\u00e7on, na\u00efve, Stra\u00dfe, \u00bfQu\u00e9?, \u00a1Ol\u00e9!",
        "Signs: \u03b1 \u03b2 \u0393 \u03c0 \u03a3 \u03c3 \u00b5 \u03c4 \u03a6 \u0398 \u03a9 \u03b4 \u221e"
        " \u2229 \u2261 \u00b1 \u2265 \u2264 \u00f7 \u2248 \u00b0 \u221a \u207f \u00b2 \u25a0",
        "Control bytes drawn as glyphs: \u263a\u263b\u2665\u2666\u2663\u2660 \u266b\u263c"
        " \u25ba\u25c4 \u2191\u2193\u2190 \u2195\u2194 \u25b2\u25bc \u00b6\u00a7 \u2302",
    ]
    # The Greek small beta is not in code page 437: 225 is the sharp s, which
    # old fonts drew to serve as both.
    lines = [line.replace("\u03b2", "\u00df") for line in lines]
    return text_file(lines, CRLF, CTRL_Z + LEFTOVER)


def cr_only():
    lines = [
        "\u2554" + "\u2550" * 44 + "\u2557",
        "\u2551" + "Lines ended by a carriage return alone".center(44) + "\u2551",
        "\u255a" + "\u2550" * 44 + "\u255d",
        "",
        "Some machines ended each line with one CR (13) and no line",
        "feed. vorn takes a CR alone as a line end, just like CR LF,",
        "so this file shows as separate lines.",
        "",
        "There is no Ctrl-Z end mark here either: the text simply ends",
        "at the last byte of the file, after the last CR.",
        "",
        "  \u2022 Up and Down move one line, PgUp and PgDn seventeen.",
        "  \u2022 Esc leaves.",
        "",
        "Empty lines, like the one above, are kept.",
    ]
    # U+2022 is the glyph of byte 7 (the bell): the list marks use 254 instead.
    lines = [line.replace("\u2022", "\u25a0") for line in lines]
    return text_file(lines, CR)


def crlf_ctrlz():
    lines = [
        "Forty numbered lines with CR LF line ends, then a Ctrl-Z end mark.",
        "Page down with PgDn: each page keeps the last line of the one before.",
        "....+....1....+....2....+....3....+....4....+....5....+....6....+....7.....",
    ]
    for n in range(1, 41):
        bar = "\u2588" * (n // 2) + ("\u258c" if n % 2 else "")
        lines.append(f"Line {n:02d} of 40  \u2502{bar}")
    lines.append("\u2500" * 40 + " the end " + "\u2500" * 27)
    return text_file(lines, CRLF, CTRL_Z + LEFTOVER)


def chart():
    lines = [
        "Code page 437: every byte and the glyph vorn shows for it.",
        "Row = high digit, column = low digit (hexadecimal). Bytes 07, 08, 0A,",
        "0D and 1A are left blank: they ring, step back, go down, end the line",
        "and end the text. 00 and FF show as blanks.",
        "",
        "      0 1 2 3 4 5 6 7 8 9 A B C D E F",
        "    \u250c" + "\u2500" * 32 + "\u2510",
    ]
    special = {7, 8, 10, 13, 26}
    for high in range(16):
        row = bytearray(b"  %X \xb3" % high)
        for low in range(16):
            byte = high * 16 + low
            row += b" " + (b" " if byte in special else bytes([byte]))
        row += b"\xb3"
        lines.append(bytes(row))
    lines.append("    \u2514" + "\u2500" * 32 + "\u2518")
    return text_file(lines, CRLF, CTRL_Z)


def readme():
    lines = [
        "vorn samples",
        "\u2550" * 12,
        "",
        "This is the file vorn opens when Enter is pressed alone at its prompt",
        "in this folder: the default name is readme, with no extension.",
        "",
        "  boxes.txt       line drawing, shading, a menu, a table, accented",
        "                  letters; CR LF line ends and a Ctrl-Z end mark",
        "  cr-only.txt     lines ended by CR alone",
        "  crlf-ctrlz.txt  forty lines to scroll through; CR LF and Ctrl-Z",
        "  cp437.txt       a chart of all 256 byte values",
        "",
        "Keys: Up, Down, PgUp, PgDn scroll; Esc or Ctrl-C leaves.",
        "",
        "The files are made by make_samples.py; change that, then run it.",
    ]
    return text_file(lines, CRLF, CTRL_Z)


SAMPLES = {
    "boxes.txt": boxes,
    "cr-only.txt": cr_only,
    "crlf-ctrlz.txt": crlf_ctrlz,
    "cp437.txt": chart,
    "readme": readme,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the files on disk instead of writing")
    args = parser.parse_args()
    folder = pathlib.Path(__file__).resolve().parent
    stale = []
    for name, make in SAMPLES.items():
        data = make()
        path = folder / name
        if args.check:
            if not path.is_file() or path.read_bytes() != data:
                stale.append(name)
        else:
            path.write_bytes(data)
    if stale:
        print("samples out of date (run samples/make_samples.py): " + ", ".join(stale),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
