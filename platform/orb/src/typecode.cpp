// TypeCodes: reading them from CDR (indirections included), writing them back, comparing them.
// Everything read is checked as it is read: counts against the octets that remain, indirections
// against the TypeCodes already read, nesting against OBReadCursor::maxNesting.
#include "typecode_node.h"

#include "ior.h"

#include "orb/exceptions.h"
#include "orb/strings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

constexpr CORBA_ULong minorBadTypeCode = 8;

[[noreturn]] void badTypeCode(const char* what)
{
    throw CORBA_MARSHAL(what, minorBadTypeCode, CORBA_COMPLETED_NO);
}

// Kinds whose parameters begin with a repository id and a name. Reading, writing, comparison and
// the id() and name() accessors all rely on this list.
bool hasIdAndName(CORBA_ULong k)
{
    return k == CORBA_tk_objref || k == CORBA_tk_struct || k == CORBA_tk_union || k == CORBA_tk_enum ||
           k == CORBA_tk_alias || k == CORBA_tk_except;
}

// Enums are left out: their members have names but no types. Code that accepts enums as well tests
// for them separately.
bool hasMembers(CORBA_ULong k)
{
    return k == CORBA_tk_struct || k == CORBA_tk_union || k == CORBA_tk_except;
}

// Kinds that are complete with the kind alone. The first test relies on the numeric order of the
// kinds, every one up to CORBA_tk_TypeCode being free of parameters.
bool isSimple(CORBA_ULong k)
{
    return k <= CORBA_tk_TypeCode || k == CORBA_tk_Principal || k == CORBA_tk_longlong ||
           k == CORBA_tk_ulonglong || k == CORBA_tk_longdouble || k == CORBA_tk_wchar;
}

// The CORBA_String_var frees the decoded string once it is copied, and also if the copy throws.
std::string readString(OBReadCursor& in, bool swap)
{
    CORBA_String_var s;
    OBUnmarshal(s, in, swap);
    return s.in();
}

// What one top-level read has met so far: every TypeCode by the position of its kind (the targets
// of indirections), and those whose parameters are still being read.
struct ReadState {
    // Keyed by address in the input, so the same key works across nested encapsulations, whose
    // cursors run over the same octets.
    std::map<const CORBA_Octet*, const OBTypeNode*> seen;
    // A node leaves this set once its parameters are read; until then an indirection to it would
    // use an unfinished type.
    std::set<const OBTypeNode*> open;
};

// `sequenceElement`: the TypeCode is a sequence's element type, the one place where an
// indirection may name an enclosing struct or union.
std::unique_ptr<OBTypeNode> readNode(OBReadCursor& in, bool swap, ReadState& state, bool sequenceElement = false);

// These kinds must match the cases of readLabel, and writeLabel must write each of them in the
// same width.
bool canDiscriminate(CORBA_ULong k)
{
    switch (k) {
    case CORBA_tk_short:
    case CORBA_tk_ushort:
    case CORBA_tk_long:
    case CORBA_tk_ulong:
    case CORBA_tk_enum:
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_octet:
    case CORBA_tk_wchar:
        return true;
    default:
        return false;
    }
}

// Labels are encoded in the discriminator's own type and widened here, so that one vector holds
// them whatever the type. The discriminator may be an alias or an indirection.
CORBA_LongLong readLabel(const OBTypeNode* disc, OBReadCursor& in, bool swap)
{
    switch (OBUnaliased(disc)->kind) {
    case CORBA_tk_short: {
        CORBA_Short v;
        OBUnmarshal(v, in, swap);
        return v;
    }
    case CORBA_tk_ushort: {
        CORBA_UShort v;
        OBUnmarshal(v, in, swap);
        return v;
    }
    case CORBA_tk_long: {
        CORBA_Long v;
        OBUnmarshal(v, in, swap);
        return v;
    }
    case CORBA_tk_ulong:
    case CORBA_tk_enum: {
        CORBA_ULong v;
        OBUnmarshal(v, in, swap);
        return v;
    }
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong: {
        // Unsigned labels above the signed range keep their bit pattern: the largest
        // CORBA_ULongLong is held as -1, and writeLabel turns it back into the same eight octets.
        CORBA_LongLong v;
        OBUnmarshal(v, in, swap);
        return v;
    }
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_octet: {
        CORBA_Octet v;
        OBUnmarshal(v, in, swap);
        return v;
    }
    case CORBA_tk_wchar: {
        CORBA_WChar v;
        OBUnmarshal(v, in, swap);
        return v;
    }
    default:
        badTypeCode("union discriminator of a kind that cannot discriminate");
    }
}

