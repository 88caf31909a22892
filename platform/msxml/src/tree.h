// The document tree that the DOM objects stand on. A Node is owned by its parent (children and
// attributes) or, while it belongs to no tree, by its document's list of detached nodes. Every access
// happens under the owning document's lock. A node, its texts and its lists live in its document's
// node store, which frees them all at once when the document goes (without visiting the nodes); a
// subtree freed before that gives its memory back to the store for reuse.
#pragma once

#include "msxml/dom.h"

#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace msxml
{
using Text = std::u16string;
using NodeText = std::pmr::u16string;
using NodeStore = std::pmr::memory_resource;

class NodeObject;
struct Node;

// Destroys a node (and its subtree) into the store it came from.
struct NodeDeleter
{
    void operator()(Node* node) const noexcept;
};
using NodePtr = std::unique_ptr<Node, NodeDeleter>;

// A new node in `store`. Throws std::bad_alloc.
NodePtr newNode(NodeStore* store, DOMNodeType type);

struct Node
{
    Node(DOMNodeType t, NodeStore* store)
        : type(t), name(store), namespaceUri(store), value(store), children(store), attributes(store)
    {
    }

    NodeStore* store() const { return children.get_allocator().resource(); }

    DOMNodeType type;
    NodeText name;         // qualified name of an element or attribute, target of a processing instruction
    NodeText namespaceUri; // as the parser resolved it, or as createNode gave it
    NodeText value;        // character data, attribute value, processing-instruction data
    Node* parent = nullptr;
    std::pmr::vector<NodePtr> children;
    std::pmr::vector<NodePtr> attributes; // in the order they were set
    NodeObject* wrapper = nullptr;        // the live COM object of this node, if any
    // Where the node last stood among its siblings (children or attributes); indexInParent checks it
    // and numbers the siblings again after an edit moved them, so a walk costs one step a sibling.
    mutable size_t siblingIndex = 0;
    // Links of the document's list of detached subtrees (top nodes only); kept in the node so that
    // detaching never allocates and so never fails halfway through an edit.
    Node* detachedPrevious = nullptr;
    Node* detachedNext = nullptr;
};

// The part of a qualified name before its colon (empty when it has none), and the part after.
Text prefixOf(std::u16string_view qualifiedName);
Text localNameOf(std::u16string_view qualifiedName);

bool holdsChildren(DOMNodeType type);

// The node's text as the DOM's `text` property gives it: character data of the node and of all its
// descendants in document order; an attribute's value; a processing instruction's data.
Text textOf(const Node& node);

Node* findAttribute(const Node& element, std::u16string_view name);
// The node's index among its parent's children (attributes, for an attribute). Constant time unless
// the siblings were edited since the last call.
size_t indexInParent(const Node& node);

// A copy of the node (with its subtree when deep) in `store`.
NodePtr cloneTree(const Node& node, bool deep, NodeStore* store);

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
