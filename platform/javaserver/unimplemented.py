"""Writes, for each interface named, an override of every operation of omniidl's skeleton class
_impl_<interface> that raises CORBA::NO_IMPLEMENT, to be included in the servant's class body.

    unimplemented.py [--implemented op,op,...] <output.inc> <header.hh> <interface> [<header.hh> <interface> ...]

The operations named after --implemented are the servant's own and are left out.
"""
import re
import sys


def operations(header, interface):
    text = open(header).read()
    start = text.find("class _impl_%s :" % interface)
    if start < 0:
        sys.exit("%s: no skeleton class _impl_%s" % (header, interface))
    end = text.find("};", start)
    found = re.findall(r"virtual ([^;]*?)\s*=\s*0;", text[start:end])
    if not found:
        sys.exit("%s: _impl_%s declares no operations" % (header, interface))
    return found


def main():
    args = sys.argv[1:]
    implemented = set()
    if args and args[0] == "--implemented":
        implemented = set(filter(None, args[1].split(",")))
        args = args[2:]
    out, pairs = args[0], args[1:]
    lines = []
    for header, interface in zip(pairs[::2], pairs[1::2]):
        lines.append("// The operations of %s that this server does not implement." % interface)
        for declaration in operations(header, interface):
            # Parameter names are dropped: nothing is read from them.
            head, params = declaration.split("(", 1)
            if head.split()[-1] in implemented:
                continue
            params = params.rsplit(")", 1)[0]
            unnamed = []
            for p in filter(None, (q.strip() for q in params.split(","))):
                unnamed.append(re.sub(r"\s*\b\w+$", "", p))
            lines.append("%s(%s) override" % (head, ", ".join(unnamed)))
            lines.append("{")
            lines.append("    throw ::CORBA::NO_IMPLEMENT(0, ::CORBA::COMPLETED_NO);")
            lines.append("}")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