// Fills the node in the order the fields arrive. The node is already registered in `state`, so
// types read in here can point back to it.
void readParameters(OBTypeNode& node, OBReadCursor& in, bool swap, ReadState& state)
{
    CORBA_ULong k = node.kind;
    if (hasIdAndName(k)) {
        node.id = readString(in, swap);
        node.name = readString(in, swap);
    }
    switch (k) {
    case CORBA_tk_struct:
    case CORBA_tk_except: {
        CORBA_ULong n;
        // A member takes at least 9 octets: a string's 4-octet count, its terminator, and a
        // 4-octet kind. A count that the remaining octets cannot hold is thus refused before the
        // loop allocates anything.
        OBUnmarshalSequenceLength(n, in, swap, 9);
        for (CORBA_ULong i = 0; i < n; ++i) {
            node.memberNames.push_back(readString(in, swap));
            node.memberTypes.push_back(readNode(in, swap, state));
        }
        break;
    }
    case CORBA_tk_union: {
        node.discriminator = readNode(in, swap, state);
        // Checked through aliases, and before the labels, whose width depends on it. A union
        // without members would otherwise never have its discriminator checked.
        if (!canDiscriminate(OBUnaliased(node.discriminator.get())->kind))
            badTypeCode("union discriminator of a kind that cannot discriminate");
        OBUnmarshal(node.defaultIndex, in, swap);
        CORBA_ULong n;
        // One octet more than a struct member, for the smallest label.
        OBUnmarshalSequenceLength(n, in, swap, 10);
        // omniORB sends -2 for a union whose labels leave no room for a default; any negative
        // index means "no default branch".
        if (node.defaultIndex < -1)
            node.defaultIndex = -1;
        // With three members, indexes 0 to 2 pass and 3 is refused. OBUnionMember can therefore
        // index memberTypes without a check.
        if (node.defaultIndex >= 0 && CORBA_ULong(node.defaultIndex) >= n)
            badTypeCode("union default index out of range");
        for (CORBA_ULong i = 0; i < n; ++i) {
            // The default member carries a single octet in place of a label, whatever the
            // discriminator's type. The 0 stored for it keeps `labels` parallel to the names and
            // types and is not a real label.
            if (CORBA_Long(i) == node.defaultIndex) {
                CORBA_Octet zero;
                OBUnmarshal(zero, in, swap);
                node.labels.push_back(0);
            } else {
                node.labels.push_back(readLabel(node.discriminator.get(), in, swap));
            }
            node.memberNames.push_back(readString(in, swap));
            node.memberTypes.push_back(readNode(in, swap, state));
        }
        break;
    }
    case CORBA_tk_enum: {
        CORBA_ULong n;
        // An enum member is only a name, at least a 4-octet count and a terminator.
        OBUnmarshalSequenceLength(n, in, swap, 5);
        for (CORBA_ULong i = 0; i < n; ++i)
            node.memberNames.push_back(readString(in, swap));
        break;
    }
    case CORBA_tk_sequence:
    case CORBA_tk_array:
        // Only a sequence can be empty and so end a recursive type, hence the flag is set for it
        // and not for an array.
        node.content = readNode(in, swap, state, k == CORBA_tk_sequence);
        OBUnmarshal(node.length, in, swap);
        break;
    case CORBA_tk_alias:
        node.content = readNode(in, swap, state);
        break;
    default:
        break;
    }
}

