#!/usr/bin/env python3
"""The table of weight_faces.exe as the rows docs/platform-behaviour.md shows.

    weight_faces.py out/weight_faces.tsv [FONT_FOLDER...]

For each row: the file the platform realised and whether it emboldened or
slanted it. A row is emboldened when the realised font reports a bold weight
(tmWeight 700) that its file does not have (OS/2 usWeightClass below 600 and
no bold bit), slanted when it reports italic for a file without the italic
bit; both are checked against the drawing: an emboldened row's 'H' is one
pixel wider than the file's own, a slanted row's 'l' wider than the file's
own, and rows of one file and one synthetic style draw the same pixels.
Consecutive weights with the same answer are joined into one line.
"""
import os
import struct
import sys


def os2_style(path):
    with open(path, "rb") as f:
        data = f.read()
    tables = struct.unpack(">H", data[4:6])[0]
    for i in range(tables):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag == b"OS/2":
            weight = struct.unpack(">H", data[offset + 4:offset + 6])[0]
            selection = struct.unpack(">H", data[offset + 62:offset + 64])[0]
            return weight, bool(selection & 0x20) or weight >= 600, bool(selection & 0x01)
    return 400, False, False


def main():
    table = sys.argv[1]
    folders = sys.argv[2:] or ["/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2"]
    files = {}
    for folder in folders:
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                files.setdefault(name, os.path.join(folder, name))
    with open(table) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]
    own = {}  # file -> (advance, black box width) of its own drawing
    results = []
    for row in rows:
        name = row["file"]
        if name not in files:
            results.append((row, name, None, None))
            continue
        _, bold, italic = os2_style(files[name])
        bolder = int(row["tmWeight"]) >= 600 and not bold
        slanted = int(row["tmItalic"]) != 0 and not italic
        if not bolder and not slanted:
            own.setdefault(name, (int(row["advH"]), int(row["blackL"].split("x")[0])))
        results.append((row, name, bolder, slanted))
    drawings = {}
    for row, name, bolder, slanted in results:
        if bolder is None:
            continue
        advance, black = int(row["advH"]), int(row["blackL"].split("x")[0])
        base = own.get(name)
        if base and (bolder != (advance == base[0] + 1) or (not bolder and slanted) != (not bolder and black > base[1])):
            print(f"inconsistent: {row['request']} {row['weight']} {row['italic']}", file=sys.stderr)
        key = (name, bolder, slanted)
        if drawings.setdefault(key, row["hash"]) != row["hash"]:
            print(f"two drawings of {key}", file=sys.stderr)

    def describe(name, bolder, slanted):
        if bolder is None:
            return f"{name} (not installed)"
        synthetic = [word for word, on in (("emboldened", bolder), ("slanted", slanted)) if on]
        return name + (", " + " and ".join(synthetic) if synthetic else "")

    print("| face name | weights | upright | italic | GetTextFaceW |")
    print("|---|---|---|---|---|")
    by_request = {}
    for row, name, bolder, slanted in results:
        by_request.setdefault(row["request"], {})[(int(row["weight"]), row["italic"] == "1")] = (
            describe(name, bolder, slanted), row["facename"])
    for request, answers in by_request.items():
        weights = sorted({w for w, _ in answers})
        start = weights[0]
        for i, w in enumerate(weights):
            last = i + 1 == len(weights)
            if last or any(answers.get((weights[i + 1], it)) != answers.get((w, it)) for it in (False, True)):
                span = str(start) if start == w else f"{start}-{w}"
                upright, italic = answers.get((w, False), ("-", "")), answers.get((w, True), ("-", ""))
                print(f"| {request} | {span} | {upright[0]} | {italic[0]} | {upright[1] or italic[1]} |")
                if not last:
                    start = weights[i + 1]


if __name__ == "__main__":
    main()
