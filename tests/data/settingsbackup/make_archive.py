"""Writes one settings archive (.qvxs) of the given kind, good or damaged, with Python's zipfile.

usage: make_archive.py KIND OUT [LINK_TARGET]
Every kind holds "Info.cfg" (unless named otherwise) and a "Config/Main.cfg" that differs from
the test's own, so that a restore that goes ahead changes files before it meets the bad entry.
"""
import struct
import sys
import zipfile

INFO = "[General]\nProgramVersion=0.0.0.1\n"
MAIN = "[LogCache]\nLogCacheDir=/from/archive\n[Restored]\nYes=1\n"
BIG = 20 * 1024 * 1024


def regular(name, method=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
    info.compress_type = method
    return info


def write(out, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in entries:
            archive.writestr(regular(name, method) if isinstance(name, str) else name, data)


def patch_size(out, name, size):
    """Declares size as the uncompressed size of name in its local and central headers."""
    data = bytearray(open(out, "rb").read())
    encoded = name.encode()
    at = 0
    while True:
        at = data.find(b"PK\x03\x04", at)
        if at < 0:
            break
        length = struct.unpack_from("<H", data, at + 26)[0]
        if data[at + 30:at + 30 + length] == encoded:
            struct.pack_into("<I", data, at + 22, size)
        at += 4
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        if at < 0:
            break
        length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + length] == encoded:
            struct.pack_into("<I", data, at + 24, size)
        at += 4
    open(out, "wb").write(bytes(data))


def main():
    kind, out = sys.argv[1], sys.argv[2]
    head = [("Info.cfg", INFO), ("Config/Main.cfg", MAIN)]
    if kind == "good":
        write(out, head + [("Profiles/a.pfl", "a"), ("Profiles\\b.pfl", "b")])
    elif kind == "dotdot":
        write(out, head + [("Profiles/../../evil.pfl", "evil")])
    elif kind == "absolute":
        write(out, head + [("/abs/evil.pfl", "evil")])
    elif kind == "backslash":
        write(out, head + [("Config\\..\\..\\evil.cfg", "evil")])
    elif kind == "link":
        link = regular("Profiles/link.pfl")
        link.create_system = 3
        link.external_attr = (0o120777 << 16)
        write(out, head + [(link, sys.argv[3])])
    elif kind == "folder":
        write(out, head + [("Profiles/dir.pfl/", "")])
    elif kind == "oversize":
        write(out, head + [("Profiles/big.pfl", "\0" * BIG)])
    elif kind == "understated":
        write(out, head + [("Profiles/big.pfl", "\0" * BIG)])
        patch_size(out, "Profiles/big.pfl", 100)
    elif kind == "flipped":
        write(out, head + [("Profiles/a.pfl", "a" * 64), ("Profiles/z.pfl", "z" * 64)],
              zipfile.ZIP_STORED)
        data = bytearray(open(out, "rb").read())
        at = data.rfind(b"z" * 64)
        data[at + 10] ^= 0x01
        open(out, "wb").write(bytes(data))
    elif kind == "truncated":
        write(out, head + [("Profiles/a.pfl", "a" * 5000)])
        data = open(out, "rb").read()
        open(out, "wb").write(data[:len(data) // 2])
    elif kind == "empty":
        open(out, "wb").close()
    elif kind == "notzip":
        open(out, "w").write("[General]\nProgramVersion=0.0.0.1\n")
    elif kind == "noinfo":
        write(out, [("Config/Main.cfg", MAIN)])
    elif kind == "biginfo":
        write(out, [("Info.cfg", INFO + ";" * 16384 + "\n"), ("Config/Main.cfg", MAIN)])
    elif kind == "duplicate":
        with zipfile.ZipFile(out, "w") as archive:
            archive.writestr("Info.cfg", INFO)
            archive.writestr("Config/Main.cfg", MAIN)
            archive.writestr("Config\\Main.cfg", MAIN)
    elif kind == "nul":
        write(out, head + [("Profiles/a#b.pfl", "a")])
        data = open(out, "rb").read().replace(b"Profiles/a#b.pfl", b"Profiles/a\0b.pfl")
        open(out, "wb").write(data)
    elif kind == "control":
        write(out, head + [("Profiles/a\x01.pfl", "a")])
    else:
        raise SystemExit("unknown kind " + kind)


if __name__ == "__main__":
    main()
