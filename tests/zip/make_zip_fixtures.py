#!/usr/bin/python3
"""Writes the archives that update_tests read into the folder given as the only argument.

Each archive comes from one maker in MAKERS: a function that writes the file at the path it gets.
A new archive is a new function and a new line in that table. The archives are the same on every
run: times, attributes and pseudo-random bytes are fixed.
"""

import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

FIXED_TIME = (2024, 1, 2, 3, 4, 6)


def big_text():
    """Several MiB of text that deflates to a good part of its size; the tests make the same."""
    return "".join(f"line {i}: {(i * 2654435761) % 2**32:08x}\n" for i in range(200_000)).encode()


FOX = b"The quick brown fox jumps over the lazy dog.\n" * 100


def info(name, system=3, external_attr=0o100644 << 16, method=zipfile.ZIP_STORED):
    zi = zipfile.ZipInfo(name, FIXED_TIME)
    zi.create_system = system
    zi.external_attr = external_attr
    zi.compress_type = method
    return zi


def write_entries(path, entries, comment=b""):
    """entries: (ZipInfo, bytes) pairs, written in that order."""
    with zipfile.ZipFile(path, "w") as z:
        z.comment = comment
        for zi, data in entries:
            z.writestr(zi, data)


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def central_header_offset(path, index):
    """Offset of the index-th central directory header."""
    data = open(path, "rb").read()
    at = -1
    for _ in range(index + 1):
        at = data.index(b"PK\x01\x02", at + 1)
    return at


def run_zip(args, cwd, stdin=None):
    zip_program = shutil.which("zip")
    if zip_program is None:
        sys.exit("make_zip_fixtures: Info-ZIP zip is missing")
    subprocess.run([zip_program, "-q", *args], cwd=cwd, input=stdin, check=True)


def write_tree(root, files):
    """Writes files (relative path: bytes) under root with a fixed time."""
    for relative, data in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    stamp = 1704164646
    for folder, subfolders, names in os.walk(root):
        for name in names + subfolders:
            os.utime(os.path.join(folder, name), (stamp, stamp))


def make_basic(path):
    write_entries(path, [
        (info("empty-stored.txt"), b""),
        (info("empty-deflated.txt", method=zipfile.ZIP_DEFLATED), b""),
        (info("hello.txt"), b"Hello, world!\n"),
        (info("fox.txt", method=zipfile.ZIP_DEFLATED), FOX),
        (info("data/", external_attr=(0o40755 << 16) | 0x10), b""),
        (info("data/big.txt", method=zipfile.ZIP_DEFLATED), big_text()),
        (info("data/big-stored.txt"), big_text()[:300_000]),
    ])


INFOZIP_TREE = {
    "tree/a.txt": b"alpha\n" * 50,
    "tree/sub/b.txt": b"bravo\n",
    "tree/empty.txt": b"",
}


def make_infozip(path):
    """Info-ZIP's own layout, extra fields and a streamed entry ("-") with a data descriptor."""
    with tempfile.TemporaryDirectory() as work:
        write_tree(work, INFOZIP_TREE)
        run_zip([path, "tree/", "tree/a.txt", "tree/sub/", "tree/sub/b.txt", "tree/empty.txt"], work)
        run_zip(["-fd", path, "-"], work, stdin=b"streamed\n")


def make_zip64_infozip(path):
    """Info-ZIP's forced ZIP64: ZIP64 end records and extra fields holding the sizes."""
    with tempfile.TemporaryDirectory() as work:
        write_tree(work, INFOZIP_TREE)
        run_zip(["-fz", path, "tree/a.txt", "tree/sub/b.txt", "tree/empty.txt"], work)


def zip64_values(entry, size, compressed, offset):
    """The ZIP64 extra field's values, for the fields an entry forces, in their fixed order."""
    values = [v for field, v in (("size", size), ("compressed", compressed), ("offset", offset))
              if field in entry["zip64"]]
    return struct.pack("<HH", 0x0001, 8 * len(values)) + b"".join(struct.pack("<Q", v) for v in values)