// Reads one TypeCode and everything nested in it. The returned node owns its children, while
// indirections hold plain pointers into the same tree, so the root must stay alive as long as any
// node is used.
std::unique_ptr<OBTypeNode> readNode(OBReadCursor& in, bool swap, ReadState& state, bool sequenceElement)
{
    // Counts this level of nesting until the function returns, so deeply nested input is refused
    // before it exhausts the stack.
    OBReadCursor::Nesting level(in);
    // Takes no octets but skips the padding, so `at` is the address of the kind itself, which is
    // what an indirection names.
    const CORBA_Octet* at = in.take(4, 0);
    CORBA_ULong kind;
    OBUnmarshal(kind, in, swap);
    auto node = std::make_unique<OBTypeNode>();
    node->kind = kind;

    if (kind == OBIndirectionKind) {
        // The offset counts from its own first octet. If it lies at octet 44, then -44 names the
        // TypeCode at octet 0, and -4 would name the indirection's own kind.
        const CORBA_Octet* offsetAt = in.position();
        CORBA_Long offset;
        OBUnmarshal(offset, in, swap);
        // An indirection points back to the kind of a TypeCode read before it, never forward.
        if (offset >= -4)
            badTypeCode("TypeCode indirection that does not point back");
        // Only the exact start of a TypeCode matches. Indirections themselves are never entered in
        // `seen`, so a target is always a real TypeCode and chains cannot form.
        auto it = state.seen.find(offsetAt + offset);
        if (it == state.seen.end())
            badTypeCode("TypeCode indirection to no TypeCode");
        const OBTypeNode* target = it->second;
        // A TypeCode still being read may only be named as the element type of a sequence inside
        // it, and only a struct or union: anything else would be a type without finite values or
        // an alias of itself.
        if (state.open.count(target) &&
            (!sequenceElement || (target->kind != CORBA_tk_struct && target->kind != CORBA_tk_union)))
            badTypeCode("TypeCode indirection to a TypeCode not yet complete");
        // Returned without OBCompleteNode: sizes are asked of the target, through OBResolve.
        node->target = target;
        return node;
    }
    // Registered before the parameters are read, so a recursive type finds itself. The address
    // stays good when the unique_ptr moves to the parent, as only the pointer moves.
    state.seen[at] = node.get();
    if (isSimple(kind)) {
    } else if (kind == CORBA_tk_string || kind == CORBA_tk_wstring) {
        OBUnmarshal(node->length, in, swap);
    } else if (kind == CORBA_tk_fixed) {
        // A fixed type's parameters follow the kind directly, without an encapsulation, as do a
        // string's.
        OBUnmarshal(node->digits, in, swap);
        OBUnmarshal(node->scale, in, swap);
    } else {
        // Refused rather than skipped, because the parameters of an unknown kind could not be
        // written back or compared.
        if (!hasIdAndName(kind) && kind != CORBA_tk_sequence && kind != CORBA_tk_array)
            badTypeCode("TypeCode of a kind this ORB does not know");
        // An encapsulation states its own byte order, so the parameters may need swapping when the
        // surrounding data does not, or the reverse.
        bool innerSwap;
        OBReadCursor inner = OBOpenEncapsulation(in, swap, innerSwap);
        state.open.insert(node.get());
        readParameters(*node, inner, innerSwap, state);
        state.open.erase(node.get());
    }
    // Comes last because the minimum size is computed from the children. A recursive reference is
    // no obstacle: it sits inside a sequence, whose minimum does not depend on its element.
    OBCompleteNode(*node);
    return node;
}

using WrittenMap = std::map<const OBTypeNode*, CORBA_ULong>;

// `written` maps each node to the buffer offset of its kind. Offsets are kept rather than
// addresses, which would not survive the buffer growing.
void writeNode(const OBTypeNode* node, OBWriteCursor& out, WrittenMap& written);

// The inverse of readLabel: narrows the stored value to the discriminator's type, so the octets
// written equal those read.
void writeLabel(const OBTypeNode* disc, CORBA_LongLong label, OBWriteCursor& out)
{
    switch (OBUnaliased(disc)->kind) {
    case CORBA_tk_short:
        OBMarshal(CORBA_Short(label), out);
        break;
    case CORBA_tk_ushort:
        OBMarshal(CORBA_UShort(label), out);
        break;
    case CORBA_tk_long:
        OBMarshal(CORBA_Long(label), out);
        break;
    case CORBA_tk_ulong:
    case CORBA_tk_enum:
        OBMarshal(CORBA_ULong(label), out);
        break;
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
        OBMarshal(CORBA_LongLong(label), out);
        break;
    case CORBA_tk_wchar:
        OBMarshal(CORBA_WChar(label), out);
        break;
    // Boolean, char and octet discriminators, each one octet wide.
    default:
        OBMarshal(CORBA_Octet(label), out);
        break;
    }
}

