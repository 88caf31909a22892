// The representation behind CORBA_TypeCode, shared by the TypeCode code and the Any's value walker.
// A tree of nodes owned from its root; an indirection node (a recursive or repeated TypeCode in CDR)
// points at a node of the same tree without owning it, so every node lives as long as the root.
// Invariants, which the reader enforces on what a peer sends: an indirection names a node that was
// complete when it was read, or else it is a sequence's element type naming the struct or union
// that encloses the sequence (GIOP's recursion); so aliases never loop and every value is finite.
// A node is never changed once complete, and the facts the value walker needs (minSize,
// sizedMembers, labelOrder) are computed then.
#pragma once

#include "orb/typecode.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

constexpr CORBA_ULong OBIndirectionKind = 0xffffffff;

struct CORBA_TypeCode::Node {
    CORBA_ULong kind = CORBA_tk_null;  // a CORBA_TCKind, or OBIndirectionKind
    std::string id;
    std::string name;
    std::vector<std::string> memberNames;  // struct, union, enum, except
    std::vector<std::unique_ptr<Node>> memberTypes;  // struct, union, except
    std::vector<CORBA_LongLong> labels;  // union, one per member (the default member's is 0)
    std::unique_ptr<Node> discriminator;  // union
    CORBA_Long defaultIndex = -1;  // union
    CORBA_ULong length = 0;  // string, wstring, sequence, array
    std::unique_ptr<Node> content;  // sequence, array, alias
    CORBA_UShort digits = 0;  // fixed
    CORBA_Short scale = 0;  // fixed
    const Node* target = nullptr;  // indirection

    // The fewest octets a value of this type takes in CDR; 0 only for types whose values take none
    // (null, void, and structs and arrays of them), which the value walker skips whole.
    CORBA_ULong minSize = 0;
    std::vector<const Node*> sizedMembers;  // struct, except: the member types whose values take octets
    std::vector<std::pair<CORBA_LongLong, CORBA_ULong>> labelOrder;  // union: (label, member) by label, the
                                                                     // default member left out
};

using OBTypeNode = CORBA_TypeCode::Node;

// Follows indirections (never more than the tree's depth).
const OBTypeNode* OBResolve(const OBTypeNode* node);
// Follows indirections and aliases.
const OBTypeNode* OBUnaliased(const OBTypeNode* node);

// Whether a value of this kind is held as a plain C++ value (numbers, chars, booleans, octets,
// enumerations) and how many octets it takes in CDR (its alignment too); 0 for other kinds.
CORBA_ULong OBBasicSize(CORBA_ULong kind);

// The fewest octets a value of this type takes in CDR, for checking counts against what remains.
// Of a complete node, or of an indirection to one.
CORBA_ULong OBMinimumSize(const OBTypeNode* node);
// Computes the facts of a node whose parameters are all read (see Node).
void OBCompleteNode(OBTypeNode& node);
// The member a union value with discriminator `d` holds: its label's, else the default one, else
// none (null).
const OBTypeNode* OBUnionMember(const OBTypeNode& node, CORBA_LongLong d);
