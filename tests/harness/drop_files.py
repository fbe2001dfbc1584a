"""The drop files a board writes for the door before a call."""

import struct

EXITINFO_SIZE = 2363


class EXITINFO:
    """Offsets of the EXITINFO.BBS fields the door reads or writes back."""

    BAUD = 0  # word
    NAME = 241  # length byte, then up to 35 characters
    LOCATION = 277  # length byte, then up to 25 characters
    SECURITY = 691  # word
    MINUTES_USED = 721  # signed word
    MINUTES_LEFT = 1293  # word
    # The bytes of the two time fields: all a record the door writes back may
    # change.
    TIME_BYTES = (MINUTES_USED, MINUTES_USED + 1, MINUTES_LEFT, MINUTES_LEFT + 1)


def exitinfo(name=b"Ann Caller", location=b"Lakeside", baud=2400, security=100,
             used=5, left=30, size=EXITINFO_SIZE, filler=None):
    """An EXITINFO.BBS record of `size` bytes; every byte the door does not
    use is a recognisable pattern so a test can see it come back unchanged.
    A field that does not fit a short record is left out."""
    record = bytearray(filler if filler is not None
                       else bytes((i * 7 + 3) % 256 for i in range(size)))
    record = record[:size] + bytes(max(0, size - len(record)))

    def put(offset, data):
        if offset + len(data) <= size:
            record[offset:offset + len(data)] = data

    put(EXITINFO.BAUD, struct.pack("<H", baud))
    put(EXITINFO.NAME, bytes([len(name)]) + name)
    put(EXITINFO.LOCATION, bytes([len(location)]) + location)
    put(EXITINFO.SECURITY, struct.pack("<H", security))
    put(EXITINFO.MINUTES_USED, struct.pack("<h", used))
    put(EXITINFO.MINUTES_LEFT, struct.pack("<H", left))
    return bytes(record)


def minutes(record):
    """(minutes used, minutes left) of an EXITINFO.BBS record."""
    used = int.from_bytes(record[EXITINFO.MINUTES_USED:EXITINFO.MINUTES_USED + 2], "little",
                          signed=True)
    left = int.from_bytes(record[EXITINFO.MINUTES_LEFT:EXITINFO.MINUTES_LEFT + 2], "little")
    return used, left


def dorinfo1(*lines):
    """A DORINFO1.DEF of the given lines (CR LF after each); by default the
    four the door's tests use."""
    lines = lines or (b"BOARD", b"SYSOP", b"NAME", b"COM1")
    return b"".join(line + b"\r\n" for line in lines)


def door32_sys(comm_type=2, handle=-1, baud=38400, name=b"Ann Caller", alias=b"annie",
               security=100, left=30, node=1, end=b"\n"):
    """A DOOR32.SYS (revision 1, 11 lines) as a board on Linux writes it, with
    `handle` the descriptor it hands the door over (bytes: the line as is)."""
    handle = handle if isinstance(handle, bytes) else b"%d" % handle
    lines = [b"%d" % comm_type, handle, b"%d" % baud, b"Test Board 1.0", b"7", name,
             alias, b"%d" % security, b"%d" % left, b"1", b"%d" % node]
    return b"".join(line + end for line in lines)


def door_sys(port=b"COM1:", baud=38400, node=1, name=b"Ann Caller", location=b"Lakeside",
             security=100, left=30, count=52, end=b"\r\n"):
    """A DOOR.SYS of `count` lines (52, or the older 31); the lines the door
    does not read carry what boards write there."""
    lines = [b"0"] * count
    lines[0], lines[1], lines[3] = port, b"%d" % baud, b"%d" % node
    lines[9], lines[10] = name, location
    lines[14], lines[18] = b"%d" % security, b"%d" % left
    lines[19] = b"GR"
    return b"".join(line + end for line in lines)