def make_zip64_by_hand(path):
    """ZIP64 records written field by field: each entry forces another set of its fields into the
    ZIP64 extra field, one behind an extra field of another kind."""
    entries = [
        {"name": b"all-three.txt", "data": FOX, "deflate": True, "zip64": {"size", "compressed", "offset"}},
        {"name": b"offset-only.txt", "data": b"offset only\n", "deflate": False, "zip64": {"offset"}},
        {"name": b"compressed-only.txt", "data": b"compressed " * 40, "deflate": True, "zip64": {"compressed"}},
        {"name": b"size-and-offset.txt", "data": b"size and offset\n" * 3, "deflate": True,
         "zip64": {"size", "offset"}, "other_extra": struct.pack("<HHB", 0x5455, 1, 0)},
    ]
    out = bytearray()
    central = bytearray()
    for e in entries:
        data = e["data"]
        stored = data
        if e["deflate"]:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored = packer.compress(data) + packer.flush()
        method = 8 if e["deflate"] else 0
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x2821, crc, len(stored), len(data),
                           len(e["name"]), 0) + e["name"] + stored

        def field(name, value):
            return 0xFFFFFFFF if name in e["zip64"] else value

        extra = e.get("other_extra", b"") + zip64_values(e, len(data), len(stored), offset)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 45, 45, 0, method, 0, 0x2821, crc,
                               field("compressed", len(stored)), field("size", len(data)), len(e["name"]),
                               len(extra), 0, 0, 0, 0o100644 << 16, field("offset", offset))
        central += e["name"] + extra
    directory_offset = len(out)
    out += central
    zip64_end_offset = len(out)
    out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries), len(central),
                       directory_offset)
    out += struct.pack("<IIQI", 0x07064B50, 0, zip64_end_offset, 1)
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(path, "wb") as f:
        f.write(out)


def make_comment_short(path):
    write_entries(path, [(info("hello.txt"), b"Hello, world!\n")], comment=b"release 1.2.3")


def make_comment_longest(path):
    """The longest comment, holding an end record's signature with zero fields in its middle."""
    fake_end = b"PK\x05\x06" + bytes(18)
    filler = bytes(random.Random(7).randrange(256) & 0x7F for _ in range(65535 - len(fake_end)))
    comment = filler[:30000] + fake_end + filler[30000:]
    write_entries(path, [(info("hello.txt"), b"Hello, world!\n")], comment=comment)


def make_file_before_folder(path):
    write_entries(path, [(info("dir/file.txt"), b"inside\n"), (info("dir/", 3, 0o40755 << 16), b"")])


# name, system that made it, external attributes: whether each is a folder is the tests' business.
ATTRIBUTE_ENTRIES = [
    ("dos-folder", 0, 0x10),
    ("ntfs-folder", 11, 0x10),
    ("vfat-folder", 14, 0x10),
    ("unix-folder", 3, 0o40755 << 16),
    ("macos-folder", 19, 0o40755 << 16),
    ("unix-file-with-dos-bit", 3, (0o100644 << 16) | 0x10),
    ("macos-file-with-dos-bit", 19, (0o100644 << 16) | 0x10),
    ("dos-file-with-unix-folder-mode", 0, 0o40755 << 16),
    ("hpfs-folder-bit", 6, 0x10),
    ("back\\slash\\", 0, 0x20),
    ("slash-with-file-mode/", 3, 0o100644 << 16),
]


def make_folder_attributes(path):
    write_entries(path, [(info(name, system, attrs), b"") for name, system, attrs in ATTRIBUTE_ENTRIES])


def make_symlink(path):
    write_entries(path, [
        (info("target/file.txt"), b"target\n"),
        (info("link", 3, 0o120777 << 16), b"target/file.txt"),
    ])


def make_unsupported_methods(path):
    write_entries(path, [
        (info("bzip2.txt", method=zipfile.ZIP_BZIP2), FOX),
        (info("lzma.txt", method=zipfile.ZIP_LZMA), FOX),
        (info("stored.txt"), b"stored\n"),
    ])


def make_encrypted(path):
    with tempfile.TemporaryDirectory() as work:
        write_tree(work, {"secret.txt": b"secret\n"})
        run_zip(["-P", "password", path, "secret.txt"], work)


