"""The type model the generator works on: basic types, named types of a module and interfaces.

A description file (description.py) builds one Module per IDL module from these classes; every
generated artefact (C++ declarations, copies, codecs, Any conversions, TypeCode texts, stubs) is
derived from that one description.
"""


class Basic:
    def __init__(self, idl, cxx, kind, size, align):
        self.idl = idl          # IDL spelling
        self.cxx = cxx          # C++ type of a member or in value
        self.kind = kind        # TCKind
        self.size = size        # CDR size of a fixed-size value, None for variable
        self.align = align

    @property
    def fixed(self):
        return self.size is not None

    def __repr__(self):
        return self.idl


SHORT = Basic("short", "CORBA_Short", 2, 2, 2)
LONG = Basic("long", "CORBA_Long", 3, 4, 4)
USHORT = Basic("unsigned short", "CORBA_UShort", 4, 2, 2)
ULONG = Basic("unsigned long", "CORBA_ULong", 5, 4, 4)
DOUBLE = Basic("double", "CORBA_Double", 7, 8, 8)
BOOLEAN = Basic("boolean", "CORBA_Boolean", 8, 1, 1)
CHAR = Basic("char", "CORBA_Char", 9, 1, 1)
OCTET = Basic("octet", "CORBA_Octet", 10, 1, 1)
ANY = Basic("any", "CORBA_Any", 11, None, 4)
WSTRING = Basic("wstring", "CORBA_WString_var", 27, None, 4)

BASICS = {b.idl.replace("unsigned ", "u"): b for b in
          [SHORT, LONG, USHORT, ULONG, DOUBLE, BOOLEAN, CHAR, OCTET, ANY, WSTRING]}


class Named:
    """A type with a repository id inside a module."""
    module = None

    def __init__(self, name):
        self.name = name

    @property
    def repo_id(self):
        return "IDL:ZMA/%s/%s:1.0" % (self.module.name, self.name)

    @property
    def cxx(self):
        return "ZMA_%s_%s" % (self.module.name, self.name)

    def __repr__(self):
        return self.name


class Enum(Named):
    kind = 17
    size = 4
    align = 4
    fixed = True

    def __init__(self, name, members):
        super().__init__(name)
        self.members = members


class Struct(Named):
    kind = 15

    def __init__(self, name, members):
        super().__init__(name)
        self.members = members      # [(name, type)]
        self.recursive = False

    @property
    def fixed(self):
        return all(t.fixed for _, t in self.members)


class Union(Named):
    kind = 16
    fixed = False

    def __init__(self, name, disc, cases):
        super().__init__(name)
        self.disc = disc            # an alias of an enum
        self.cases = cases          # [(label ordinal, branch name, type)]


class Alias(Named):
    kind = 21

    def __init__(self, name, target):
        super().__init__(name)
        self.target = target

    @property
    def fixed(self):
        return self.target.fixed

    def resolve(self):
        t = self.target
        while isinstance(t, Alias):
            t = t.target
        return t


class Sequence:
    """An unbounded sequence; named only through an Alias (a typedef)."""
    kind = 19
    fixed = False

    def __init__(self, elem):
        self.elem = elem            # a type, or the SelfRef of a recursive struct

    def __repr__(self):
        return "sequence<%r>" % (self.elem,)


class SelfRef:
    """The element of a recursive struct's childError: the struct being defined."""
    fixed = False

    def __init__(self):
        self.target = None


class Interface(Named):
    kind = 14
    fixed = False

    def __init__(self, name, ops, bases=()):
        super().__init__(name)
        self.ops = ops              # [Operation]
        self.bases = list(bases)


class Param:
    def __init__(self, direction, type_, name):
        self.direction = direction  # "in", "out", "inout"
        self.type = type_
        self.name = name


class Operation:
    def __init__(self, name, result, params):
        self.name = name
        self.result = result        # None for void
        self.params = params


def resolve(t):
    while isinstance(t, Alias):
        t = t.target
    if isinstance(t, SelfRef):
        return t.target
    return t


class Module:
    def __init__(self, name):
        self.name = name
        self.types = {}             # declared types in declaration order
        self.typecodes = []         # (constant name, type) in creation order

    def _add(self, t):
        t.module = self
        self.types[t.name] = t
        return t

    def lookup(self, written):
        if written in BASICS:
            return BASICS[written]
        if written.startswith("sequence<") and written.endswith(">"):
            return Sequence(self.lookup(written[len("sequence<"):-1]))
        return self.types[written]

    def typedef(self, name, written):
        return self._add(Alias(name, self.lookup(written)))

    def enum(self, name, members, alias=None):
        e = self._add(Enum(name, members.split()))
        self._alias(e, alias)
        return e

    def struct(self, name, members, alias=None):
        """members: "name:type name:type ..."; the type "self" makes a recursive childError."""
        s = Struct(name, [])
        for item in members.split():
            mname, mtype = item.split(":")
            if mtype == "sequence<self>":
                ref = SelfRef()
                ref.target = s
                s.members.append((mname, Sequence(ref)))
                s.recursive = True
            else:
                s.members.append((mname, self.lookup(mtype)))
        self._add(s)
        self._alias(s, alias)
        return s

    def union(self, name, disc, cases, alias=None):
        """cases: "label:branch:type ..."."""
        d = self.lookup(disc)
        enum = resolve(d)
        parsed = []
        for item in cases.split():
            label, branch, btype = item.split(":")
            parsed.append((enum.members.index(label), branch, self.lookup(btype)))
        u = self._add(Union(name, d, parsed))
        self._alias(u, alias)
        return u

    def _alias(self, t, alias):
        if alias is not False:
            self._add(Alias(alias or t.name + "_TYPE", t))

    def interface(self, name, ops, bases=()):
        parsed = []
        for line in ops.strip().splitlines():
            head, _, rest = line.partition("(")
            result, opname = head.split()
            params = []
            for p in rest.rstrip(")").split(","):
                p = p.strip()
                if not p:
                    continue
                direction, ptype, pname = p.split()
                params.append(Param(direction, self.lookup(ptype), pname))
            parsed.append(Operation(opname, None if result == "void" else self.lookup(result), params))
        return self._add(Interface(name, parsed, bases))

    def typecode(self, written):
        """Registers a TypeCode constant: a declared name or "sequence<elem>"."""
        t = self.lookup(written)
        if isinstance(t, Sequence):
            elem = written[len("sequence<"):-1]
            if elem.endswith("_TYPE"):
                elem = elem[:-len("_TYPE")]
            self.typecodes.append(("typeCode_sequence_" + elem, t))
        else:
            self.typecodes.append(("typeCode_" + t.name, t))
