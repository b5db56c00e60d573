"""Growth cases for the old-layout (version 5) Visio readers.

cases() gives, for the growth driver, one (name, build_input, command) per
reader: build_input(size, path) writes a drawing of about `size` bytes to
`path` that is a worst case for that reader, and command is the command
line that reads it (build/bin/vsd-extract, its text to the path plus
".txt"): a list in which "{path}" stands for the input that, called with
a path, gives the list for that path.

- names: the name part (type 50) is all zero bytes except its count, which
  is as large as the part allows (at most 65,535), so every name offset is
  0 and every name is searched for over the whole part.
- fields: one page whose single shape has a field list (chunk 102) of zero
  bytes except its count, as large as the chunk allows: every record's tag
  is searched for to the chunk's end and none is found.
- field-texts: the same page, but every record of its field list (as many
  as the chunk allows, at most 65,535) names one record whose own text is
  longer than a value keeps (856 bytes): each record's value is that text.
- two version-11 drawings that build/bin/growth_driver makes: a page order
  naming one page of length 0 again and again beside a long header and
  footer, and embedded drawings two levels deep whose pages overlap (read
  with embedded objects through the driver).

The drawings are self-contained: a minimal compound file (version 4,
4,096-byte sectors) that holds only the "VisioDocument" stream.

    python3 bench/growth_visio.py names 266000 /tmp/names.vsd
"""
import os
import struct
import subprocess
import sys


VERSION = 5
SECTOR = 4096
END_OF_CHAIN = 0xFFFFFFFE
FAT_SECTOR = 0xFFFFFFFD
FREE = 0xFFFFFFFF
NO_STREAM = 0xFFFFFFFF


