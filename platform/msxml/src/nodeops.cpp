// The IXMLDOMNode operations that every node object shares, on the node it stands for.
#include "document_object.h"

#include <new>

namespace msxml
{
namespace ops
{
// Drops one reference and returns the number left. The loop serves counts above 1: with 3
// references the exchange stores 2 and returns 2. A failed exchange reloads count, so the loop
// condition decides again on the fresh value, and a count of 1 falls through to the locked path.
HRESULT releaseNodeObject(NodeObject* self, std::atomic<ULONG>& refs)
{
    // A release that leaves other references needs no lock; only the last one, which unlinks the
    // object from its node, takes it (objectFor hands out a node's object under the same lock).
    for (ULONG count = refs.load(std::memory_order_relaxed); count > 1;)
        if (refs.compare_exchange_weak(count, count - 1, std::memory_order_release, std::memory_order_relaxed))
            return static_cast<HRESULT>(count - 1);
    DocumentObject* document = self->document();
    ULONG left;
    bool lastObject = false;
    {
        DocumentLock lock(document);
        // Another thread may have gained a reference through objectFor while this one waited for
        // the lock, so the count is lowered here and only a result of 0 retires the object.
        left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
        {
            // The order matters. The node is read before retire, which may delete self; retire
            // still reads the node's type, so it must run before collect, which may free the node.
            Node* node = self->node();
            node->wrapper = nullptr;
            document->retire(self);
            document->collect(node);
            lastObject = document->nodeObjectGone();
        }
    }
    if (lastObject)
        document->Release(); // after the lock, which goes with the document
    return static_cast<HRESULT>(left);
}

HRESULT nodeName(NodeObject* self, BSTR* out)
{
    DocumentLock lock(self->document());
    const Node* node = self->node();
    switch (node->type)
    {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
    case NODE_PROCESSING_INSTRUCTION:
        return allocBstr(node->name, out);
    case NODE_TEXT:
        return allocBstr(u"#text", out);
    case NODE_CDATA_SECTION:
        return allocBstr(u"#cdata-section", out);
    case NODE_COMMENT:
        return allocBstr(u"#comment", out);
    case NODE_DOCUMENT:
        return allocBstr(u"#document", out);
    // Other node types get an empty string and success, not an error.
    default:
        return allocBstr(u"", out);
    }
}

// A node that holds children answers VT_NULL with S_FALSE. The caller's VARIANT is overwritten
// without being cleared, so it must own nothing on entry; when the string cannot be allocated it
// is left as it was.
HRESULT nodeValue(NodeObject* self, VARIANT* out)
{
    if (!out)
        return E_POINTER;
    DocumentLock lock(self->document());
    const Node* node = self->node();
    if (holdsChildren(node->type))
    {
        out->vt = VT_NULL;
        return S_FALSE;
    }
    BSTR text = nullptr;
    HRESULT hr = allocBstr(node->value, &text);
    if (FAILED(hr))
        return hr;
    out->vt = VT_BSTR;
    out->bstrVal = text;
    return S_OK;
}

HRESULT putNodeValue(NodeObject* self, const VARIANT& value)
{
    DocumentLock lock(self->document());
    Node* node = self->node();
    if (holdsChildren(node->type))
        return E_FAIL;
    try
    {
        // The value is converted into a local first, so one that cannot be converted leaves the
        // node's value unchanged.
        Text text;
        HRESULT hr = textOfVariant(value, text);
        if (SUCCEEDED(hr))
            node->value = text;
        return hr;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT parentNode(NodeObject* self, IXMLDOMNode** out)
{
    DocumentLock lock(self->document());
    Node* parent = domParent(self->node());
    // makeObject has no object for a document node, so returnNode would answer E_UNEXPECTED here.
    // The document object itself stands for that node.
    if (parent && parent->type == NODE_DOCUMENT)
    {
        if (!out)
            return E_POINTER;
        *out = self->document();
        self->document()->AddRef();
        return S_OK;
    }
    // A null parent, as for an attribute or the top of a detached subtree, becomes S_FALSE with a
    // null result.
    return returnNode(self->document(), parent, IID_IXMLDOMNode, reinterpret_cast<void**>(out));
}

HRESULT childNodes(NodeObject* self, IXMLDOMNodeList** out)
{
    if (!out)
        return E_POINTER;
    try
    {
        *out = newChildList(self);
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
}

HRESULT firstChild(NodeObject* self, IXMLDOMNode** out)
{
    DocumentLock lock(self->document());
    const auto& children = self->node()->children;
    // With no children the null passed here makes returnNode answer S_FALSE and set the result to
    // null.
    return returnNode(self->document(), children.empty() ? nullptr : children.front().get(), IID_IXMLDOMNode,
                      reinterpret_cast<void**>(out));
}

HRESULT lastChild(NodeObject* self, IXMLDOMNode** out)
{
    DocumentLock lock(self->document());
    const auto& children = self->node()->children;
    return returnNode(self->document(), children.empty() ? nullptr : children.back().get(), IID_IXMLDOMNode,
                      reinterpret_cast<void**>(out));
}

// Only the sign of step counts. domParent gives null for an attribute, so attributes have no
// siblings and the index is one into children. With three children, the last has index 2; a step
// of 1 fails the test 2 + 1 < 3 and the caller gets S_FALSE.
static HRESULT sibling(NodeObject* self, int step, IXMLDOMNode** out)
{
    DocumentLock lock(self->document());
    Node* node = self->node();
    Node* parent = domParent(node);
    Node* result = nullptr;
    if (parent)
    {
        size_t index = indexInParent(*node);
        if (step < 0 && index > 0)
            result = parent->children[index - 1].get();
        else if (step > 0 && index + 1 < parent->children.size())
            result = parent->children[index + 1].get();
    }
    return returnNode(self->document(), result, IID_IXMLDOMNode, reinterpret_cast<void**>(out));
}

HRESULT previousSibling(NodeObject* self, IXMLDOMNode** out)
{
    return sibling(self, -1, out);
}
HRESULT nextSibling(NodeObject* self, IXMLDOMNode** out)
{
    return sibling(self, 1, out);
}

HRESULT attributes(NodeObject* self, IXMLDOMNamedNodeMap** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only elements carry attributes; any other node answers S_FALSE with a null map.
    if (self->node()->type != NODE_ELEMENT)
        return S_FALSE;
    try
    {
        *out = newAttributeMap(self);
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// The common part of insertBefore and appendChild; a null before means the end of the list. Only
// membership of the document is checked here, since a single document's lock is taken and a node's
// memory belongs to its document's store. The rules of tree shape are left to TreeEditor::insert.
static HRESULT insertChild(NodeObject* self, IXMLDOMNode* newChild, Node* before, IXMLDOMNode** out)
{
    if (out)
        *out = nullptr;
    NodeObject* child = nodeObjectOf(newChild);
    if (!child || child->document() != self->document())
        return E_INVALIDARG; // a node of another document must be copied into this one first
    DocumentLock lock(self->document());
    HRESULT hr = TreeEditor::insert(self->document(), self->node(), child->node(), before);
    if (FAILED(hr) || !out)
        return hr;
    // The caller gets back the very object it passed in, with a reference of its own.
    newChild->AddRef();
    *out = newChild;
    return S_OK;
}

// An empty or null variant, a null object pointer and VT_ERROR, the form of an omitted optional
// argument, all mean appending at the end. Any other type that is not an object is refused.
HRESULT insertBefore(NodeObject* self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out)
{
    Node* before = nullptr;
    if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH)
    {
        IUnknown* unknown = refChild.vt == VT_UNKNOWN ? refChild.punkVal : refChild.pdispVal;
        if (unknown)
        {
            NodeObject* ref = nodeObjectOf(unknown);
            if (!ref || ref->document() != self->document())
                return E_INVALIDARG;
            before = ref->node();
        }
    }
    else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL && refChild.vt != VT_ERROR)
        return E_INVALIDARG;
    return insertChild(self, newChild, before, out);
}

HRESULT appendChild(NodeObject* self, IXMLDOMNode* newChild, IXMLDOMNode** out)
{
    return insertChild(self, newChild, nullptr, out);
}

HRESULT replaceChild(NodeObject* self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out)
{
    if (out)
        *out = nullptr;
    NodeObject* replacement = nodeObjectOf(newChild);
    NodeObject* old = nodeObjectOf(oldChild);
    if (!replacement || !old || replacement->document() != self->document() ||
        old->document() != self->document())
        return E_INVALIDARG;
    DocumentLock lock(self->document());
    // An attribute's parent field names its element too, so the parent test alone would let an
    // attribute pass as a child.
    if (old->node()->parent != self->node() || old->node()->type == NODE_ATTRIBUTE)
        return E_INVALIDARG;
    if (replacement == old)
        return S_OK;
    Node* parent = self->node();
    if (parent->type == NODE_DOCUMENT && replacement->node()->type == NODE_ELEMENT &&
        old->node()->type == NODE_ELEMENT)
    {
        // Swapping the document element: take the old one out first, or the one-element rule refuses.
        TreeEditor::removeChild(self->document(), old->node());
        HRESULT hr = TreeEditor::insert(self->document(), parent, replacement->node(), nullptr);
        if (FAILED(hr))
            return hr;
    }
    else
    {
        // Inserting first leaves the old child in place if the new one is refused, and the old
        // child marks the position. Replacing b by x in a, b, c gives a, x, b, c and then a, x, c.
        HRESULT hr = TreeEditor::insert(self->document(), parent, replacement->node(), old->node());
        if (FAILED(hr))
            return hr;
        TreeEditor::removeChild(self->document(), old->node());
    }
    if (out)
    {
        // oldChild is a live object of the removed node, so the node was kept in the detached list
        // and can be handed back.
        oldChild->AddRef();
        *out = oldChild;
    }
    return S_OK;
}

HRESULT removeChild(NodeObject* self, IXMLDOMNode* child, IXMLDOMNode** out)
{
    if (out)
        *out = nullptr;
    NodeObject* object = nodeObjectOf(child);
    if (!object || object->document() != self->document())
        return E_INVALIDARG;
    DocumentLock lock(self->document());
    // Only a direct child qualifies. Attributes live in a separate list of the element and leave
    // through removeAttribute.
    if (object->node()->parent != self->node() || object->node()->type == NODE_ATTRIBUTE)
        return E_INVALIDARG;
    TreeEditor::removeChild(self->document(), object->node());
    if (out)
    {
        child->AddRef();
        *out = child;
    }
    return S_OK;
}

HRESULT hasChildNodes(NodeObject* self, VARIANT_BOOL* out)
{
    if (!out)
        return E_POINTER;
    DocumentLock lock(self->document());
    bool has = !self->node()->children.empty();
    *out = has ? VARIANT_TRUE : VARIANT_FALSE;
    // The answer is given twice: a node without children sets VARIANT_FALSE and returns S_FALSE,
    // which SUCCEEDED still accepts.
    return has ? S_OK : S_FALSE;
}

HRESULT ownerDocument(NodeObject* self, IXMLDOMDocument** out)
{
    if (!out)
        return E_POINTER;
    // The document node has no owner, so it answers S_FALSE with null; for other nodes the caller
    // receives a counted reference to the document.
    if (self->node()->type == NODE_DOCUMENT)
    {
        *out = nullptr;
        return S_FALSE;
    }
    *out = self->document();
    self->document()->AddRef();
    return S_OK;
}

HRESULT cloneNode(NodeObject* self, VARIANT_BOOL deep, IXMLDOMNode** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (self->node()->type == NODE_DOCUMENT)
        return E_NOTIMPL; // a document is copied with load(document), not cloned into itself
    try
    {
        // The lock covers the copying as well, because the copy's memory comes from the document's
        // store. The copy has no parent, so the document adopts it before an object is made for
        // it.
        DocumentLock lock(self->document());
        Node* copy = self->document()->adoptDetached(
            cloneTree(*self->node(), deep != VARIANT_FALSE, self->document()->store()));
        return returnNode(self->document(), copy, IID_IXMLDOMNode, reinterpret_cast<void**>(out));
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT nodeTypeString(NodeObject* self, BSTR* out)
{
    switch (self->node()->type)
    {
    case NODE_ELEMENT:
        return allocBstr(u"element", out);
    case NODE_ATTRIBUTE:
        return allocBstr(u"attribute", out);
    case NODE_TEXT:
        return allocBstr(u"text", out);
    case NODE_CDATA_SECTION:
        return allocBstr(u"cdatasection", out);
    case NODE_COMMENT:
        return allocBstr(u"comment", out);
    case NODE_PROCESSING_INSTRUCTION:
        return allocBstr(u"processinginstruction", out);
    case NODE_DOCUMENT:
        return allocBstr(u"document", out);
    default:
        return allocBstr(u"", out);
    }
}

HRESULT text(NodeObject* self, BSTR* out)
{
    try
    {
        // Building the text may throw, while a failed string allocation comes back as a result
        // code; both end as E_OUTOFMEMORY.
        DocumentLock lock(self->document());
        return allocBstr(textOf(*self->node()), out);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT putText(NodeObject* self, BSTR text)
{
    try
    {
        DocumentLock lock(self->document());
        Node* node = self->node();
        // A null string counts as empty. The length comes from SysStringLen, so embedded null
        // characters are kept.
        Text value(text ? text : u"", text ? SysStringLen(text) : 0);
        if (node->type == NODE_DOCUMENT)
            return E_FAIL;
        if (!holdsChildren(node->type))
        {
            node->value = value;
            return S_OK;
        }
        // An element's text replaces all its children by one text node.
        while (!node->children.empty())
            TreeEditor::removeChild(self->document(), node->children.back().get());
        // Empty text leaves the element without children; no empty text node is made.
        if (!value.empty())
        {
            // The new node is linked by hand, because TreeEditor::insert expects a node that
            // already has a parent or stands in the detached list.
            NodePtr textNode = newNode(node->store(), NODE_TEXT);
            textNode->value = value;
            textNode->parent = node;
            node->children.push_back(std::move(textNode));
        }
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT xml(NodeObject* self, BSTR* out)
{
    try
    {
        DocumentLock lock(self->document());
        Text text;
        // The version declared by the document is passed for whatever node is written, so a single
        // element is serialised for the same XML version as its whole document.
        HRESULT hr = toXml(*self->node(), declaredVersion(*self->document()->root()), text);
        if (FAILED(hr))
        {
            if (out)
                *out = nullptr;
            return hr;
        }
        return allocBstr(text, out);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT namespaceURI(NodeObject* self, BSTR* out)
{
    DocumentLock lock(self->document());
    return allocBstr(self->node()->namespaceUri, out);
}

HRESULT prefix(NodeObject* self, BSTR* out)
{
    DocumentLock lock(self->document());
    const Node* node = self->node();
    // Other nodes have no qualified name and get an empty prefix, even when a processing
    // instruction's target contains a colon.
    bool named = node->type == NODE_ELEMENT || node->type == NODE_ATTRIBUTE;
    return allocBstr(named ? prefixOf(node->name) : Text(), out);
}

HRESULT baseName(NodeObject* self, BSTR* out)
{
    DocumentLock lock(self->document());
    const Node* node = self->node();
    switch (node->type)
    {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
        return allocBstr(localNameOf(node->name), out);
    case NODE_PROCESSING_INSTRUCTION:
        // A target is not a qualified name, so it is returned whole and not split at a colon.
        return allocBstr(node->name, out);
    default:
        return allocBstr(u"", out);
    }
}
} // namespace ops
} // namespace msxml
