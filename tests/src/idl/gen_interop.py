"""Generates the two sides of the interoperability test from the IDL description.

    gen_interop.py <codegen dir> <output dir>

peer_servant.inc   The omniORB servant of JavaServer (compiled against omniidl's skeleton of the .idl
                   files, so a signature that disagrees with the IDL does not compile). Every
                   operation keeps each in and inout value it receives in the stash, under
                   "in:<op>.<parameter>", and answers each out and inout value and its result from the
                   stash ("out:<op>.<parameter>", "out:<op>.result").
peer_typecodes.inc The TypeCode omniORB builds for each of our constants, and the decoding of an Any
                   into omniORB's own C++ type of a constant.
client_ops.h/.cpp  For our mapping: sample fillers of every type, Any conversions for the stash, one
                   test per operation (stash the answers, call through our proxy, compare what came
                   back and what the peer received), one test per type with Any conversions (through
                   omniORB's C++ type and back), and the table of our TypeCode constants.
"""
import os
import sys

sys.path.insert(0, sys.argv[1])

from description import MODULES  # noqa: E402
from generate import canon, cxx, elem_of, ident, param_cxx  # noqa: E402
from model import (ANY, BOOLEAN, DOUBLE, LONG, OCTET, SHORT, ULONG, WSTRING,  # noqa: E402
                   Alias, Basic, Enum, Sequence, SelfRef, Struct, Union, resolve)
import typecodes  # noqa: E402

javaserver = MODULES[2].types["JavaServer"]


def all_ops():
    ops = []
    for iface in [javaserver] + javaserver.bases:
        for op in iface.ops:
            ops.append(op)
    return ops


# --- omniORB side --------------------------------------------------------------------------------

def omni_name(t):
    return "::ZMA::%s::%s" % (t.module.name, t.name)


def omni_param(p):
    r = resolve(p.type)
    basic = {ULONG: "::CORBA::ULong", LONG: "::CORBA::Long", SHORT: "::CORBA::Short",
             BOOLEAN: "::CORBA::Boolean"}
    if p.direction == "in":
        if r is WSTRING:
            return "const ::CORBA::WChar* " + p.name
        if r in basic:
            return basic[r] + " " + p.name
        if isinstance(r, Enum):
            return omni_name(p.type) + " " + p.name
        return "const %s& %s" % (omni_name(p.type), p.name)
    if r is WSTRING:
        return "::CORBA::WString_out " + p.name
    if r in basic:
        return basic[r] + "& " + p.name
    if p.direction == "inout" or (isinstance(r, Struct) and r.fixed):
        return "%s& %s" % (omni_name(p.type), p.name)
    return "%s_out %s" % (omni_name(p.type), p.name)


def omni_keep(p):
    r = resolve(p.type)
    if r is BOOLEAN:
        return "any <<= ::CORBA::Any::from_boolean(%s);" % p.name
    if r is WSTRING:
        return "any <<= ::CORBA::Any::from_wstring(%s, 0);" % p.name
    return "any <<= %s;" % p.name


def omni_give(p, key):
    r = resolve(p.type)
    if r is BOOLEAN:
        return 'answer(%s) >>= ::CORBA::Any::to_boolean(%s);' % (key, p.name)
    if r is WSTRING:
        return ('{ ::CORBA::Any any = answer(%s); const ::CORBA::WChar* w = nullptr; any >>= w; '
                '%s = ::CORBA::wstring_dup(w); }' % (key, p.name))
    if r in (ULONG, LONG, SHORT):
        return 'answer(%s) >>= %s;' % (key, p.name)
    # The extracted pointer lives as long as the Any it came from.
    t = omni_name(p.type)
    if p.direction == "inout" or (isinstance(r, Struct) and r.fixed):
        return ('{ ::CORBA::Any any = answer(%s); const %s* v = nullptr; checked(any >>= v, %s); %s = *v; }'
                % (key, t, key, p.name))
    return ('{ ::CORBA::Any any = answer(%s); const %s* v = nullptr; checked(any >>= v, %s); %s = new %s(*v); }'
            % (key, t, key, p.name, t))


def omni_result(op):
    if not op.result:
        return "void"
    return {ULONG: "::CORBA::ULong", LONG: "::CORBA::Long"}[resolve(op.result)]