// Mirrors readParameters field by field; a change to the order or the fields of one must be made
// in the other.
void writeParameters(const OBTypeNode& node, OBWriteCursor& out, WrittenMap& written)
{
    if (hasIdAndName(node.kind)) {
        OBMarshal(node.id.c_str(), out);
        OBMarshal(node.name.c_str(), out);
    }
    switch (node.kind) {
    case CORBA_tk_struct:
    case CORBA_tk_except:
        OBMarshal(CORBA_ULong(node.memberNames.size()), out);
        for (size_t i = 0; i < node.memberNames.size(); ++i) {
            OBMarshal(node.memberNames[i].c_str(), out);
            writeNode(node.memberTypes[i].get(), out, written);
        }
        break;
    case CORBA_tk_union:
        writeNode(node.discriminator.get(), out, written);
        OBMarshal(node.defaultIndex, out);
        OBMarshal(CORBA_ULong(node.memberNames.size()), out);
        for (size_t i = 0; i < node.memberNames.size(); ++i) {
            // The default member gets its placeholder octet, not a label of the discriminator's
            // width; readParameters expects exactly that.
            if (CORBA_Long(i) == node.defaultIndex)
                OBMarshal(CORBA_Octet(0), out);
            else
                writeLabel(node.discriminator.get(), node.labels[i], out);
            OBMarshal(node.memberNames[i].c_str(), out);
            writeNode(node.memberTypes[i].get(), out, written);
        }
        break;
    case CORBA_tk_enum:
        OBMarshal(CORBA_ULong(node.memberNames.size()), out);
        for (const std::string& n : node.memberNames)
            OBMarshal(n.c_str(), out);
        break;
    case CORBA_tk_sequence:
    case CORBA_tk_array:
        writeNode(node.content.get(), out, written);
        OBMarshal(node.length, out);
        break;
    case CORBA_tk_alias:
        writeNode(node.content.get(), out, written);
        break;
    default:
        break;
    }
}

// Writes a node so that readNode can rebuild it. Recursion ends at indirections whose target has
// been written already.
void writeNode(const OBTypeNode* node, OBWriteCursor& out, WrittenMap& written)
{
    if (node->kind == OBIndirectionKind) {
        auto it = written.find(node->target);
        if (it != written.end()) {
            OBMarshal(OBIndirectionKind, out);
            // Taken after the kind is out, so it is the position of the offset itself, from which
            // readers count. With the target at 8 and the offset at 60, -52 is written. The 64-bit
            // subtraction keeps the unsigned offsets from wrapping.
            CORBA_ULong offsetAt = out.reserve(4, 0) - out.buffer().data();
            OBMarshal(CORBA_Long(CORBA_LongLong(it->second) - CORBA_LongLong(offsetAt)), out);
            return;
        }
        // The target lies outside what is being written (a member TypeCode written on its own):
        // it is written whole here, and its own recursion then points back to it.
        node = node->target;
    }
    // Recorded before the parameters are written, so that an indirection inside them finds its
    // target. The reserve call skips padding first, giving the position where the kind will really
    // lie.
    written[node] = CORBA_ULong(out.reserve(4, 0) - out.buffer().data());
    OBMarshal(node->kind, out);
    if (isSimple(node->kind))
        return;
    if (node->kind == CORBA_tk_string || node->kind == CORBA_tk_wstring) {
        OBMarshal(node->length, out);
        return;
    }
    if (node->kind == CORBA_tk_fixed) {
        OBMarshal(node->digits, out);
        OBMarshal(node->scale, out);
        return;
    }
    OBEncapsulationWriter encapsulation(out);
    writeParameters(*node, encapsulation.cursor(), written);
    // Closed only after the last parameter, since the encapsulation's length stands ahead of its
    // contents and is known only now.
    encapsulation.close();
}

// Compares two trees. `visiting` holds the pairs being compared further up, so that recursive
// types compare equal when their structure is, instead of looping.
bool sameType(const OBTypeNode* a, const OBTypeNode* b, bool equivalent,
              std::set<std::pair<const OBTypeNode*, const OBTypeNode*>>& visiting)
{
    // equivalent() looks through aliases at every level, while equal() treats an alias as a type
    // of its own. From here on neither node is an indirection.
    a = equivalent ? OBUnaliased(a) : OBResolve(a);
    b = equivalent ? OBUnaliased(b) : OBResolve(b);
    if (a == b)
        return true;
    // A pair met before is taken as equal. Pairs are never removed, which is sound because the
    // first difference found anywhere makes the whole comparison false at once.
    if (!visiting.insert({a, b}).second)
        return true;
    if (a->kind != b->kind)
        return false;
    if (hasIdAndName(a->kind)) {
        // For equivalent(), two non-empty repository ids decide alone, and the members are not
        // looked at.
        if (equivalent && !a->id.empty() && !b->id.empty())
            return a->id == b->id;
        if (a->id != b->id)
            return false;
        if (!equivalent && a->name != b->name)
            return false;
    }
    // Matching counts are needed by the loop below, which indexes the members of `b` by the size
    // of `a`. Labels must agree in order as well as in value.
    if (a->length != b->length || a->digits != b->digits || a->scale != b->scale ||
        a->defaultIndex != b->defaultIndex || a->memberNames.size() != b->memberNames.size() ||
        a->memberTypes.size() != b->memberTypes.size() || a->labels != b->labels)
        return false;
    // Member names distinguish types for equal() only.
    if (!equivalent && a->memberNames != b->memberNames)
        return false;
    for (size_t i = 0; i < a->memberTypes.size(); ++i) {
        if (!sameType(a->memberTypes[i].get(), b->memberTypes[i].get(), equivalent, visiting))
            return false;
    }
    // Presence is compared first, so that both pointers are known to be set before either is
    // followed.
    if (bool(a->discriminator) != bool(b->discriminator) ||
        (a->discriminator && !sameType(a->discriminator.get(), b->discriminator.get(), equivalent, visiting)))
        return false;
    if (bool(a->content) != bool(b->content) ||
        (a->content && !sameType(a->content.get(), b->content.get(), equivalent, visiting)))
        return false;
    return true;
}

