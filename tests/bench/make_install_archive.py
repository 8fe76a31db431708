#!/usr/bin/python3
"""Writes a benchmark's agent archive: a package of a few thousand files, of the given size in MiB
(150 by default), half stored random bytes and half deflated text. Its fake-agent.txt makes the
tests' stand-in agent announce itself with one line when it starts. Two archives of different
versions share every file but package.json and the agent's own code in src/; the variant "code"
changes that code, "all" changes every file but keeps their sizes.

  make_install_archive.py OUT [VERSION [MIB [VARIANT]]]"""
import json
import random
import sys
import zipfile
import zlib

FILES = 3000


def text_pool(rng, size):
    words = [b"printer", b"queue", b"job", b"spool", b"page", b"toner", b"tray", b"duplex", b"agent", b"label"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" " + str(rng.randrange(100000)).encode() + b"\n"
    return bytes(out[:size])


def main(path, version, mib, variant):
    rng = random.Random(8091 if variant == "all" else 8090)
    code = random.Random(1 if variant == "" else 2)
    per_file = mib * 1024 * 1024 // FILES
    pool = text_pool(rng, 4 * 1024 * 1024)
    ratio = len(pool) / len(zlib.compress(pool, 6))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("package.json", json.dumps({"name": "agent", "version": version}))
        z.writestr("src/server.js", "// agent %d\n" % code.randrange(1000))
        for k in range(5):
            start = code.randrange(len(pool) - 20000)
            z.writestr(f"src/part{k}.js", pool[start:start + 20000 + code.randrange(100)], compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("fake-agent.txt", "stdout=agent ready\\n\nhealth=200\n")
        for i in range(FILES):
            folder = f"node_modules/m{i % 97}/lib"
            if i % 2 == 0:
                data = rng.randbytes(per_file)
                z.writestr(zipfile.ZipInfo(f"{folder}/blob{i}.bin"), data, compress_type=zipfile.ZIP_STORED)
            else:
                # Text is made larger by its compression ratio, so that it fills its share of the archive.
                size = int(per_file * ratio)
                start = rng.randrange(len(pool) - size)
                data = pool[start:start + size]
                z.writestr(f"{folder}/text{i}.js", data, compress_type=zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "1.0.1", int(sys.argv[3]) if len(sys.argv) > 3 else 150,
         sys.argv[4] if len(sys.argv) > 4 else "")
