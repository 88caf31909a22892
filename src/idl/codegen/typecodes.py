"""CDR encapsulations of TypeCodes, little endian, as the constants' texts hold them."""
import struct as _struct

from model import Alias, Basic, Enum, Interface, Sequence, SelfRef, Struct, Union


class Writer:
    def __init__(self):
        self.buf = bytearray()
        self.origins = [0]          # start of each open encapsulation, for alignment

    def align(self, n):
        while (len(self.buf) - self.origins[-1]) % n:
            self.buf.append(0)

    def ulong(self, v):
        self.align(4)
        self.buf += _struct.pack("<I", v & 0xFFFFFFFF)

    def long(self, v):
        self.align(4)
        self.buf += _struct.pack("<i", v)

    def string(self, s):
        data = s.encode("ascii") + b"\0"
        self.ulong(len(data))
        self.buf += data

    def begin_encapsulation(self):
        self.ulong(0)
        at = len(self.buf)
        self.origins.append(at)
        self.buf.append(1)          # byte order: little endian
        return at

    def end_encapsulation(self, at):
        self.origins.pop()
        _struct.pack_into("<I", self.buf, at - 4, len(self.buf) - at)


def _write(w, t, open_structs):
    if isinstance(t, SelfRef):
        w.ulong(0xFFFFFFFF)
        here = len(w.buf)
        w.long(open_structs[t.target] - here)
        return
    if isinstance(t, Basic):
        w.ulong(t.kind)
        if t.kind == 27:
            w.ulong(0)              # unbounded
        return
    w.ulong(t.kind)
    kind_at = len(w.buf) - 4
    at = w.begin_encapsulation()
    if isinstance(t, Sequence):
        _write(w, t.elem, open_structs)
        w.ulong(0)
    else:
        w.string(t.repo_id)
        w.string(t.name)
        if isinstance(t, Alias):
            _write(w, t.target, open_structs)
        elif isinstance(t, Enum):
            w.ulong(len(t.members))
            for m in t.members:
                w.string(m)
        elif isinstance(t, Struct):
            open_structs = dict(open_structs)
            open_structs[t] = kind_at
            w.ulong(len(t.members))
            for name, mt in t.members:
                w.string(name)
                _write(w, mt, open_structs)
        elif isinstance(t, Union):
            _write(w, t.disc, open_structs)
            w.long(-1)              # no default branch
            w.ulong(len(t.cases))
            for label, name, bt in t.cases:
                w.ulong(label)      # an enum label travels as its ordinal
                w.string(name)
                _write(w, bt, open_structs)
        elif isinstance(t, Interface):
            pass
        else:
            raise TypeError(t)
    w.end_encapsulation(at)


def encode(t):
    """The whole text of one constant: byte order, padding, then the TypeCode."""
    w = Writer()
    w.buf.append(1)
    _write(w, t, {})
    return bytes(w.buf)


def hex_text(t):
    return encode(t).hex()

