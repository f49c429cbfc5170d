#!/usr/bin/env python3
"""Writes a payload tree of realistic shape for the extraction benchmark.

About 150 MB in a few thousand files under nested folders, with the mix an application ships:
program files with repeating structure, text and markup, already-compressed media and a few
very redundant data files. The content is derived from a fixed seed, so every run packs the same
archive (about 40 MB as LZMA2 solid).

    bench-payload-tree.py OUT_DIR [--scale 1.0]
"""
import argparse
import os
import random

WORDS = None


def vocabulary(rng):
    letters = "etaoinshrdlucmfwypvbgkjqxz"
    weights = [12, 9, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1]
    words = set()
    while len(words) < 4000:
        words.add("".join(rng.choices(letters, weights, k=rng.randint(2, 11))))
    return sorted(words)


def text_bytes(rng, size):
    """Markup-like text: words drawn from a skewed vocabulary, short lines, a few tags."""
    parts, total = [], 0
    while total < size:
        line = " ".join(rng.choices(WORDS[:400] if rng.random() < 0.8 else WORDS, k=rng.randint(4, 14)))
        if rng.random() < 0.2:
            line = f'<item key="{rng.choice(WORDS)}" value="{rng.randint(0, 99999)}">{line}</item>'
        parts.append(line)
        total += len(line) + 2
    return ("\r\n".join(parts)).encode()[:size]


def program_bytes(rng, size):
    """Code-like binary: instruction-sized fragments from a small alphabet, relocation-like words,
    zero padding between sections; compresses about 2.5:1 like real executables."""
    fragments = [rng.randbytes(rng.randint(2, 7)) for _ in range(4096)]
    out = bytearray()
    while len(out) < size:
        roll = rng.random()
        if roll < 0.70:
            out += rng.choice(fragments)
        elif roll < 0.85:
            out += rng.randbytes(rng.randint(1, 6))
        elif roll < 0.99:
            out += (0x401000 + rng.randrange(1 << 20)).to_bytes(4, "little")
        else:
            out += bytes(rng.randint(16, 512))
    return bytes(out[:size])


def media_bytes(rng, size):
    return rng.randbytes(size)  # already compressed: images, audio, nested archives


def table_bytes(rng, size):
    row = rng.randbytes(64) + bytes(192)
    return (row * (size // len(row) + 1))[:size]


KINDS = [  # (extension, generator, share of the file count, size range in KiB)
    ("dll", program_bytes, 0.10, (16, 512)),
    ("exe", program_bytes, 0.01, (64, 1536)),
    ("xml", text_bytes, 0.32, (1, 96)),
    ("txt", text_bytes, 0.146, (1, 1024)),
    ("png", media_bytes, 0.30, (1, 32)),
    ("ogg", media_bytes, 0.003, (256, 1024)),
    ("dat", table_bytes, 0.10, (4, 1000)),
]


def main():
    global WORDS
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=3000)
    args = ap.parse_args()
    rng = random.Random(20240517)
    WORDS = vocabulary(rng)
    folders = [""]
    for _ in range(120):
        parent = rng.choice(folders)
        folders.append(os.path.join(parent, rng.choice(WORDS[:300]) + str(rng.randint(0, 9))))
    total = 0
    for i in range(args.files):
        ext, make, _, (lo, hi) = rng.choices(KINDS, [k[2] for k in KINDS])[0]
        kib = int(lo * (hi / lo) ** (rng.random() ** 1.6))  # many small files, a few large ones
        folder = os.path.join(args.out, rng.choice(folders))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"{rng.choice(WORDS)}_{i}.{ext}"), "wb") as f:
            data = make(rng, kib * 1024 - rng.randrange(1024))
            f.write(data)
            total += len(data)
    print(f"{args.files} files, {total / 1e6:.1f} MB in {args.out}")


if __name__ == "__main__":
    main()