def make_bad_crc(path):
    write_entries(path, [(info("hello.txt"), b"Hello, world!\n")])
    at = central_header_offset(path, 0) + 16
    patch(path, at, struct.pack("<I", zlib.crc32(b"Hello, world!\n") ^ 1))


def make_bad_stored_data(path):
    write_entries(path, [(info("hello.txt"), b"Hello, world!\n")])
    patch(path, 30 + len("hello.txt"), b"J")


def make_bad_deflated_data(path):
    write_entries(path, [(info("fox.txt", method=zipfile.ZIP_DEFLATED), FOX + big_text()[:20000])])
    patch(path, 30 + len("fox.txt") + 40, b"\xff\x00")


def make_bad_size(path):
    write_entries(path, [(info("fox.txt", method=zipfile.ZIP_DEFLATED), FOX)])
    patch(path, central_header_offset(path, 0) + 24, struct.pack("<I", len(FOX) + 1))


def make_bad_local_signature(path):
    write_entries(path, [(info("hello.txt"), b"Hello, world!\n")])
    patch(path, 0, b"PK\x09\x09")


def make_empty_archive(path):
    write_entries(path, [])


def make_not_zip_text(path):
    with open(path, "wb") as f:
        f.write(b"This is not an archive.\n" * 10)


def make_not_zip_empty(path):
    open(path, "wb").close()


def make_not_zip_random(path):
    with open(path, "wb") as f:
        f.write(bytes(random.Random(1).randrange(256) for _ in range(1000)))


# Names that try to leave the extraction folder, or that are odd enough to test where they land.
# Each archive holds before.txt, the named entry (content "evil") and after.txt, in that order.
# A NUL cannot pass through zipfile, which cuts names there, so it is written as "@" and patched.
HOSTILE_NAMES = [
    "../evil.txt",
    "a/../../evil.txt",
    "/abs/x.txt",
    "a/../b.txt",
    "..\\evil",
    "C:\\evil",
    "C:evil",
    "\\\\server\\share\\x",
    "dir\\file\\",
    "",
    "a@b.txt",
]


def make_hostile(name):
    def make(path):
        write_entries(path, [(info("before.txt"), b"before"), (info(name), b"evil"), (info("after.txt"), b"after")])
        if "@" in name:
            data = open(path, "rb").read().replace(name.encode(), name.replace("@", "\0").encode())
            open(path, "wb").write(data)
    return make


def make_package(version, with_server=True, behaviour=None, extra=(), blob=0):
    """An agent version; behaviour is what the fake agent that runs it does (fake-agent.txt);
    extra names further files, written last; blob is the length of a stored file of random bytes
    (assets/blob.bin) written before them, for an archive of about that length."""
    def make(path):
        entries = [(info("package.json", method=zipfile.ZIP_DEFLATED), ('{"name": "agent", "version": "%s"}' % version).encode())]
        if with_server:
            entries += [(info("src/", external_attr=0o40755 << 16), b""),
                        (info("src/server.js", method=zipfile.ZIP_DEFLATED), b"// the agent\n")]
        if behaviour is not None:
            entries += [(info("fake-agent.txt", method=zipfile.ZIP_DEFLATED), behaviour.encode())]
        if blob:
            entries += [(info("assets/blob.bin"), random.Random(11).randbytes(blob))]
        entries += [(info(name), b"// extra\n") for name in extra]
        write_entries(path, entries)
    return make


def make_delta_package(version, server, changed_all=False):
    """An agent version of a few hundred KB whose files an update may share with another: each
    file the same for every version unless changed_all, which changes every file's size too; and
    an empty folder, which an update must make as an extraction does."""
    def make(path):
        more = 1 if changed_all else 0
        folder = 0o40755 << 16
        entries = [
            (info("package.json", method=zipfile.ZIP_DEFLATED), ('{"name": "agent", "version": "%s"}' % version).encode()),
            (info("src/", external_attr=folder), b""),
            (info("src/server.js", method=zipfile.ZIP_DEFLATED), server.encode()),
            (info("src/lib.js", method=zipfile.ZIP_DEFLATED), FOX * (1 + more)),
            (info("node_modules/", external_attr=folder), b""),
            (info("node_modules/dep/data.bin"), random.Random(7 + more).randbytes(300_000 + more)),
            (info("node_modules/dep/index.js", method=zipfile.ZIP_DEFLATED), big_text()[:400_000 + more]),
            (info("assets/empty.txt"), b"x" * more),
            (info("assets/logo.bin"), random.Random(9 + more).randbytes(100_000 + more)),
            (info("data/cache/", external_attr=folder), b""),
        ]
        write_entries(path, entries)
    return make