def peer_ops():
    out = []
    for op in all_ops():
        out.append("%s %s(%s) override" % (omni_result(op), op.name, ", ".join(omni_param(p) for p in op.params)))
        out.append("{")
        for p in op.params:
            if p.direction in ("in", "inout"):
                out.append('    { ::CORBA::Any any; %s keep("in:%s.%s", any); }' % (omni_keep(p), op.name, p.name))
        for p in op.params:
            if p.direction in ("out", "inout"):
                out.append("    " + omni_give(p, '"out:%s.%s"' % (op.name, p.name)))
        if op.result:
            out.append('    %s result = 0;' % omni_result(op))
            out.append('    answer("out:%s.result") >>= result;' % op.name)
            out.append("    return result;")
        out.append("}")
        out.append("")
    return "\n".join(out) + "\n"


def typed_any_types():
    """(module, constant, our C++ type, omniORB's C++ type) of every type with Any conversions that
    omniORB names: structures, the union, and sequences through one of their typedefs."""
    result = []
    for m in MODULES:
        for name, t in m.typecodes:
            if isinstance(t, (Struct, Union)):
                result.append((m, name, canon(t), omni_name(t)))
            elif isinstance(t, Sequence):
                for alias in m.types.values():
                    if isinstance(alias, Alias) and isinstance(alias.target, Sequence) and canon(alias) == canon(t):
                        result.append((m, name, canon(t), omni_name(alias)))
                        break
    return result


def peer_typecodes():
    out = []
    out.append("// Decodes an Any into omniORB's own C++ type of the constant `name` and encodes it again;")
    out.append("// false when omniORB cannot extract it as that type.")
    out.append("static bool retype(const std::string& name, ::CORBA::Any& any)")
    out.append("{")
    for m, name, _, omni in typed_any_types():
        out.append('    if (name == "%s::%s") {' % (m.name, name))
        out.append("        const %s* v = nullptr;" % omni)
        out.append("        if (!(any >>= v))")
        out.append("            return false;")
        out.append("        ::CORBA::Any copy;")
        out.append("        copy <<= *v;")
        out.append("        any = copy;")
        out.append("        return true;")
        out.append("    }")
    out.append("    return false;")
    out.append("}")
    out.append("")
    out.append("// The TypeCodes omniORB builds for the constants of our mapping, by constant name.")
    out.append("static ::CORBA::TypeCode_ptr omniTypeCode(::CORBA::ORB_ptr orb, const std::string& name)")
    out.append("{")
    for m in MODULES:
        for name, t in m.typecodes:
            key = "%s::%s" % (m.name, name)
            out.append('    if (name == "%s")' % key)
            out.append("        return %s;" % omni_tc(t))
    out.append("    return ::CORBA::TypeCode::_nil();")
    out.append("}")
    return "\n".join(out) + "\n"


def omni_tc(t):
    if isinstance(t, Sequence):
        e = elem_of(t.elem)
        if isinstance(e, Basic):
            inner = "::CORBA::_tc_" + e.idl.replace("unsigned ", "u")
        else:
            inner = "::ZMA::%s::_tc_%s" % (e.module.name, e.name)
        return "orb->create_sequence_tc(0, %s)" % inner
    return "::CORBA::TypeCode::_duplicate(::ZMA::%s::_tc_%s)" % (t.module.name, t.name)


# --- our side ------------------------------------------------------------------------------------

def fill_stmt(expr, t):
    r = resolve(t)
    if r is WSTRING:
        return "%s = s.text();" % expr
    if r is BOOLEAN:
        return "%s = s.flag();" % expr
    if r is DOUBLE:
        return "%s = s.real();" % expr
    if r is ANY:
        return "s.any(%s);" % expr
    if isinstance(r, Basic):
        return "%s = s.number<%s>();" % (expr, r.cxx)
    if isinstance(r, Enum):
        return "%s = static_cast<%s>(s.below(%d));" % (expr, r.cxx, len(r.members))
    return "fill(%s, s);" % expr