[[noreturn]] void badKind()
{
    throw CORBA_BAD_OPERATION("TypeCode parameter not defined for its kind", 0, CORBA_COMPLETED_NO);
}

}  // namespace

// Null passes through as null. The target belongs to the same tree, so the result lives as long as
// the root.
const OBTypeNode* OBResolve(const OBTypeNode* node)
{
    while (node && node->kind == OBIndirectionKind)
        node = node->target;
    return node;
}

// Steps through aliases and indirections in any mixture. It ends because readNode refuses an alias
// that leads back to itself.
const OBTypeNode* OBUnaliased(const OBTypeNode* node)
{
    node = OBResolve(node);
    while (node && node->kind == CORBA_tk_alias)
        node = OBResolve(node->content.get());
    return node;
}

// Returns 0 for kinds it does not list, which minimumSizeOf takes as a sign to work the size out
// itself. An enum is encoded as a CORBA_ULong.
CORBA_ULong OBBasicSize(CORBA_ULong kind)
{
    switch (kind) {
    case CORBA_tk_short:
    case CORBA_tk_ushort:
        return 2;
    case CORBA_tk_long:
    case CORBA_tk_ulong:
    case CORBA_tk_float:
    case CORBA_tk_enum:
        return 4;
    case CORBA_tk_double:
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
        return 8;
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_octet:
        return 1;
    default:
        return 0;
    }
}

// Valid only for nodes that OBCompleteNode has finished. An indirection's own minSize is never
// computed, hence the resolve.
CORBA_ULong OBMinimumSize(const OBTypeNode* node)
{
    return OBResolve(node)->minSize;
}

namespace {

// A lower bound on a value's encoded size, leaving out padding: a struct of an octet and a long
// gives 1 + 4 = 5, although alignment makes it 8 when it starts on a 4-octet boundary.
CORBA_ULong minimumSizeOf(const OBTypeNode& node)
{
    // Sums and products stop at this cap. Each factor then fits in 32 bits, so the 64-bit product
    // of an array's length and its element size cannot overflow, however deeply arrays are nested.
    constexpr CORBA_ULongLong most = 0x7fffffff;
    if (CORBA_ULong basic = OBBasicSize(node.kind))
        return basic;
    switch (node.kind) {
    case CORBA_tk_struct:
    case CORBA_tk_except: {
        // An exception's members follow its repository id, a string of at least 5 octets.
        CORBA_ULongLong sum = node.kind == CORBA_tk_except ? 5 : 0;
        for (const auto& m : node.memberTypes)
            sum = std::min(sum + OBMinimumSize(m.get()), most);
        return CORBA_ULong(sum);
    }
    case CORBA_tk_array:
        return CORBA_ULong(std::min(CORBA_ULongLong(node.length) * OBMinimumSize(node.content.get()), most));
    case CORBA_tk_alias:
        return OBMinimumSize(node.content.get());
    case CORBA_tk_union:
        // Only the discriminator is certain: a value that selects no member has nothing after it.
        return OBMinimumSize(node.discriminator.get());
    case CORBA_tk_string:
        return 5;
    case CORBA_tk_wchar:
        return 1;
    case CORBA_tk_longdouble:
        return 16;
    case CORBA_tk_fixed:
        return 1;
    case CORBA_tk_null:
    case CORBA_tk_void:
        return 0;
    default:
        return 4;  // wstring, sequence, any, TypeCode, objref, Principal: a count or kind comes first
    }
}

}  // namespace

