// The document tree that the DOM objects stand on. A Node is owned by its parent (children and
// attributes) or, while it belongs to no tree, by its document's list of detached nodes. Every access
// happens under the owning document's lock.
#pragma once

#include "msxml/dom.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace msxml
{
using Text = std::u16string;

class NodeObject;

struct Node
{
    explicit Node(DOMNodeType t) : type(t) {}

    DOMNodeType type;
    Text name;         // qualified name of an element or attribute, target of a processing instruction
    Text namespaceUri; // as the parser resolved it, or as createNode gave it
    Text value;        // character data, attribute value, processing-instruction data
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<std::unique_ptr<Node>> attributes; // in the order they were set
    NodeObject* wrapper = nullptr;                 // the live COM object of this node, if any
    // Links of the document's list of detached subtrees (top nodes only); kept in the node so that
    // detaching never allocates and so never fails halfway through an edit.
    Node* detachedPrevious = nullptr;
    Node* detachedNext = nullptr;
};

// The part of a qualified name before its colon (empty when it has none), and the part after.
Text prefixOf(const Text& qualifiedName);
Text localNameOf(const Text& qualifiedName);

bool holdsChildren(DOMNodeType type);

// The node's text as the DOM's `text` property gives it: character data of the node and of all its
// descendants in document order; an attribute's value; a processing instruction's data.
Text textOf(const Node& node);

Node* findAttribute(const Node& element, std::u16string_view name);
size_t indexInParent(const Node& node);

std::unique_ptr<Node> cloneTree(const Node& node, bool deep);

enum class XmlVersion
{
    V1_0,
    V1_1,
};

// The node as XML text (UTF-16) of the given version, attributes in their order, namespace
// declarations where they stand; what the version holds only as a character reference is written as
// one. XML_E_UNWRITABLE_TEXT, and `out` untouched, for a node that the version cannot hold.
HRESULT toXml(const Node& node, XmlVersion version, Text& out);

// The encoding that the document's XML declaration names ("UTF-8" when it names none), and its
// version (1.0 when it names none).
Text declaredEncoding(const Node& document);
XmlVersion declaredVersion(const Node& document);
} // namespace msxml
