"""Job records for the windows tests, written byte by byte.

The field offsets and types are read from the record's own field table in
src/job/watermark_job.h, so these records follow the record if it moves.
"""
import re
import struct
from pathlib import Path

RECORD_SIZE = 3456

_FIELD = re.compile(r'X\((\w+),\s*\w+,\s*(\d+),\s*(\w+),\s*(\d+),')
_PACK = {"U8": "<B", "I8": "<b", "U16": "<H", "I16": "<h", "U32": "<I", "I32": "<i"}


def load_fields(source_dir):
    header = Path(source_dir, "src", "job", "watermark_job.h").read_text()
    fields = {}
    for name, offset, kind, count in _FIELD.findall(header):
        fields[name] = (int(offset), kind, int(count))
    if "text" not in fields or "faceName" not in fields:
        raise RuntimeError("no field table found in watermark_job.h")
    return fields


class JobRecord:
    """A 3456-byte record, zero-filled, with fields set by name."""

    def __init__(self, fields):
        self.fields = fields
        self.bytes = bytearray(RECORD_SIZE)

    def set(self, name, value):
        offset, kind, count = self.fields[name]
        if kind == "UTF16":
            units = value.encode("utf-16-le")[: 2 * count]
            self.bytes[offset:offset + 2 * count] = units.ljust(2 * count, b"\0")
        elif kind in ("PAIR16", "PAIR32"):
            fmt = "<hh" if kind == "PAIR16" else "<ii"
            self.bytes[offset:offset + struct.calcsize(fmt)] = struct.pack(fmt, *value)
        else:
            fmt = _PACK[kind]
            self.bytes[offset:offset + struct.calcsize(fmt)] = struct.pack(fmt, value)
        return self

    def update(self, **values):
        for name, value in values.items():
            self.set(name, value)
        return self

    def write(self, path):
        Path(path).write_bytes(bytes(self.bytes))


# Values every generated job starts from: a small landscape canvas, so that
# a run is quick; red-green-blue distinct colour; 24 pt Arial at the anchor.
BASE_JOB = dict(
    orientation=0, resolution=96, scalingMode=0, pageWidth=600, pageHeight=400,
    canvasWidth=600, canvasHeight=400, scalePercent=100, fontSize=24, angle=0,
    textColor=0x00306090, offsetX=0, offsetY=0, text="CONFIDENTIAL", faceName="Arial",
    fontWeight=400, italic=0, charSet=0, placement=3, frameStyle=0,
)


def make_job(fields, **overrides):
    values = dict(BASE_JOB)
    values.update(overrides)
    return JobRecord(fields).update(**values)