// Must run exactly once, after all children are complete: it appends to the node's lists, so a
// second run would enter everything twice.
void OBCompleteNode(OBTypeNode& node)
{
    node.minSize = minimumSizeOf(node);
    if (node.kind == CORBA_tk_struct || node.kind == CORBA_tk_except) {
        for (const auto& m : node.memberTypes) {
            // The list holds plain pointers to nodes owned by memberTypes. Members that may take
            // no octets, such as an array of length 0, are left out.
            if (OBMinimumSize(m.get()) > 0)
                node.sizedMembers.push_back(m.get());
        }
    }
    if (node.kind == CORBA_tk_union) {
        for (CORBA_ULong i = 0; i < node.labels.size(); ++i) {
            // The default member's 0 is a placeholder. Entered here, it would be taken for a real
            // label 0.
            if (CORBA_Long(i) != node.defaultIndex)
                node.labelOrder.emplace_back(node.labels[i], i);
        }
        // Sorted by label, then member: the first member of a repeated label wins.
        std::sort(node.labelOrder.begin(), node.labelOrder.end());
    }
}

const OBTypeNode* OBUnionMember(const OBTypeNode& node, CORBA_LongLong d)
{
    // Searching for member 0 finds the first entry with label d. In {(1,0), (5,1), (5,3)}, d = 5
    // stops at (5,1), giving member 1, and d = 4 stops there too but fails the comparison that
    // follows.
    auto it = std::lower_bound(node.labelOrder.begin(), node.labelOrder.end(), std::make_pair(d, CORBA_ULong(0)));
    if (it != node.labelOrder.end() && it->first == d)
        return node.memberTypes[it->second].get();
    if (node.defaultIndex >= 0)
        return node.memberTypes[size_t(node.defaultIndex)].get();
    // No label matches and there is no default: the union holds a discriminator and no member.
    return nullptr;
}

// Each TypeCode shares ownership of the whole tree and points at one node in it, so a member's
// TypeCode stays usable after its parent is gone if the caller holds a count on it.
CORBA_TypeCode::CORBA_TypeCode(std::shared_ptr<Node> root, const Node* node) : m_root(std::move(root)), m_node(node)
{
}

// Gives back this object's counts on its views; callers who duplicated one keep it.
CORBA_TypeCode::~CORBA_TypeCode()
{
    for (CORBA_TypeCode_ptr v : m_views)
        OBRelease(v);
}

// Wraps a node of the same tree. The result belongs to this object and is the same on each call
// for a node; a caller who wants it for longer than this object lives must duplicate it.
CORBA_TypeCode_ptr CORBA_TypeCode::view(const Node* node) const
{
    node = OBResolve(node);
    // A type that leads back to itself gets this object, not an entry in m_views. The cast is
    // needed because the accessors are const.
    if (node == m_node)
        return const_cast<CORBA_TypeCode*>(this);
    std::lock_guard<std::mutex> guard(m_viewsLock);
    for (CORBA_TypeCode_ptr v : m_views) {
        if (v->m_node == node)
            return v;
    }
    m_views.push_back(new CORBA_TypeCode(m_root, node));
    return m_views.back();
}

// Builds a TypeCode from its kind alone. Kinds that would need an id, members, a content type or
// digits are refused.
CORBA_TypeCode_ptr CORBA_TypeCode::_OB_make(CORBA_TCKind kind)
{
    if (!isSimple(kind) && kind != CORBA_tk_string && kind != CORBA_tk_wstring)
        throw CORBA_BAD_PARAM("TypeCode kind with parameters", 0, CORBA_COMPLETED_NO);
    auto root = std::make_shared<Node>();
    root->kind = kind;
    OBCompleteNode(*root);
    // Fetched before `root` is moved from, since the order in which arguments are evaluated is not
    // fixed.
    const Node* node = root.get();
    return new CORBA_TypeCode(std::move(root), node);
}

// Decodes hex text holding one encapsulation, byte-order octet first. Null or empty text, an odd
// number of digits and any other character raise CORBA_BAD_PARAM; well-formed hex with a bad
// TypeCode inside fails in readNode.
CORBA_TypeCode_ptr CORBA_TypeCode::_OB_fromHex(const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n % 2 != 0 || n / 2 > 0x7fffffff)
        throw CORBA_BAD_PARAM("TypeCode text of bad length", 0, CORBA_COMPLETED_NO);
    OBBuffer octets(CORBA_ULong(n / 2));
    for (size_t i = 0; i < n / 2; ++i) {
        auto digit = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            throw CORBA_BAD_PARAM("TypeCode text with a bad hex digit", 0, CORBA_COMPLETED_NO);
        };
        // The first digit is the high half: "1a" gives 1 * 16 + 10 = 26.
        octets.data()[i] = CORBA_Octet(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
    }
    bool swap;
    // The cursor and `state` refer to octets in this local buffer. The nodes keep copies of their
    // strings, so the buffer may go when the function returns.
    OBReadCursor in = OBOpenEncapsulation(octets.data(), octets.length(), swap);
    ReadState state;
    std::shared_ptr<Node> root = readNode(in, swap, state);
    const Node* node = root.get();
    return new CORBA_TypeCode(std::move(root), node);
}