def write_index(path):
    """The archive's index as the publisher's tool writes it, beside the archive; written here
    with Python's own reading of the archive, so that the two are checked against each other."""
    data = open(path, "rb").read()
    entries = []
    with zipfile.ZipFile(path) as z:
        for zi in z.infolist():
            content = b"" if zi.is_dir() else z.read(zi)
            entries.append({"Path": zi.filename, "Size": zi.file_size,
                            "Sha256": "" if zi.is_dir() else hashlib.sha256(content).hexdigest(),
                            "Offset": zi.header_offset, "CompressedSize": zi.compress_size,
                            "Method": zi.compress_type, "Crc32": zi.CRC})
    index = {"Archive": {"Size": len(data), "Sha256": hashlib.sha256(data).hexdigest()}, "Entries": entries}
    with open(path + ".index.json", "w") as f:
        json.dump(index, f)


def make_truncated(path):
    make_basic(path)
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)


MAKERS = {
    "basic.zip": make_basic,
    "infozip.zip": make_infozip,
    "zip64-infozip.zip": make_zip64_infozip,
    "zip64-by-hand.zip": make_zip64_by_hand,
    "comment-short.zip": make_comment_short,
    "comment-longest.zip": make_comment_longest,
    "file-before-folder.zip": make_file_before_folder,
    "folder-attributes.zip": make_folder_attributes,
    "symlink.zip": make_symlink,
    "unsupported-methods.zip": make_unsupported_methods,
    "encrypted.zip": make_encrypted,
    "bad-crc.zip": make_bad_crc,
    "bad-stored-data.zip": make_bad_stored_data,
    "bad-deflated-data.zip": make_bad_deflated_data,
    "bad-size.zip": make_bad_size,
    "bad-local-signature.zip": make_bad_local_signature,
    "empty-archive.zip": make_empty_archive,
    "not-zip-text.zip": make_not_zip_text,
    "not-zip-empty.zip": make_not_zip_empty,
    "not-zip-random.zip": make_not_zip_random,
    "truncated.zip": make_truncated,
    "package-1.4.2.zip": make_package("1.4.2"),
    "package-1.4.2-large.zip": make_package("1.4.2", blob=2 << 20),
    "package-1.4.1.zip": make_package("1.4.1"),
    "package-1.0.1.zip": make_package("1.0.1"),
    "package-1.0.1-talking.zip": make_package("1.0.1", behaviour="stdout=1.0.1 is up\\n\n"),
    "package-1.0.1-ready.zip": make_package("1.0.1", behaviour="health=200\n"),
    "package-1.0.1-exits.zip": make_package("1.0.1", behaviour="exit=1\n"),
    "package-1.0.2-ready.zip": make_package("1.0.2", behaviour="health=200\n"),
    "package-without-server.zip": make_package("1.4.2", with_server=False),
    "package-with-device-name.zip": make_package("1.4.2", extra=["lib/Aux.js"]),
    "package-with-case-clash.zip": make_package("1.4.2", extra=["SRC/Server.js"]),
    **{f"hostile-{i}.zip": make_hostile(name) for i, name in enumerate(HOSTILE_NAMES)},
    "delta-1.4.1.zip": make_delta_package("1.4.1", "// the agent 1.4.1\n"),
    "delta-1.4.2.zip": make_delta_package("1.4.2", "// the agent 1.4.2, a little faster\n"),
    "delta-all-1.4.2.zip": make_delta_package("1.4.2", "// the agent 1.4.2, all new\n", changed_all=True),
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_zip_fixtures.py FOLDER")
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    for name, make in MAKERS.items():
        path = os.path.join(folder, name)
        if os.path.exists(path):
            os.remove(path)
        make(path)
        if name.startswith("delta-"):
            write_index(path)


if __name__ == "__main__":
    main()
