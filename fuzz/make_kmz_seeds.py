#!/usr/bin/env python3
"""Writes KMZ archives whose directories lie, as seeds of the KMZ import target and fixtures
of its tests:
  zeros-bomb.kmz       a hundred icon entries that all point at one deflated run of 16 MiB
                       of zeros
  understated-size.kmz a document that holds more than its stored size says
  overstated-icon.kmz  an icon that holds less than its stored size says
  over-the-cap.kmz     a document whose stored size is beyond what an import inflates
  fake-crc.kmz         a document whose bytes fail the CRC its entry stores

  fuzz/make_kmz_seeds.py FOLDER
"""
import struct
import sys
import zlib
from pathlib import Path

DOCUMENT = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark>'
            b'<name>Pier</name><Style><IconStyle><Icon><href>z000.png</href></Icon>'
            b'</IconStyle></Style><Point><coordinates>30.5,59.9375,0</coordinates></Point>'
            b'</Placemark></Document></kml>\n')
DOS_DATE = 0x21  # 1 January 1980


def deflated(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


class Archive:
    """Local headers as given; directory entries that may claim other sizes or point at
    another entry's bytes."""

    def __init__(self):
        self.body = b''
        self.directory = []

    def add(self, name, data, size=None, crc=None):
        """Stores data deflated under name; returns the local header's offset."""
        packed = deflated(data)
        crc = zlib.crc32(data) if crc is None else crc
        size = len(data) if size is None else size
        offset = len(self.body)
        name = name.encode()
        self.body += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, DOS_DATE, crc,
                                 len(packed), size, len(name), 0) + name + packed
        self.point(name, offset, crc, len(packed), size)
        return offset

    def point(self, name, offset, crc, packed_size, size):
        """A directory entry for the bytes at offset."""
        self.directory.append((name, offset, crc, packed_size, size))

    def bytes(self):
        directory = b''
        for name, offset, crc, packed_size, size in self.directory:
            directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0,
                                     DOS_DATE, crc, packed_size, size, len(name), 0, 0, 0, 0,
                                     0, offset) + name
        end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(self.directory),
                          len(self.directory), len(directory), len(self.body), 0)
        return self.body + directory + end


def zeros_bomb():
    archive = Archive()
    archive.add('doc.kml', DOCUMENT)
    zeros = bytes(16 << 20)
    offset = archive.add('z000.png', zeros)
    _, _, crc, packed_size, size = archive.directory[-1]
    # Every name as long as the local header's, which a reader checks against it.
    for i in range(1, 100):
        archive.point(b'z%03d.png' % i, offset, crc, packed_size, size)
    return archive.bytes()


def one_document(**claims):
    archive = Archive()
    archive.add('doc.kml', DOCUMENT, **claims)
    return archive.bytes()


def overstated_icon():
    archive = Archive()
    archive.add('doc.kml', DOCUMENT)
    archive.add('z000.png', b'\x89PNG not really', size=4096)
    return archive.bytes()


SEEDS = {
    'zeros-bomb.kmz': zeros_bomb,
    'understated-size.kmz': lambda: one_document(size=8),
    'overstated-icon.kmz': overstated_icon,
    'over-the-cap.kmz': lambda: one_document(size=(1 << 30) + 1),
    'fake-crc.kmz': lambda: one_document(crc=0x12345678),
}

if __name__ == '__main__':
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, make in SEEDS.items():
        (folder / name).write_bytes(make())