CORBA_TCKind CORBA_TypeCode::kind() const
{
    return CORBA_TCKind(m_node->kind);
}

// Strict comparison: aliases, names and member names all count. A null argument is never equal.
CORBA_Boolean CORBA_TypeCode::equal(CORBA_TypeCode_ptr other) const
{
    if (!other)
        return CORBA_FALSE;
    std::set<std::pair<const Node*, const Node*>> visiting;
    return sameType(m_node, other->m_node, false, visiting) ? CORBA_TRUE : CORBA_FALSE;
}

// Looser than equal(): aliases are looked through, and names are ignored.
CORBA_Boolean CORBA_TypeCode::equivalent(CORBA_TypeCode_ptr other) const
{
    if (!other)
        return CORBA_FALSE;
    std::set<std::pair<const Node*, const Node*>> visiting;
    return sameType(m_node, other->m_node, true, visiting) ? CORBA_TRUE : CORBA_FALSE;
}

// The pointer refers to the node's own string and must not be freed; it lives as long as the tree.
const char* CORBA_TypeCode::id() const
{
    if (!hasIdAndName(m_node->kind))
        badKind();
    return m_node->id.c_str();
}

const char* CORBA_TypeCode::name() const
{
    if (!hasIdAndName(m_node->kind))
        badKind();
    return m_node->name.c_str();
}

// Enums count too, through their names, so for an enum this succeeds where member_type() raises
// CORBA_BAD_OPERATION.
CORBA_ULong CORBA_TypeCode::member_count() const
{
    if (!hasMembers(m_node->kind) && m_node->kind != CORBA_tk_enum)
        badKind();
    return CORBA_ULong(m_node->memberNames.size());
}

const char* CORBA_TypeCode::member_name(CORBA_ULong index) const
{
    // member_count() checks the kind first, so a wrong kind is reported as such and not as a bad
    // index.
    if (index >= member_count())
        throw CORBA_BAD_PARAM("member index out of range", 0, CORBA_COMPLETED_NO);
    return m_node->memberNames[index].c_str();
}

CORBA_TypeCode_ptr CORBA_TypeCode::member_type(CORBA_ULong index) const
{
    if (!hasMembers(m_node->kind))
        badKind();
    if (index >= m_node->memberTypes.size())
        throw CORBA_BAD_PARAM("member index out of range", 0, CORBA_COMPLETED_NO);
    return view(m_node->memberTypes[index].get());
}

// For the default member this returns the placeholder 0. Compare the index with default_index() to
// tell it from a real label 0.
CORBA_LongLong CORBA_TypeCode::member_label(CORBA_ULong index) const
{
    if (m_node->kind != CORBA_tk_union)
        badKind();
    if (index >= m_node->labels.size())
        throw CORBA_BAD_PARAM("member index out of range", 0, CORBA_COMPLETED_NO);
    return m_node->labels[index];
}

CORBA_TypeCode_ptr CORBA_TypeCode::discriminator_type() const
{
    if (m_node->kind != CORBA_tk_union)
        badKind();
    return view(m_node->discriminator.get());
}

// -1 when there is no default branch; other negative values were normalised on reading.
CORBA_Long CORBA_TypeCode::default_index() const
{
    if (m_node->kind != CORBA_tk_union)
        badKind();
    return m_node->defaultIndex;
}

// The bound of a string or sequence, or the number of elements of an array.
CORBA_ULong CORBA_TypeCode::length() const
{
    CORBA_ULong k = m_node->kind;
    if (k != CORBA_tk_string && k != CORBA_tk_wstring && k != CORBA_tk_sequence && k != CORBA_tk_array)
        badKind();
    return m_node->length;
}

CORBA_TypeCode_ptr CORBA_TypeCode::content_type() const
{
    CORBA_ULong k = m_node->kind;
    if (k != CORBA_tk_sequence && k != CORBA_tk_array && k != CORBA_tk_alias)
        badKind();
    return view(m_node->content.get());
}

