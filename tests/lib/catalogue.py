"""Damaged copies of a message catalogue (.mo) that msgfmt made, for the
tests of the programs that take catalogues from the card. msgfmt writes the
machine's byte order (little-endian here): magic, revision, N, offset of the
originals' table, offset of the translations' table, hash size, hash offset,
then a length and an offset per text in each table."""
import struct

HASH_SIZE = 20
ORIGINALS = 12


def _get(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def damaged(path, damage):
    """The catalogue at path with one damage:
    "hash size 2"       the hash size is 2 (the reader divides by it less 2);
    "original far"      the second original text lies far past the file's end;
    "original far, no hash"  the same, in a catalogue without a hash table."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if damage == "hash size 2":
        struct.pack_into("<I", data, HASH_SIZE, 2)
    elif damage in ("original far", "original far, no hash"):
        struct.pack_into("<I", data, _get(data, ORIGINALS) + 8 + 4, 0x7FFF0000)
        if damage.endswith("no hash"):
            struct.pack_into("<I", data, HASH_SIZE, 0)
    else:
        raise ValueError(damage)
    return bytes(data)


# The reason each damage is reported with.
REASONS = {
    "hash size 2": "hash table of size 2",
    "original far": "original text 1 lies outside the file",
    "original far, no hash": "original text 1 lies outside the file",
}
