"""CRC-16/KERMIT for the test tools, written from its definition: reflected
polynomial 0x1021, start 0, no final XOR, through a 256-entry table."""


def _table():
    table = []
    for i in range(256):
        crc = i
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
        table.append(crc)
    return table


_TABLE = _table()


def crc16(data, crc=0):
    for b in data:
        crc = (crc >> 8) ^ _TABLE[(crc ^ b) & 0xFF]
    return crc


assert crc16(b"123456789") == 0x2189