def compound_file(stream_name, stream):
    """A version-4 compound file holding one stream in regular sectors."""
    if len(stream) < SECTOR:  # below the mini-stream cutoff it would need a mini FAT
        stream = stream + bytes(SECTOR - len(stream))
    data_sectors = (len(stream) + SECTOR - 1) // SECTOR
    per_fat = SECTOR // 4
    fat_sectors = 1
    while fat_sectors * per_fat < data_sectors + 1 + fat_sectors:
        fat_sectors += 1
    if fat_sectors > 109:
        raise ValueError("stream too large for a header-only sector allocation table")
    directory_sector = data_sectors
    fat = [i + 1 for i in range(data_sectors)]
    fat[-1] = END_OF_CHAIN
    fat.append(END_OF_CHAIN)  # the directory
    fat += [FAT_SECTOR] * fat_sectors
    fat += [FREE] * (fat_sectors * per_fat - len(fat))

    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 4, 0xFFFE, 12, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 1, fat_sectors, directory_sector, 0, 4096,
                     END_OF_CHAIN, 0, END_OF_CHAIN, 0)
    difat = [directory_sector + 1 + i for i in range(fat_sectors)] + [FREE] * (109 - fat_sectors)
    struct.pack_into("<109I", header, 76, *difat)

    def entry(name, kind, child, start, size):
        e = bytearray(128)
        if name:
            encoded = name.encode("utf-16-le") + b"\0\0"
            e[0:len(encoded)] = encoded
            struct.pack_into("<H", e, 64, len(encoded))
        e[66] = kind
        e[67] = 1  # black
        struct.pack_into("<III", e, 68, NO_STREAM, NO_STREAM, child)
        struct.pack_into("<IQ", e, 116, start, size)
        return bytes(e)

    directory = entry("Root Entry", 5, 1, END_OF_CHAIN, 0) + entry(stream_name, 2, NO_STREAM, 0, len(stream))
    directory += entry("", 0, NO_STREAM, 0, 0) * (SECTOR // 128 - 2)

    out = bytearray(header) + bytes(SECTOR - 512)
    out += stream + bytes(data_sectors * SECTOR - len(stream))
    out += directory
    out += struct.pack("<%dI" % len(fat), *fat)
    return bytes(out)


class Stream:
    """A version-5 "VisioDocument" stream: the 64-byte header, then parts."""

    def __init__(self):
        self.body = bytearray()

    def add(self, kind, fmt, data):
        pointer = (kind, fmt, 64 + len(self.body), len(data))
        self.body += data
        return pointer

    @staticmethod
    def pointer_bytes(pointer):
        kind, fmt, offset, length = pointer
        p = bytearray(16)
        p[0] = kind
        p[2] = fmt
        struct.pack_into("<II", p, 8, offset, length)
        return bytes(p)

    @staticmethod
    def list_part(list_at, children, order=()):
        """A list-bearing part's data, its list at `list_at` (by the type)."""
        data = bytearray(list_at)
        if list_at >= 2:
            struct.pack_into("<H", data, list_at - 2, len(order))
        data += struct.pack("<H", len(children))
        for child in children:
            data += Stream.pointer_bytes(child)
        for index in order:
            data += struct.pack("<H", index)
        return bytes(data)

    def build(self, trailer):
        header = bytearray(64)
        header[0:20] = b"Visio (TM) Drawing\r\n"  # the peers look for it; the reader does not
        header[26] = VERSION
        header[36] = trailer[0]
        header[38] = trailer[1]
        struct.pack_into("<II", header, 44, trailer[2], trailer[3])
        return bytes(header) + bytes(self.body)


def chunk(kind, data):
    """An old-layout chunk: 12 bytes of header (type, u32 length at 8), data."""
    head = bytearray(12)
    head[0] = kind
    struct.pack_into("<I", head, 8, len(data))
    return bytes(head) + data


def name_part(size):
    """Zero bytes but the count, as large as the part allows: every offset is 0."""
    size = max(size, 8)
    count = min(0xFFFF, (size - 2) // 4)
    data = bytearray(size)
    struct.pack_into("<H", data, size - 4, count)
    return bytes(data)


def names_drawing(size):
    s = Stream()
    names = s.add(50, 0x00, name_part(max(size - 4096, 8)))
    return s.build(s.add(20, 0x50, Stream.list_part(134, [names])))


def field_list_chunk(size):
    """A field list of zero bytes but its count, as large as the chunk allows."""
    data_length = max(size - 12, 8)
    count = min(0xFFFF, (data_length + 8) // 4)
    data = bytearray(data_length)
    struct.pack_into("<H", data, data_length - 4, count)  # at data length plus 8 from the chunk start
    return chunk(102, bytes(data))


def field_texts_chunk(size):
    """A field list whose every entry names the record at offset 4: its
    u16 at the offset plus 11 is 300, so its text has a 2-byte length, and
    its tag (offset plus 15) opens an own text of 900 bytes."""
    text = b"\xe8\xfd" + struct.pack("<H", 900) + b"v" * 900
    head = bytes(3) + struct.pack("<H", 300) + bytes(2) + text
    data_length = max(size - 12, len(head) + 8)
    count = min(0xFFFF, (data_length - len(head)) // 4 - 1)
    data = bytearray(data_length)
    data[0:len(head)] = head
    struct.pack_into("<H", data, data_length - 4, count)
    for k in range(count):
        struct.pack_into("<HH", data, data_length - 8 - 4 * k, 0xA1, 4)
    return chunk(102, bytes(data))


def fields_drawing(size, field_list=None):
    field_list = field_list or field_list_chunk
    s = Stream()
    names = s.add(50, 0x00, b"\0" * 6 + b"Page\0" + struct.pack("<HH", 0, 1))
    shape = chunk(72, bytes(16))
    text = chunk(14, bytes(8) + b"x\x1e !Eyz\0")
    page = s.add(21, 0x00, shape + text + field_list(max(size - 4096, 64)))
    page_list = s.add(201, 0x00, struct.pack("<HHH", 1, 0, 1))
    pages = s.add(39, 0x50, Stream.list_part(14, [page_list, page]))
    return s.build(s.add(20, 0x50, Stream.list_part(134, [names, pages])))


def field_texts_drawing(size):
    return fields_drawing(size, field_texts_chunk)


def header_pages_drawing(size):
    """A header and a footer of page-name codes only, each up to the 64 KB
    a stored text keeps, and as many pages of one short shape text as the
    rest of the size holds: every page writes both lines."""
    codes = min(size // 4, 65000) // 2
    hf = b"\0\0" + b"&n" * codes + b"\0\0\0" + b"&n" * codes + b"\0\0\0"
    count = min(0xFFFF, max(1, (size - len(hf)) // 80))
    s = Stream()
    names = s.add(50, 0x00, b"\0" * 6 + b"P\0" + struct.pack("<HH", 0, 1))
    header = s.add(204, 0x00, hf)
    shape = chunk(72, bytes(16)) + chunk(14, bytes(8) + b"t\0")
    page_parts = [s.add(21, 0x00, shape) for _ in range(count)]
    entries = struct.pack("<H", count) + b"".join(struct.pack("<HH", 0, i + 1) for i in range(count))
    page_list = s.add(201, 0x00, entries)
    pages = s.add(39, 0x50, Stream.list_part(14, [page_list] + page_parts))
    return s.build(s.add(20, 0x50, Stream.list_part(134, [names, header, pages])))


def _writer(make):
    def build_input(size, path):
        with open(path, "wb") as f:
            f.write(compound_file("VisioDocument", make(size)))
    return build_input


class Command(list):
    """The command line, "{path}" standing for the input; called with a
    path, the command line for that path."""

    def __call__(self, path):
        return [arg.replace("{path}", str(path)) for arg in self]


# The text goes beside the drawing: a run that writes no text removes its
# output file, which must therefore be a file of its own. Commands run in
# the build folder being measured.
COMMAND = Command(["bin/vsd-extract", "{path}", "{path}.txt"])


def _driver_case(case, build):
    """A drawing that growth_driver makes (version 11): the one of the build
    being measured, else of `build`, else of the build folder beside bench/."""
    def build_input(size, path):
        folder = os.environ.get("GROWTH_BUILD") or build or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")
        driver = os.path.join(folder, "bin", "growth_driver")
        subprocess.run([driver, "make", case, str(size), str(path)], check=True)
    return build_input


# Embedded objects are extracted only when the request asks for them (flag
# A 0x1000), which vsd-extract does not; the driver's reader does.
EMBEDDED = Command(["bin/growth_driver", "run", "visio-embedded", "{path}"])


def cases(build=None):
    return [
        ("visio-v5-name-offsets", _writer(names_drawing), COMMAND),
        ("visio-v5-field-list", _writer(fields_drawing), COMMAND),
        ("visio-v5-field-texts", _writer(field_texts_drawing), COMMAND),
        ("visio-v5-header-on-many-pages", _writer(header_pages_drawing), COMMAND),
        # A page order naming one page of length 0 again and again, with a
        # long header and footer: the page is written once.
        ("visio: one empty page named again and again", _driver_case("repeated-empty-page", build), COMMAND),
        # Drawings two levels deep, each level's pages lying over one
        # another and each page holding the level below: one part budget
        # for the whole extraction.
        ("visio: embedded drawings whose pages overlap", _driver_case("nested-overlaps", build), EMBEDDED),
    ]


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: growth_visio.py names|fields|field-texts|header-pages <size> <path>")
    make = {"names": names_drawing, "fields": fields_drawing, "field-texts": field_texts_drawing,
            "header-pages": header_pages_drawing}[sys.argv[1]]
    _writer(make)(int(sys.argv[2]), sys.argv[3])