def filler_protos_and_bodies():
    protos, bodies = [], []
    seen = set()

    def add(key, body):
        if key in seen:
            return
        seen.add(key)
        protos.append("void fill(%s& v, Sampler& s);" % key)
        bodies.append("void fill(%s& v, Sampler& s)\n{\n%s\n}\n" % (key, body))

    def visit_seq(seq):
        key = canon(seq)
        e = elem_of(seq.elem)
        r = resolve(e)
        if isinstance(r, Sequence):
            visit_seq(r)
        if r is OCTET:
            body = "    v.length(s.octetLength());\n    for (CORBA_ULong i = 0; i < v.length(); ++i)\n        v[i] = s.number<CORBA_Octet>();"
        elif isinstance(r, Struct) and r.recursive and isinstance(seq.elem, SelfRef):
            body = ("    Sampler::Level level(s);\n    v.length(s.childCount());\n"
                    "    for (CORBA_ULong i = 0; i < v.length(); ++i)\n        " + fill_stmt("v[i]", e))
        else:
            body = ("    v.length(s.length());\n    for (CORBA_ULong i = 0; i < v.length(); ++i)\n        "
                    + fill_stmt("v[i]", e))
        add(key, body)

    for m in MODULES:
        for t in m.types.values():
            if isinstance(t, Struct):
                lines = []
                for mname, mt in t.members:
                    rt = resolve(mt)
                    if isinstance(rt, Sequence):
                        visit_seq(mt if isinstance(mt, Sequence) else rt)
                    lines.append("    " + fill_stmt("v." + ident(mname), mt))
                add(t.cxx, "\n".join(lines))
            elif isinstance(t, Alias) and isinstance(resolve(t), Sequence):
                visit_seq(resolve(t))
            elif isinstance(t, Union):
                lines = ["    switch (s.branch(%d)) {" % len(t.cases)]
                for label, bname, bt in t.cases:
                    lines.append("    case %d: {" % label)
                    lines.append("        %s x;" % cxx(bt))
                    lines.append("        " + fill_stmt("x", bt))
                    lines.append("        v.%s(x);" % ident(bname))
                    lines.append("        break;")
                    lines.append("    }")
                lines.append("    }")
                add(t.cxx, "\n".join(lines))
        for name, t in m.typecodes:
            if isinstance(t, Sequence):
                visit_seq(t)
    return protos, bodies


def any_helpers():
    """toAny/fromAny for every type that travels through the stash, by canonical C++ type."""
    out = []
    seen = set()
    anyable = {}
    for m in MODULES:
        for name, t in m.typecodes:
            if isinstance(t, (Struct, Union, Sequence)):
                anyable[canon(t)] = None
    for op in all_ops():
        for p in op.params:
            r = resolve(p.type)
            if isinstance(r, Basic):
                continue
            key = canon(p.type)
            if key in seen:
                continue
            seen.add(key)
            if key in anyable:
                out.append("void toAny(CORBA_Any& any, const %s& v) { any <<= v; }" % key)
                out.append("bool fromAny(const CORBA_Any& any, %s*& v) { return any >>= v; }" % key)
            else:
                tc = "ZMA::%s::typeCode_%s" % (p.type.module.name, p.type.name)
                out.append("void toAny(CORBA_Any& any, const %s& v) { ZMA::insertCopy(any, %s, v); }" % (key, tc))
                out.append("bool fromAny(const CORBA_Any& any, %s*& v) { return ZMA::extract(any, %s, v); }" % (key, tc))
    return out


def value_decl(p, prefix):
    r = resolve(p.type)
    if r is WSTRING:
        return "CORBA_WString_var %s%s;" % (prefix, p.name)
    return "%s %s%s;" % (cxx(p.type), prefix, p.name)


class Lines(list):
    def __call__(self, text=""):
        self.append(text)


