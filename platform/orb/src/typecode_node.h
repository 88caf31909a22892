// The representation behind CORBA_TypeCode, shared by the TypeCode code and the Any's value walker.
// A tree of nodes owned from its root; an indirection node (a recursive or repeated TypeCode in CDR)
// points at a node of the same tree without owning it, so every node lives as long as the root.
#pragma once

#include "orb/typecode.h"

#include <memory>
#include <string>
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
CORBA_ULong OBMinimumSize(const OBTypeNode* node, unsigned depth = 0);
