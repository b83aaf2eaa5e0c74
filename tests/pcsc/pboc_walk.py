#!/usr/bin/python3
"""A PBOC card walk through pcscd with pyscard, compared with a card profile.

    pboc_walk.py PROFILE.json READER_NAME...

On each reader: SELECT of the payment system directory, READ RECORD of its
records, SELECT of the application found there, GET PROCESSING OPTIONS, and
READ RECORD of every record the AFL names. The directory's FCI, the
application's FCI elements (DF name, label, PDOL), the AIP, the AFL and every
record must equal what the profile gives the card. Prints one line per reader
and exits 1 at the first difference.
"""

import json
import sys

from smartcard.System import readers

PSE = b"1PAY.SYS.DDF01"


def h(text):
    return bytes.fromhex(text.replace(" ", ""))


def tlv(data):
    """Top-level TLV objects of data as (tag, value) pairs, tags as ints."""
    out, i = [], 0
    while i < len(data):
        tag = data[i]
        i += 1
        if tag & 0x1F == 0x1F:
            tag = (tag << 8) | data[i]
            i += 1
        length = data[i]
        i += 1
        if length & 0x80:
            n = length & 0x7F
            length = int.from_bytes(data[i:i + n], "big")
            i += n
        out.append((tag, data[i:i + length]))
        i += length
    return out


def find(data, path):
    """The value at a path of tags through nested templates."""
    for tag in path:
        found = [v for t, v in tlv(data) if t == tag]
        if not found:
            raise AssertionError("tag %X missing in %s" % (tag, data.hex().upper()))
        data = found[0]
    return data


class Walk:
    def __init__(self, name):
        matches = [r for r in readers() if str(r) == name]
        if not matches:
            raise AssertionError("no reader %r among %s" % (name, [str(r) for r in readers()]))
        self.conn = matches[0].createConnection()
        self.conn.connect()
        self.name = name

    def send(self, apdu, want=(0x90, 0x00)):
        data, sw1, sw2 = self.conn.transmit(list(apdu))
        if (sw1, sw2) != want:
            raise AssertionError("%s: %s answered %02X%02X" % (self.name, bytes(apdu).hex().upper(), sw1, sw2))
        return bytes(data)

    def select(self, name):
        return self.send(bytes([0x00, 0xA4, 0x04, 0x00, len(name)]) + name + b"\x00")

    def read_record(self, sfi, record):
        return self.send(bytes([0x00, 0xB2, record, (sfi << 3) | 4, 0x00]))


def expect(what, got, want):
    if got != want:
        raise AssertionError("%s: got %s, profile says %s" % (what, got.hex().upper(), want.hex().upper()))


def walk(reader, card):
    w = Walk(reader)
    directory = card["directories"][0]
    name = directory["name"].encode()
    # The directory's FCI, byte for byte: DF name, then the SFI of its records.
    fci = w.select(name)
    expect(reader + " PSE FCI", fci,
           bytes([0x6F, 2 + len(name) + 5, 0x84, len(name)]) + name + bytes([0xA5, 3, 0x88, 1, directory["sfi"]]))
    entry = w.read_record(directory["sfi"], 1)
    aid = find(entry, [0x70, 0x61, 0x4F])
    app = next(a for a in card["applications"] if h(a["aid"]) == aid)

    fci = w.select(aid)
    expect(reader + " DF name", find(fci, [0x6F, 0x84]), aid)
    expect(reader + " label", find(fci, [0x6F, 0xA5, 0x50]), app["label"].encode())
    pdol = find(fci, [0x6F, 0xA5, 0x9F38])
    expect(reader + " PDOL", pdol, h(app["pdol"]))

    # PDOL data: zeros of the lengths the PDOL asks for.
    size = sum(length for _, length in
               ((t, l) for t, l in _dol(pdol)))
    gpo = w.send(bytes([0x80, 0xA8, 0x00, 0x00, size + 2, 0x83, size]) + bytes(size) + b"\x00")
    expect(reader + " AIP", find(gpo, [0x77, 0x82]), h(app["gpo"]["aip"]))
    afl = find(gpo, [0x77, 0x94])
    expect(reader + " AFL", afl, h(app["gpo"]["afl"]))
    count = 0
    for i in range(0, len(afl), 4):
        sfi, first, last = afl[i] >> 3, afl[i + 1], afl[i + 2]
        for record in range(first, last + 1):
            want = h(app["records"][str(sfi)][record - 1])
            expect("%s record %d.%d" % (reader, sfi, record), w.read_record(sfi, record), want)
            count += 1
    w.conn.disconnect()
    print("%s: PSE, %s, GPO and %d records as the profile has them" % (reader, aid.hex().upper(), count))


def _dol(dol):
    i = 0
    while i < len(dol):
        tag = dol[i]
        i += 1
        if tag & 0x1F == 0x1F:
            tag = (tag << 8) | dol[i]
            i += 1
        yield tag, dol[i]
        i += 1


def main():
    with open(sys.argv[1]) as f:
        card = json.load(f)["contact"]
    try:
        for reader in sys.argv[2:]:
            walk(reader, card)
    except AssertionError as e:
        print("pboc_walk: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