def client_test(index, op, iface):
    o = Lines()
    o("TEST_F(Interop, %s)" % op.name)
    o("{")
    o("    Sampler s(%d);" % (index + 1))
    o("    // The answers the peer gives.")
    for p in op.params:
        if p.direction in ("out", "inout"):
            o("    " + value_decl(p, "want_"))
            o("    " + fill_stmt("want_" + p.name, p.type))
            o('    stash("out:%s.%s", want_%s);' % (op.name, p.name, p.name))
    if op.result:
        o("    const %s want_result = s.number<%s>();" % (cxx(op.result), cxx(op.result)))
        o('    stash("out:%s.result", want_result);' % op.name)
    o("    // What we send.")
    args = []
    for p in op.params:
        r = resolve(p.type)
        if p.direction in ("in", "inout"):
            o("    " + value_decl(p, "in_"))
            o("    " + fill_stmt("in_" + p.name, p.type))
        if p.direction == "inout":
            o("    %s io_%s = in_%s;" % (cxx(p.type), p.name, p.name))
            args.append("io_" + p.name)
        elif p.direction == "in":
            args.append(("in_%s.in()" if r is WSTRING else "in_%s") % p.name)
        else:
            decl = param_cxx(p).rsplit(" ", 1)[0].replace("&", "")
            if r is WSTRING:
                o("    CORBA_WChar* out_%s = nullptr;" % p.name)
            elif decl.endswith("*"):
                o("    %s out_%s = nullptr;" % (decl, p.name))
            else:
                o("    %s out_%s{};" % (decl, p.name))
            args.append("out_" + p.name)
    call = "server()->%s(%s)" % (op.name, ", ".join(args))
    if op.result:
        o("    const %s result = %s;" % (cxx(op.result), call))
    else:
        o("    %s;" % call)
    owned = []
    for p in op.params:
        r = resolve(p.type)
        if p.direction == "out" and r is WSTRING:
            o("    CORBA_WString_var got_%s(out_%s);" % (p.name, p.name))
        elif p.direction == "out" and param_cxx(p).rsplit(" ", 1)[0].endswith("*&"):
            o("    std::unique_ptr<%s> got_%s(out_%s);" % (cxx(p.type), p.name, p.name))
            owned.append(p.name)
    if op.result:
        o("    EXPECT_EQ(result, want_result);")
    for name in owned:
        o("    ASSERT_NE(got_%s, nullptr);" % name)
    for p in op.params:
        r = resolve(p.type)
        if p.direction == "out":
            if r is WSTRING:
                o("    EXPECT_EQ(encoded(got_%s.in()), encoded(want_%s.in())) << \"%s\";" % (p.name, p.name, p.name))
            elif p.name in owned:
                o("    EXPECT_EQ(encoded(*got_%s), encoded(want_%s)) << \"%s\";" % (p.name, p.name, p.name))
            else:
                o("    EXPECT_EQ(encoded(out_%s), encoded(want_%s)) << \"%s\";" % (p.name, p.name, p.name))
        elif p.direction == "inout":
            o("    EXPECT_EQ(encoded(io_%s), encoded(want_%s)) << \"%s\";" % (p.name, p.name, p.name))
    o("    // What the peer received.")
    for p in op.params:
        if p.direction in ("in", "inout"):
            r = resolve(p.type)
            v = ("in_%s.in()" if r is WSTRING else "in_%s") % p.name
            o('    expectReceived("in:%s.%s", %s);' % (op.name, p.name, v))
    o("}")
    o("")
    return o


def client_ops():
    o = Lines()
    o("// Generated by gen_interop.py from the IDL description; edit that, not this file.")
    o('#include "interop_fixture.h"')
    o()
    protos, bodies = filler_protos_and_bodies()
    o("\n".join(bodies))
    o("\n".join(any_helpers()))
    o()
    index = 0
    for iface in [javaserver] + javaserver.bases:
        for op in iface.ops:
            o.extend(client_test(index, op, iface))
            index += 1
    for m, name, ours, _ in typed_any_types():
        o("TEST(IdlAnyThroughOmniOrb, %s_%s)" % (m.name, name))
        o("{")
        o("    Sampler s(%d);" % (len(o) % 1000))
        o("    %s value;" % ours)
        o("    fill(value, s);")
        o("    expectRetyped(\"%s::%s\", value);" % (m.name, name))
        o("}")
        o()
    o("const std::vector<TypeCodeEntry>& typeCodeTable()")
    o("{")
    o("    static const std::vector<TypeCodeEntry> table = {")
    for m in MODULES:
        for name, t in m.typecodes:
            o('        {"%s::%s", &ZMA::%s::%s, "%s"},' % (m.name, name, m.name, name, typecodes.hex_text(t)))
    o("    };")
    o("    return table;")
    o("}")
    return "\n".join(o) + "\n"


def client_header():
    o = Lines()
    o("// Generated by gen_interop.py from the IDL description; edit that, not this file.")
    o("// Sample fillers and the stash's Any conversions of every type of our mapping.")
    o("#pragma once")
    o()
    o('#include "idl/ZMAjavaserver.h"')
    o()
    o("class Sampler;")
    protos, _ = filler_protos_and_bodies()
    o("\n".join(protos))
    for line in any_helpers():
        o(line.split(" {")[0] + ";")
    return "\n".join(o) + "\n"


def write(path, text):
    old = open(path).read() if os.path.exists(path) else None
    if old != text:
        with open(path, "w") as f:
            f.write(text)


def main():
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "peer_servant.inc"), peer_ops())
    write(os.path.join(out, "peer_typecodes.inc"), peer_typecodes())
    write(os.path.join(out, "client_ops.h"), client_header())
    write(os.path.join(out, "client_ops.cpp"), client_ops())


if __name__ == "__main__":
    main()