// Strips every alias at the top, not those inside members. For a type that is no alias it returns
// this object, without an added count.
CORBA_TypeCode_ptr CORBA_TypeCode::_OB_unalias() const
{
    return view(OBUnaliased(m_node));
}

void OBMarshal(CORBA_TypeCode_ptr tc, OBWriteCursor& out)
{
    if (!tc) {
        OBMarshal(CORBA_ULong(CORBA_tk_null), out);
        return;
    }
    // A fresh map for each TypeCode, so indirections never reach into another TypeCode written
    // earlier to the same buffer.
    WrittenMap written;
    writeNode(tc->_OB_node(), out, written);
}

void OBMarshalCount(CORBA_TypeCode_ptr tc, CORBA_ULong& count)
{
    // The TypeCode starts on a 4-octet boundary and everything in it is aligned either to 4 from
    // there or inside its own encapsulations, so its size does not depend on where it starts.
    OBBuffer scratch;
    OBWriteCursor out(scratch, 0);
    OBMarshal(tc, out);
    // Rounds up to the boundary where the TypeCode will start, then adds its size: from a count of
    // 5, a TypeCode of 4 octets ends at 12.
    count = ((count + 3) & ~CORBA_ULong(3)) + out.offset();
}

void OBUnmarshal(CORBA_TypeCode_ptr& tc, OBReadCursor& in, bool swap)
{
    ReadState state;
    std::shared_ptr<OBTypeNode> root = readNode(in, swap, state);
    if (root->kind == OBIndirectionKind)
        badTypeCode("TypeCode that is only an indirection");
    const OBTypeNode* node = root.get();
    // Decoding and construction are over before the old TypeCode is released, so a failure leaves
    // `tc` as it was.
    CORBA_TypeCode_ptr decoded = new CORBA_TypeCode(std::move(root), node);
    OBRelease(tc);
    tc = decoded;
}

OBTypeCodeConst::~OBTypeCodeConst()
{
    std::lock_guard<std::mutex> guard(m_lock);
    OBRelease(m_typeCode);
    m_typeCode = nullptr;
}

// Decodes the text on first use and keeps the result, under the lock so that only one thread
// builds it. The pointer is lent: the constant keeps the count. If decoding throws, nothing is
// kept and the next use tries again.
OBTypeCodeConst::operator CORBA_TypeCode_ptr()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_typeCode)
        m_typeCode = CORBA_TypeCode::_OB_fromHex(m_text);
    return m_typeCode;
}

// Only reports whether the conversion has run; it never triggers the decoding.
bool OBTypeCodeConst::built() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_typeCode != nullptr;
}

// Encapsulations in little-endian order: the byte-order octet, padding, the kind.
OBTypeCodeConst CORBA__tc_null("0100000000000000");
OBTypeCodeConst CORBA__tc_void("0100000001000000");
OBTypeCodeConst CORBA__tc_short("0100000002000000");
OBTypeCodeConst CORBA__tc_long("0100000003000000");
OBTypeCodeConst CORBA__tc_ushort("0100000004000000");
OBTypeCodeConst CORBA__tc_ulong("0100000005000000");
OBTypeCodeConst CORBA__tc_float("0100000006000000");
OBTypeCodeConst CORBA__tc_double("0100000007000000");
OBTypeCodeConst CORBA__tc_boolean("0100000008000000");
OBTypeCodeConst CORBA__tc_char("0100000009000000");
OBTypeCodeConst CORBA__tc_octet("010000000a000000");
OBTypeCodeConst CORBA__tc_any("010000000b000000");
OBTypeCodeConst CORBA__tc_TypeCode("010000000c000000");
// A string's kind is followed directly by its length, which readNode takes without opening an
// encapsulation; the wide string below has the same form.
OBTypeCodeConst CORBA__tc_string("010000001200000000000000");
OBTypeCodeConst CORBA__tc_longlong("0100000017000000");
OBTypeCodeConst CORBA__tc_ulonglong("0100000018000000");
OBTypeCodeConst CORBA__tc_wchar("010000001a000000");
OBTypeCodeConst CORBA__tc_wstring("010000001b00000000000000");
// objref: the encapsulation holds the repository id and the name "Object".
OBTypeCodeConst CORBA__tc_Object("010000000e00000033000000010000001d00000049444c3a6f6d672e6f72672f434f5242412f4f626a6563743a312e3000000000070000004f626a65637400");
