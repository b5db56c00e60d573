#!/usr/bin/env python3
"""Worst-case inputs of Quarnel's readers and the desktop file list, for
growth runs: each case builds an input of a given size and names the
command that reads it. bench/growth.py imports cases(); run alone, this
module times each case at N, 2N, 4N and 8N bytes and prints the exponent
of each doubling (time ratio as a power of two):

  bench/growth_quarnel.py [--build DIR] [--size BYTES] [--repeat K] [CASE...]

Timings take the least processor time (user and system) of K runs of the
whole process; pin the run to one core (taskset -c 7) on a loaded
machine. The readers run through
build/bin/quarnel_growth_driver, the file list through
build/bin/shapeglean_filelist_driver.
"""
import gzip
import math
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("QUARNEL_GROWTH_BUILD", os.path.join(HERE, "..", "build"))


def _build():
    """The build folder being measured: growth.py's, else this module's."""
    return os.environ.get("GROWTH_BUILD") or BUILD


def _driver(reader):
    return lambda path: [os.path.join(_build(), "bin", "quarnel_growth_driver"), reader, path]


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def _repeat(head, unit, tail, size):
    """head + unit * k + tail, k chosen to make about size bytes."""
    k = max(1, (size - len(head) - len(tail)) // len(unit))
    return head + unit * k + tail


def _count(size, unit_len):
    return max(1, size // unit_len)


# ---- XML ------------------------------------------------------------------

def _xml_deep(size, path):
    n = _count(size, 7)
    _write(path, "<a>" * n + "</a>" * n)


def _xml_attributes(size, path):
    n = _count(size, 12)
    _write(path, "<r " + " ".join("a%d='v'" % i for i in range(n)) + "/>")


def _xml_attributes_prefixed(size, path):
    # Each attribute in a namespace of its own, declared on the same tag.
    n = _count(size, 40)
    decls = " ".join("xmlns:p%d='u%d'" % (i, i) for i in range(n))
    attrs = " ".join("p%d:a='v'" % i for i in range(n))
    _write(path, "<r %s %s/>" % (decls, attrs))


def _xml_namespaces_falling(size, path):
    n = _count(size, 24)
    _write(path, "<r " + " ".join("xmlns:p%07d='u'" % i for i in range(n, 0, -1)) + "/>")


def _xml_namespaces_nested(size, path):
    # Every level declares the same prefix again: the scopes stack up.
    n = _count(size, 26)
    _write(path, "<a xmlns:p='u'>" * n + "</a>" * n)


def _xml_namespace_lookups(size, path):
    # Many prefixes in scope at the root, and a deep body that looks up the
    # first one declared at every level.
    n = _count(size // 2, 18)
    decls = " ".join("xmlns:p%d='u%d'" % (i, i) for i in range(n))
    m = _count(size // 2, 16)
    _write(path, "<r %s>%s%s</r>" % (decls, "<p0:e>" * m, "</p0:e>" * m))


def _xml_entities_declared(size, path):
    n = _count(size // 2, 30)
    decls = "".join("<!ENTITY e%d 'x%d'>" % (i, i) for i in range(n))
    refs = "".join("&e%d;" % i for i in range(n - 1, -1, -1))
    _write(path, "<!DOCTYPE r [%s]><r>%s</r>" % (decls, refs))


def _xml_entity_chain(size, path):
    # Each entity refers to the one before it: a deep expansion.
    n = _count(size, 24)
    decls = "<!ENTITY e0 'x'>" + "".join("<!ENTITY e%d '&e%d;'>" % (i, i - 1) for i in range(1, n))
    _write(path, "<!DOCTYPE r [%s]><r>&e%d;</r>" % (decls, n - 1))


def _xml_entity_wide(size, path):
    # One entity whose text holds many references to one small entity,
    # referenced many times.
    k = _count(size // 2, 4)
    decl = "<!ENTITY s 'y'><!ENTITY w '%s'>" % ("&s;" * k)
    _write(path, "<!DOCTYPE r [%s]><r>%s</r>" % (decl, "&w;" * _count(size // 2, 3)))


def _xml_parameter_entities(size, path):
    n = _count(size, 40)
    decls = "<!ENTITY % p0 'x'>" + "".join("<!ENTITY %% p%d '%%p%d;'>" % (i, i - 1) for i in range(1, n))
    _write(path, "<!DOCTYPE r [%s %%p%d;]><r/>" % (decls, n - 1))


def _xml_attribute_defaults(size, path):
    # Many defaulted attributes on an element used once, and many
    # declarations of the same attribute (the first counts).
    n = _count(size // 2, 20)
    decls = "<!ATTLIST r " + " ".join("d%d CDATA 'v'" % i for i in range(n)) + ">"
    again = "<!ATTLIST r d0 CDATA 'w'>" * _count(size // 2, 25)
    _write(path, "<!DOCTYPE r [%s%s]><r/>" % (decls, again))


def _xml_defaults_many_tags(size, path):
    # Many defaulted attributes on an element, and many tags of it that
    # write none: each tag is given every default.
    n = _count(size // 2, 16)
    decls = "<!ATTLIST e " + " ".join("d%d CDATA 'v'" % i for i in range(n)) + ">"
    _write(path, "<!DOCTYPE r [%s]><r>%s</r>" % (decls, "<e/>" * _count(size // 2, 4)))


def _xml_declarations_one_tag(size, path):
    # One start tag with many namespace declarations, each read by
    # position and written again by position.
    n = _count(size, 22)
    _write(path, "<r " + " ".join("xmlns:p%d='u%d'" % (i, i) for i in range(n)) + "/>")


def _xml_defaults_by_name(size, path):
    # Many defaulted attributes on a few tags, each then asked for by name.
    n = _count(size, 16)
    decls = "<!ATTLIST e " + " ".join("d%d CDATA 'v'" % i for i in range(n)) + ">"
    _write(path, "<!DOCTYPE r [%s]><r>%s</r>" % (decls, "<e/>" * 4))


def _xml_undefined_in_laughs(size, path):
    # An entity of undeclared references, read through an entity that
    # names it many times, read many times: a report per name and entity.
    k = _count(size // 3, 4)
    decls = "<!ENTITY a '%s'><!ENTITY b '%s'>" % ("&u;" * k, "&a;" * k)
    _write(path, "<!DOCTYPE r [%s]><r>%s</r>" % (decls, "&b;" * k))


def _xml_entity_tags(size, path):
    # One entity of many short tags, referenced many times: every
    # reference builds the entity's elements again.
    k = _count(size // 2, 4)
    decl = "<!ENTITY e '%s'>" % ("<a/>" * k)
    _write(path, "<!DOCTYPE r [%s]><r>%s</r>" % (decl, "&e;" * _count(size // 2, 3)))


def _value_map_names(size, path):
    _write(path, "".join("k%07d\n" % i for i in range(_count(size, 9))))


def _xml_attlist_many_tags(size, path):
    # Many declarations without a default, and many tags of that element
    # that write the last one declared.
    n = _count(size // 2, 20)
    decls = "<!ATTLIST e " + " ".join("d%d CDATA #IMPLIED" % i for i in range(n)) + ">"
    body = ("<e d%d='v'/>" % (n - 1)) * _count(size // 2, 16)
    _write(path, "<!DOCTYPE r [%s]><r>%s</r>" % (decls, body))


def _xml_attlists_many_elements(size, path):
    n = _count(size // 2, 30)
    decls = "".join("<!ATTLIST e%d a CDATA 'v'>" % i for i in range(n))
    body = "".join("<e%d/>" % i for i in range(n - 1, -1, -1))
    _write(path, "<!DOCTYPE r [%s]><r>%s</r>" % (decls, body))


def _xml_content_model_deep(size, path):
    n = _count(size, 2)
    _write(path, "<!DOCTYPE r [<!ELEMENT r %s#PCDATA%s>]><r/>" % ("(" * n, ")" * n))


def _xml_content_model_wide(size, path):
    n = _count(size, 8)
    _write(path, "<!DOCTYPE r [<!ELEMENT r (%s)>]><r/>" % "|".join("e%d" % i for i in range(n)))


def _xml_text_references(size, path):
    _write(path, _repeat("<r>", "&#65;&amp;", "</r>", size))


def _xml_attribute_references(size, path):
    _write(path, _repeat("<r a='", "&#65;&lt;", "'/>", size))


def _xml_comment_dashes(size, path):
    _write(path, _repeat("<r><!--", "-a", "--></r>", size))


def _xml_cdata_brackets(size, path):
    _write(path, _repeat("<r><![CDATA[", "]]]", "]]></r>", size))


def _xml_pi_questions(size, path):
    _write(path, _repeat("<r><?p ", "??", "?></r>", size))


def _xml_long_name(size, path):
    name = "n" * max(1, size // 2 - 4)
    _write(path, "<%s/>" % name)


def _xml_many_siblings(size, path):
    _write(path, _repeat("<r>", "<e a='1'>t</e>", "</r>", size))


def _xml_duplicate_attributes(size, path):
    n = _count(size, 6)
    _write(path, "<r " + " ".join("a='v'" for _ in range(n)) + "/>")


def _xml_unclosed_markup(size, path):
    # Text full of "<" and "&" that open nothing: errors carried on.
    _write(path, _repeat("<r>", "<&", "</r>", size))


def _xml_utf16_text(size, path):
    data = _repeat("<r>", "t\u00e9xt ", "</r>", size // 2)
    _write(path, b"\xff\xfe" + data.encode("utf-16-le"))


# ---- number formats, values, URIs ------------------------------------------

def _numfmt_literals(size, path):
    _write(path, _repeat("0", "\"a\"\\b", "", size))


def _numfmt_sections(size, path):
    _write(path, _repeat("[>1]0;[<-1]0;", "0", "", size))


def _numfmt_placeholders(size, path):
    _write(path, _repeat("", "#,0", ".00", size))


def _numfmt_brackets(size, path):
    _write(path, _repeat("", "[Red]", "0", size))


def _value_text(size, path):
    _write(path, _repeat("", "'a", "", size))


def _tokens_nested(size, path):
    n = _count(size, 2)
    _write(path, "f" + "(" * n + ")" * n)


def _tokens_quotes(size, path):
    _write(path, _repeat("", "\"'", "", size))


def _separated_quotes(size, path):
    _write(path, _repeat("", "'a' ", "", size))


def _fragment_falling(size, path):
    # The same keys twice, the second time in falling order, so that each
    # is found, and new keys that fall.
    n = _count(size // 2, 12)
    up = "&".join("k%07d=v" % i for i in range(n))
    _write(path, "x#" + up + "&" + "&".join("k%07d=w" % i for i in range(n - 1, -1, -1)))


def _pdf_open_many(size, path):
    _write(path, _repeat("a.pdf#", "page=2&zoom=50,1,2&", "", size))


def _color_channels(size, path):
    _write(path, _repeat("rgb(", "1,", "2,3)", size))


def _uri_spaces(size, path):
    _write(path, _repeat("a", " \\", "b", size))


def _uri_dot_segments(size, path):
    _write(path, _repeat("", "./", "x", size))


def _uri_up_segments(size, path):
    _write(path, _repeat("", "../", "x", size))


def _uri_jar_nesting(size, path):
    _write(path, _repeat("", "jar:", "x", size))


def _uri_deep_folders(size, path):
    # A relative reference from a deep folder climbs every level.
    _write(path, _repeat("/", "d/", "f", size))


def _uri_escapes(size, path):
    _write(path, _repeat("/", "%C3%A9", "", size))


def _lang_long(size, path):
    _write(path, _repeat("en", "-abcdefgh", "", size))


def _numbering_long(size, path):
    _write(path, _repeat("", "1.a", "", size))


# ---- packages and compound files --------------------------------------------

def _zip_many_parts(size, path):
    # Many parts, each named in [Content_Types].xml, in falling order.
    n = _count(size, 220)
    types = ["<?xml version='1.0'?><Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>",
             "<Default Extension='xml' ContentType='application/xml'/>"]
    types += ["<Override PartName='/p/%07d.bin' ContentType='t/x'/>" % i for i in range(n, 0, -1)]
    types.append("</Types>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("[Content_Types].xml", "".join(types))
        z.writestr("_rels/.rels", "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='r1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                   "officeDocument' Target='p/0000001.bin'/></Relationships>")
        for i in range(1, n + 1):
            z.writestr("p/%07d.bin" % i, "")


def _zip_many_relationships(size, path):
    n = _count(size, 110)
    rels = ["<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"]
    rels += ["<Relationship Id='r%d' Type='t%d' Target='../a/../b/%d'/>" % (i, i, i) for i in range(n)]
    rels.append("</Relationships>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'/>")
        z.writestr("_rels/.rels", "".join(rels))


def _zip_part_relationships(size, path):
    # Parts whose relationships each inflate to 1 MiB (a comment before the
    # one relationship) from about a kilobyte.
    comment = "<!--" + "c" * (1 << 20) + "-->"
    rel = ("<Relationship Id='r1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "officeDocument' Target='d.xml'/>")
    rels = ("<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>%s%s"
            "</Relationships>") % (comment, rel)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for i in range(_count(size, 1200)):
            z.writestr("p%07d.xml" % i, "<p/>")
            z.writestr("_rels/p%07d.xml.rels" % i, rels)


def _gzip_members(size, path):
    # Many tiny members one after another.
    member = gzip.compress(b"x", 1)
    _write(path, member * _count(size, len(member)))


def _ole_file(path, dir_records, data=b""):
    """A compound file of 512-byte sectors: directory sectors first (chain
    0..d-1), then the data sectors, then the FAT sectors."""
    per = 4
    d = max(1, (len(dir_records) + per - 1) // per)
    dir_bytes = b"".join(dir_records).ljust(d * 512, b"\0")
    data_sectors = (len(data) + 511) // 512
    data_bytes = data.ljust(data_sectors * 512, b"\0")
    total = d + data_sectors
    # FAT sectors past the header's 109 are listed in DIFAT sectors of 127
    # entries each, placed after the FAT.
    fat_sectors = 1
    while True:
        difat_sectors = (max(0, fat_sectors - 109) + 126) // 127
        if total + fat_sectors + difat_sectors <= fat_sectors * 128:
            break
        fat_sectors += 1
    fat = []
    for i in range(d):
        fat.append(i + 1 if i + 1 < d else 0xFFFFFFFE)
    for i in range(data_sectors):
        s = d + i
        fat.append(s + 1 if i + 1 < data_sectors else 0xFFFFFFFE)
    fat += [0xFFFFFFFD] * fat_sectors + [0xFFFFFFFC] * difat_sectors
    fat += [0xFFFFFFFF] * (fat_sectors * 128 - len(fat))
    fat_bytes = struct.pack("<%dI" % len(fat), *fat)
    listed = [total + i for i in range(fat_sectors)]
    difat = listed[:109] + [0xFFFFFFFF] * (109 - min(109, fat_sectors))
    difat_bytes = b""
    for k in range(difat_sectors):
        part = listed[109 + 127 * k:109 + 127 * (k + 1)]
        part += [0xFFFFFFFF] * (127 - len(part))
        nxt = total + fat_sectors + k + 1 if k + 1 < difat_sectors else 0xFFFFFFFE
        difat_bytes += struct.pack("<128I", *(part + [nxt]))
    first_difat = total + fat_sectors if difat_sectors else 0xFFFFFFFE
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", b"\0" * 16, 0x3E, 3,
                         0xFFFE, 9, 6, b"\0" * 6, 0, fat_sectors, 0, 0, 4096, 0xFFFFFFFE, 0, first_difat,
                         difat_sectors)
    header += struct.pack("<109I", *difat)
    _write(path, header + dir_bytes + data_bytes + fat_bytes + difat_bytes)
    return d


def _dir_record(name, kind, left=0xFFFFFFFF, right=0xFFFFFFFF, child=0xFFFFFFFF, start=0, size=0):
    encoded = (name + "\0").encode("utf-16-le")
    return struct.pack("<64sHBBIII16sIQQIII", encoded.ljust(64, b"\0"), len(encoded), kind, 1, left, right, child,
                       b"\0" * 16, 0, 0, 0, start, size, 0)


def _ole_many_streams(size, path):
    # A root whose children are a right-leaning chain of empty streams.
    n = _count(size, 128) - 1
    recs = [_dir_record("Root Entry", 5, child=1, start=0xFFFFFFFE)]
    for i in range(1, n + 1):
        recs.append(_dir_record("S%07d" % i, 2, right=i + 1 if i < n else 0xFFFFFFFF, start=0xFFFFFFFE))
    _ole_file(path, recs)


def _ole_summary_sections(size, path, shared_dictionary=False, declared=None):
    # A summary stream whose sections all start at the same place, or one
    # section whose properties all name the same dictionary; its directory
    # entry gives its own size, or `declared`.
    n = _count(size, 28)
    if shared_dictionary:
        count = n // 2
        dict_entries = n // 2
        # property table: count pairs (id 0 -> dictionary at D, then a
        # pair that bounds it far away)
        table_at = 8
        D = table_at + 8 * count
        dictionary = struct.pack("<I", dict_entries) + b"".join(
            struct.pack("<II", 2 + i, 4) + b"abc\0" for i in range(dict_entries))
        end = D + len(dictionary) + 8
        pairs = []
        for i in range(count):
            pairs.append(struct.pack("<II", 0, D) if i % 2 == 0 else struct.pack("<II", 2 + i, end))
        section = struct.pack("<II", end + 8, count) + b"".join(pairs) + dictionary + struct.pack("<II", 3, 0) * 2
        body = struct.pack("<HHI16sI", 0xFFFE, 0, 0, b"\0" * 16, 1) + b"\1" * 16 + struct.pack("<I", 48)
        stream = body + section
    else:
        sections = n // 2
        props = n // 2
        head = struct.pack("<HHI16sI", 0xFFFE, 0, 0, b"\0" * 16, sections)
        at = len(head) + 20 * sections
        heads = b"".join(b"\2" * 16 + struct.pack("<I", at) for _ in range(sections))
        table = struct.pack("<II", 8 + 8 * props + 8, props) + b"".join(
            struct.pack("<II", 100 + i, 8 + 8 * props) for i in range(props)) + struct.pack("<II", 3, 7)
        stream = head + heads + table
    # At least the mini stream's cutoff, so that the stream has sectors of
    # its own.
    stream = stream.ljust(4096, b"\0")
    recs = [_dir_record("Root Entry", 5, child=1, start=0xFFFFFFFE),
            _dir_record("\x05SummaryInformation", 2, start=0, size=len(stream))]
    d = max(1, (len(recs) + 3) // 4)
    # the stream's data sectors follow the directory sectors
    recs[1] = _dir_record("\x05SummaryInformation", 2, start=d, size=declared or len(stream))
    _ole_file(path, recs, stream)


def _ole_summary_long_name(size, path):
    # One section whose properties name, turn about, a dictionary of one
    # entry with a name half the stream long, and a value far past it that
    # leaves the dictionary the whole section to lie in.
    length = size // 2
    count = max(2, (size - length) // 16 * 2)
    D = 8 + 8 * count
    dictionary = struct.pack("<III", 1, 2, length) + b"n" * length
    end = D + len(dictionary)
    pairs = b"".join(struct.pack("<II", 0, D) if i % 2 == 0 else struct.pack("<II", 2, end) for i in range(count))
    section = struct.pack("<II", end + 8, count) + pairs + dictionary + struct.pack("<II", 3, 0)
    body = struct.pack("<HHI16sI", 0xFFFE, 0, 0, b"\0" * 16, 1) + b"\1" * 16 + struct.pack("<I", 48)
    stream = (body + section).ljust(4096, b"\0")
    recs = [_dir_record("Root Entry", 5, child=1, start=0xFFFFFFFE),
            _dir_record("\x05SummaryInformation", 2, start=1, size=len(stream))]
    _ole_file(path, recs, stream)
def _zip_entity_tags(size, path):
    # A relationships part that inflates to 16 times the size: half of it
    # comments, half of it references to one entity of a thousand empty
    # tags, and the main document's relationship last.
    inflated = size * 16
    comment = "<!--" + "p" * 99993 + "-->"
    pad = comment * max(1, inflated // 2 // len(comment))
    refs = "&e;" * max(1, inflated // 2 // 3)
    rels = ("<!DOCTYPE Relationships [<!ENTITY e '%s'>]>"
            "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>%s%s"
            "<Relationship Id='r1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "officeDocument' Target='d.xml'/></Relationships>") % ("<a/>" * 1000, pad, refs)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'/>")
        z.writestr("_rels/.rels", rels)
        z.writestr("d.xml", "<d/>")


# ---- desktop file list -------------------------------------------------------

def _filelist(size, path):
    # One path a line: every file of a folder, then the same again.
    n = _count(size, 24)
    names = ["/d/drawing%07d.vsd" % i for i in range(n)]
    _write(path, "\n".join(names + names) + "\n")


def _ole_small_streams(size, path):
    # Half the file one long stream (a large FAT), the other half directory
    # entries of small streams that all read the long stream's first
    # sectors.
    long_bytes = size // 2
    n = max(1, _count(size // 2, 128) - 2)
    recs = [_dir_record("Root Entry", 5, child=1, start=0xFFFFFFFE)]
    d = max(1, (n + 2 + 3) // 4)
    recs.append(_dir_record("L", 2, right=2, start=d, size=long_bytes))
    for i in range(2, n + 2):
        recs.append(_dir_record("S%07d" % i, 2, right=i + 1 if i < n + 1 else 0xFFFFFFFF, start=d, size=4096))
    _ole_file(path, recs, b"x" * long_bytes)


def _xml_distinct_names(size, path):
    n = _count(size, 12)
    _write(path, "<r>" + "".join("<e%d/>" % i for i in range(n)) + "</r>")


def _msxml_driver(path):
    return [os.path.join(_build(), "bin", "msxml_growth_driver"), path]


def _filelist_driver(path):
    return [os.path.join(_build(), "bin", "shapeglean_filelist_driver"), path]


def cases():
    """(name, build_input(size_bytes, path), command(path) -> argv[, N]):
    a case with an N of its own starts there rather than at the run's size."""
    xml = _driver("xml-pull")
    dom = _driver("xml-dom")
    table = [
        ("xml-deep", _xml_deep, xml),
        ("xml-dom-deep", _xml_deep, dom),
        ("xml-attributes", _xml_attributes, xml),
        ("xml-dom-attributes", _xml_attributes, dom),
        ("xml-dom-attributes-by-index", _xml_attributes, _driver("xml-dom-indexed")),
        ("xml-attributes-prefixed", _xml_attributes_prefixed, xml),
        ("xml-namespaces-falling", _xml_namespaces_falling, xml),
        ("xml-namespaces-nested", _xml_namespaces_nested, xml),
        ("xml-namespace-lookups", _xml_namespace_lookups, xml),
        ("xml-entities-declared", _xml_entities_declared, xml),
        ("xml-entity-chain", _xml_entity_chain, xml),
        ("xml-entity-wide", _xml_entity_wide, xml),
        ("xml-parameter-entities", _xml_parameter_entities, xml),
        ("xml-attribute-defaults", _xml_attribute_defaults, xml),
        ("xml-attlist-many-tags", _xml_attlist_many_tags, xml),
        ("xml-attlists-many-elements", _xml_attlists_many_elements, xml),
        # Smaller sizes: before the defaults counted against the entity
        # budget, 8N meant 67 million attributes.
        ("xml-defaults-many-tags", _xml_defaults_many_tags, _driver("xml-count")),
        ("xml-content-model-deep", _xml_content_model_deep, xml),
        ("xml-content-model-wide", _xml_content_model_wide, xml),
        ("xml-text-references", _xml_text_references, xml),
        ("xml-attribute-references", _xml_attribute_references, xml),
        ("xml-comment-dashes", _xml_comment_dashes, xml),
        ("xml-cdata-brackets", _xml_cdata_brackets, xml),
        ("xml-pi-questions", _xml_pi_questions, xml),
        ("xml-long-name", _xml_long_name, xml),
        ("xml-many-siblings", _xml_many_siblings, xml),
        ("xml-dom-many-siblings", _xml_many_siblings, dom),
        ("xml-duplicate-attributes", _xml_duplicate_attributes, xml),
        ("xml-unclosed-markup", _xml_unclosed_markup, xml),
        ("xml-utf16-text", _xml_utf16_text, xml),
        ("numfmt-literals", _numfmt_literals, _driver("numfmt")),
        ("numfmt-sections", _numfmt_sections, _driver("numfmt")),
        ("numfmt-placeholders", _numfmt_placeholders, _driver("numfmt")),
        ("numfmt-brackets", _numfmt_brackets, _driver("numfmt")),
        ("value-text", _value_text, _driver("value")),
        ("tokens-nested", _tokens_nested, _driver("tokens")),
        ("tokens-quotes", _tokens_quotes, _driver("tokens")),
        ("separated-quotes", _separated_quotes, _driver("separated")),
        ("fragment-falling", _fragment_falling, _driver("fragment")),
        ("value-map-falling", _value_map_names, _driver("value-map-falling")),
        ("pdf-open-many", _pdf_open_many, _driver("pdf-open")),
        ("color-channels", _color_channels, _driver("color")),
        ("uri-spaces", _uri_spaces, _driver("uri")),
        ("uri-dot-segments", _uri_dot_segments, _driver("uri")),
        ("uri-up-segments", _uri_up_segments, _driver("uri")),
        ("uri-jar-nesting", _uri_jar_nesting, _driver("uri")),
        ("uri-deep-folders", _uri_deep_folders, _driver("uri")),
        ("uri-escapes", _uri_escapes, _driver("uri")),
        ("lang-long", _lang_long, _driver("lang")),
        ("numbering-long", _numbering_long, _driver("numbering")),
        ("zip-many-parts", _zip_many_parts, _driver("zip")),
        ("zip-many-relationships", _zip_many_relationships, _driver("zip")),
        ("gzip-members", _gzip_members, _driver("gzip")),
        ("zip-part-relationships", _zip_part_relationships, _driver("zip-relationships"), 64 * 1024),
        ("ole-many-streams", _ole_many_streams, _driver("ole")),
        ("ole-summary-shared-sections", _ole_summary_sections, _driver("ole")),
        ("ole-summary-shared-dictionary",
         lambda size, path: _ole_summary_sections(size, path, shared_dictionary=True), _driver("ole")),
        ("filelist-duplicates", _filelist, _filelist_driver),
        # The stream's entry declares 2 GiB over the sectors it has.
        ("ole-summary-shared-sections-declared",
         lambda size, path: _ole_summary_sections(size, path, declared=0x7FFFFF00), _driver("ole")),
        ("ole-summary-long-dictionary-name", _ole_summary_long_name, _driver("ole")),
        ("xml-dom-attributes-by-name", _xml_attributes, _driver("xml-dom-by-name")),
        ("xml-dom-attributes-removed-from-back", _xml_attributes_prefixed, _driver("xml-dom-remove-back")),
        ("value-map-removed-from-front", _value_map_names, _driver("value-map-remove-front")),
        # At the sizes of the files that showed it: tens of megabytes.
        ("ole-small-streams-large-fat", _ole_small_streams, _driver("ole"), 4 * 1024 * 1024),
        ("msxml-attributes", _xml_attributes, _msxml_driver),
        ("msxml-distinct-names", _xml_distinct_names, _msxml_driver),
        ("zip-entity-tags", _zip_entity_tags, _driver("zip"), 64 * 1024),
        ("xml-msxml-defaults-many-tags", _xml_defaults_many_tags, _driver("xml-msxml-count"), 2 * 1024),
        ("xml-dom-lists-by-index", _xml_many_siblings, _driver("xml-dom-lists-indexed"), 8 * 1024),
        ("xml-declarations-by-position", _xml_declarations_one_tag, _driver("xml-positions")),
        ("xml-save-declarations", _xml_declarations_one_tag, _driver("xml-save")),
        ("xml-defaults-by-name", _xml_defaults_by_name, _driver("xml-positions")),
        # Expanded (next() rather than nextToken()); from 32 KB, as the
        # expansion runs to the budget, which grows with the document.
        ("xml-undefined-in-laughs", _xml_undefined_in_laughs, _driver("xml-count"), 32 * 1024),
        # Loaded whole; from 16 KB, as the elements built run to the
        # allowance, which grows with the document.
        ("xml-dom-entity-tags", _xml_entity_tags, dom, 16 * 1024),
        ("xml-msxml-entity-tags", _xml_entity_tags, _msxml_driver, 16 * 1024),
    ]
    return table


def _time(argv, repeat):
    """The least processor time (user and system) of repeat runs: on a
    loaded machine it varies far less than the time on the clock."""
    best = None
    for _ in range(repeat):
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(proc.pid, 0)
        elapsed = usage.ru_utime + usage.ru_stime
        best = elapsed if best is None else min(best, elapsed)
    return best


def main(argv):
    global BUILD
    size = 256 * 1024
    repeat = 3
    names = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--build":
            BUILD = args.pop(0)
        elif a == "--size":
            size = int(args.pop(0))
        elif a == "--repeat":
            repeat = int(args.pop(0))
        else:
            names.append(a)
    with tempfile.TemporaryDirectory() as folder:
        for case in cases():
            name, build, command = case[:3]
            if names and name not in names:
                continue
            base = case[3] if len(case) > 3 else size
            times = []
            for k in (1, 2, 4, 8):
                path = os.path.join(folder, "%s-%d" % (name, k))
                build(base * k, path)
                times.append(_time(command(path), repeat))
                os.remove(path)
            exps = ["%.2f" % math.log2(max(b, 1e-4) / max(a, 1e-4)) for a, b in zip(times, times[1:])]
            print("%-32s %s  exponents %s" % (name, " ".join("%.3fs" % t for t in times), " ".join(exps)),
                  flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
