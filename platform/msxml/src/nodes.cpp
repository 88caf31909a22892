// The node objects (element, attribute, character data, processing instruction), how a node's object
// is found or made, and the tree edits the objects make.
#include "document_object.h"

#include <charconv>
#include <new>

namespace msxml
{
// The mutex is recursive, so a thread holding the lock may take it again. returnNode depends on
// this: its Release can drop the last reference, and so enter the locked path of
// releaseNodeObject, while the calling method still holds the lock.
DocumentLock::DocumentLock(DocumentObject* document) : guard(document->mutex()) {}

// Copies by length, so embedded null characters survive, and empty text gives an empty string that
// is not null. The caller owns the result and frees it with SysFreeString.
HRESULT allocBstr(std::u16string_view text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

namespace
{
template <class T> Text decimal(T value)
{
    // The longest results fit: 20 characters for a 64-bit integer, as in -9223372036854775808, and
    // 24 for a double in shortest form. The error code is therefore not examined.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the text ends at the pointer it returns.
    return Text(buffer, result.ptr);
}
} // namespace

// Numbers are written without regard to the thread's locale, as the platform's DOM writes them.
HRESULT textOfVariant(const VARIANT& value, Text& out)
{
    switch (value.vt)
    {
    case VT_EMPTY:
    case VT_NULL:
        out.clear();
        return S_OK;
    case VT_BSTR:
        out.assign(value.bstrVal ? value.bstrVal : u"", value.bstrVal ? SysStringLen(value.bstrVal) : 0);
        return S_OK;
    case VT_I1:
        // Widened to int so that the value is written as a number: -5 becomes the two characters
        // -5.
        out = decimal(static_cast<int>(value.cVal));
        return S_OK;
    case VT_I2:
        out = decimal(value.iVal);
        return S_OK;
    case VT_I4:
        out = decimal(value.lVal);
        return S_OK;
    case VT_INT:
        out = decimal(value.intVal);
        return S_OK;
    case VT_I8:
        out = decimal(value.llVal);
        return S_OK;
    case VT_UI1:
        out = decimal(static_cast<unsigned>(value.bVal));
        return S_OK;
    case VT_UI2:
        out = decimal(value.uiVal);
        return S_OK;
    case VT_UI4:
        out = decimal(value.ulVal);
        return S_OK;
    case VT_UINT:
        out = decimal(value.uintVal);
        return S_OK;
    case VT_UI8:
        out = decimal(value.ullVal);
        return S_OK;
    case VT_BOOL:
        // Any nonzero value counts as true, not only VARIANT_TRUE.
        out = value.boolVal ? u"true" : u"false";
        return S_OK;
    case VT_R4:
        // The value stays a float, for which 0.1 is written as 0.1; widened to double it would
        // come out as 0.10000000149011612.
        out = decimal(value.fltVal);
        return S_OK;
    case VT_R8:
        out = decimal(value.dblVal);
        return S_OK;
    default:
    {
        // Remaining types, dates for example, go through the system's conversion under the
        // invariant locale. The converted string belongs to this local variant, so it is copied
        // out before the variant is cleared.
        VARIANT text;
        VariantInit(&text);
        HRESULT hr = VariantChangeTypeEx(&text, &value, LOCALE_INVARIANT, 0, VT_BSTR);
        if (FAILED(hr))
            return hr;
        out.assign(text.bstrVal ? text.bstrVal : u"", text.bstrVal ? SysStringLen(text.bstrVal) : 0);
        VariantClear(&text);
        return S_OK;
    }
    }
}

// Asking for IID_NodeObjectAccess tells this library's node objects from foreign implementations
// of the same interfaces, which yield null. Callers here use the result without releasing it, so
// it is good only while their reference on the interface pointer lasts.
NodeObject* nodeObjectOf(IUnknown* unknown)
{
    if (!unknown)
        return nullptr;
    void* object = nullptr;
    if (unknown->QueryInterface(IID_NodeObjectAccess, &object) != S_OK)
        return nullptr;
    return static_cast<NodeObject*>(object);
}

namespace
{
// Attributes are nodes of their own, kept in the element node's attributes list apart from its
// children. This object adds no state: each call works on the node, and those that read or change
// attributes do so under the document's lock.
class ElementObject : public NodeImpl<IXMLDOMElement>
{
public:
    using NodeImpl::NodeImpl;

    // A node's name never changes once it is made, so reading it takes no lock.
    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* out) override { return allocBstr(m_node->name, out); }

    // A missing attribute gives VT_NULL with S_FALSE, while an empty one gives an empty string
    // with S_OK. The VARIANT is overwritten without being cleared, so it must own nothing on
    // entry.
    HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        DocumentLock lock(m_document);
        Node* attribute = findAttribute(*m_node, bstrView(name));
        if (!attribute)
        {
            value->vt = VT_NULL;
            return S_FALSE;
        }
        BSTR text = nullptr;
        HRESULT hr = allocBstr(attribute->value, &text);
        if (FAILED(hr))
            return hr;
        value->vt = VT_BSTR;
        value->bstrVal = text;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) override
    {
        if (!name || SysStringLen(name) == 0)
            return E_INVALIDARG;
        Text text;
        HRESULT hr = textOfVariant(value, text);
        if (FAILED(hr))
            return hr;
        try
        {
            DocumentLock lock(m_document);
            Text qualified(name, SysStringLen(name));
            // An existing attribute keeps its node, so an object obtained earlier from
            // getAttributeNode sees the new value.
            if (Node* existing = findAttribute(*m_node, qualified))
            {
                existing->value = text;
                return S_OK;
            }
            NodePtr attribute = newNode(m_node->store(), NODE_ATTRIBUTE);
            attribute->name = qualified;
            // Both forms of a namespace declaration, xmlns and xmlns:a, belong to the reserved
            // xmlns namespace.
            if (attribute->name == u"xmlns" || prefixOf(attribute->name) == u"xmlns")
                attribute->namespaceUri = u"http://www.w3.org/2000/xmlns/";
            attribute->value = text;
            attribute->parent = m_node;
            // The size is read before the push and so equals the new attribute's position: with
            // two attributes present, the third gets index 2.
            attribute->siblingIndex = m_node->attributes.size();
            m_node->attributes.push_back(std::move(attribute));
            return S_OK;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) override
    {
        DocumentLock lock(m_document);
        Node* attribute = findAttribute(*m_node, bstrView(name));
        if (!attribute)
            return S_FALSE;
        // The node may be freed by this call when no object stands for it, so attribute must not
        // be used afterwards.
        TreeEditor::removeChild(m_document, attribute);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** out) override
    {
        if (!out)
            return E_POINTER;
        DocumentLock lock(m_document);
        Node* attribute = findAttribute(*m_node, bstrView(name));
        // The lock must span both the lookup and this call, since another thread could otherwise
        // remove the attribute in between. A null attribute becomes S_FALSE.
        return returnNode(m_document, attribute, IID_IXMLDOMAttribute, reinterpret_cast<void**>(out));
    }

protected:
    bool answers(REFIID riid) const override { return riid == IID_IXMLDOMElement; }
};

class AttributeObject : public NodeImpl<IXMLDOMAttribute>
{
public:
    using NodeImpl::NodeImpl;

    HRESULT STDMETHODCALLTYPE get_name(BSTR* out) override
    {
        DocumentLock lock(m_document);
        return allocBstr(m_node->name, out);
    }
    // The value goes through the shared node operations, so it follows the same conversions and
    // results as nodeValue.
    HRESULT STDMETHODCALLTYPE get_value(VARIANT* out) override { return ops::nodeValue(this, out); }
    HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override { return ops::putNodeValue(this, value); }

protected:
    bool answers(REFIID riid) const override { return riid == IID_IXMLDOMAttribute; }
};

// The common part of text, CDATA and comment objects, whose content is the node's value. The base
// class depends on the template parameter, so its members are reached through this.
template <class Interface> class CharacterDataImpl : public NodeImpl<Interface>
{
public:
    using NodeImpl<Interface>::NodeImpl;

    HRESULT STDMETHODCALLTYPE get_data(BSTR* out) override
    {
        DocumentLock lock(this->m_document);
        return allocBstr(this->m_node->value, out);
    }
    HRESULT STDMETHODCALLTYPE put_data(BSTR data) override
    {
        try
        {
            DocumentLock lock(this->m_document);
            // A null string empties the value.
            this->m_node->value.assign(data ? data : u"", data ? SysStringLen(data) : 0);
            return S_OK;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE get_length(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        // Counts UTF-16 units: a character beyond U+FFFF counts as 2.
        DocumentLock lock(this->m_document);
        *out = static_cast<LONG>(this->m_node->value.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE appendData(BSTR data) override
    {
        try
        {
            DocumentLock lock(this->m_document);
            // A null string appends nothing here, whereas put_data takes it as empty content.
            if (data)
                this->m_node->value.append(data, SysStringLen(data));
            return S_OK;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }
};

class TextObject : public CharacterDataImpl<IXMLDOMText>
{
public:
    using CharacterDataImpl::CharacterDataImpl;

protected:
    bool answers(REFIID riid) const override
    {
        return riid == IID_IXMLDOMText || riid == IID_IXMLDOMCharacterData;
    }
};

class CDataObject : public CharacterDataImpl<IXMLDOMCDATASection>
{
public:
    using CharacterDataImpl::CharacterDataImpl;

protected:
    bool answers(REFIID riid) const override
    {
        // A CDATA section is also a text and a character data node in the DOM, so it answers for
        // all three interfaces.
        return riid == IID_IXMLDOMCDATASection || riid == IID_IXMLDOMText || riid == IID_IXMLDOMCharacterData;
    }
};

class CommentObject : public CharacterDataImpl<IXMLDOMComment>
{
public:
    using CharacterDataImpl::CharacterDataImpl;

protected:
    bool answers(REFIID riid) const override
    {
        return riid == IID_IXMLDOMComment || riid == IID_IXMLDOMCharacterData;
    }
};

// The target is stored as the node's name and the data as its value; only the data can be changed
// here.
class ProcessingInstructionObject : public NodeImpl<IXMLDOMProcessingInstruction>
{
public:
    using NodeImpl::NodeImpl;

    HRESULT STDMETHODCALLTYPE get_target(BSTR* out) override
    {
        DocumentLock lock(m_document);
        return allocBstr(m_node->name, out);
    }
    HRESULT STDMETHODCALLTYPE get_data(BSTR* out) override
    {
        DocumentLock lock(m_document);
        return allocBstr(m_node->value, out);
    }
    HRESULT STDMETHODCALLTYPE put_data(BSTR data) override
    {
        try
        {
            DocumentLock lock(m_document);
            m_node->value.assign(data ? data : u"", data ? SysStringLen(data) : 0);
            return S_OK;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }

protected:
    bool answers(REFIID riid) const override { return riid == IID_IXMLDOMProcessingInstruction; }
};

// Reuses the retired object of this node type if there is one; its class already fits, so
// rebinding it to the new node is enough. Returns null for a type without a class of its own here,
// such as the document. Requires the document's lock, as takeSpare does.
NodeObject* makeObject(DocumentObject* document, Node* node)
{
    if (NodeObject* spare = document->takeSpare(node->type))
    {
        spare->rebind(node);
        return spare;
    }
    switch (node->type)
    {
    case NODE_ELEMENT:
        return new ElementObject(document, node);
    case NODE_ATTRIBUTE:
        return new AttributeObject(document, node);
    case NODE_TEXT:
        return new TextObject(document, node);
    case NODE_CDATA_SECTION:
        return new CDataObject(document, node);
    case NODE_COMMENT:
        return new CommentObject(document, node);
    case NODE_PROCESSING_INSTRUCTION:
        return new ProcessingInstructionObject(document, node);
    default:
        return nullptr;
    }
}


bool isAncestorOrSelf(const Node* candidate, const Node* node)
{
    for (const Node* n = node; n; n = n->parent)
        if (n == candidate)
            return true;
    return false;
}
} // namespace

// An attribute's parent field names its element for the tree's own use, but in the DOM an
// attribute has no parent.
Node* domParent(const Node* node)
{
    return node->type == NODE_ATTRIBUTE ? nullptr : node->parent;
}

// Returns a counted reference. While a node's object is alive the same one is handed out again, so
// the node keeps one identity for callers. The wrapper pointer itself is not counted, and
// releaseNodeObject clears it when the last reference goes.
IXMLDOMNode* objectFor(DocumentObject* document, Node* node)
{
    if (node->wrapper)
    {
        node->wrapper->asNode()->AddRef();
        return node->wrapper->asNode();
    }
    NodeObject* object = makeObject(document, node);
    if (!object)
        return nullptr;
    // Reached only once the object exists, so a failed allocation leaves neither a wrapper nor a
    // count behind. The count is paired with nodeObjectGone in releaseNodeObject.
    node->wrapper = object;
    document->nodeObjectMade();
    return object->asNode();
}

// The caller must hold the document's lock, because objectFor reads and sets the node's wrapper. A
// null node is an ordinary outcome and gives S_FALSE with a null result.
HRESULT returnNode(DocumentObject* document, Node* node, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return S_FALSE;
    try
    {
        IXMLDOMNode* object = objectFor(document, node);
        if (!object)
            return E_UNEXPECTED;
        if (riid == IID_IXMLDOMNode)
        {
            *out = object; // objectFor's reference is the caller's
            return S_OK;
        }
        HRESULT hr = object->QueryInterface(riid, out);
        // On success QueryInterface has taken the caller's reference, and the one from objectFor
        // is surplus. On failure this may be the last reference, which retires the object again.
        object->Release();
        return hr;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// Moves newChild from its old parent or from the detached list to the place ahead of before, or to
// the end when before is null. The checks all precede the first change, so a refused insert leaves
// the tree as it was.
HRESULT TreeEditor::insert(DocumentObject* document, Node* parent, Node* newChild, Node* before)
{
    if (!holdsChildren(parent->type))
        return E_FAIL;
    switch (newChild->type)
    {
    case NODE_ELEMENT:
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION:
        break;
    default:
        return E_INVALIDARG;
    }
    // Without this test a cycle could arise: with a above b above c, putting a under c would make
    // a its own ancestor.
    if (isAncestorOrSelf(newChild, parent))
        return E_INVALIDARG;
    if (before && before->parent != parent)
        return E_INVALIDARG;
    // The child already stands where it is wanted; going on would take it out and then look for
    // its position relative to itself.
    if (before == newChild)
        return S_OK;
    if (parent->type == NODE_DOCUMENT)
    {
        if (newChild->type == NODE_TEXT || newChild->type == NODE_CDATA_SECTION)
            return E_FAIL; // text cannot stand outside the document element
        // Moving the present document element within the document adds no second one, so it skips
        // the count.
        if (newChild->type == NODE_ELEMENT && newChild->parent != parent)
            for (const auto& child : parent->children)
                if (child->type == NODE_ELEMENT)
                    return E_FAIL; // one document element only
    }
    try
    {
        // The one step that may fail comes first: once the child is out of its old place, nothing
        // below allocates.
        parent->children.reserve(parent->children.size() + 1);
        NodePtr owned;
        // A child with a parent is owned by that parent's list; one without is the top of a
        // detached subtree and owned by the document.
        if (Node* oldParent = newChild->parent)
        {
            auto& siblings = oldParent->children;
            size_t index = indexInParent(*newChild);
            owned = std::move(siblings[index]);
            siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(index));
        }
        else
            owned = document->takeDetached(newChild);
        owned->parent = parent;
        auto& children = parent->children;
        // The position is looked up after the removal, which may have shifted it. Moving a before
        // c in a, b, c first leaves b, c, where c has index 1, and gives b, a, c; the earlier
        // index 2 would put a last.
        auto at =
            before ? children.begin() + static_cast<std::ptrdiff_t>(indexInParent(*before)) : children.end();
        children.insert(at, std::move(owned));
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// Takes out a child or an attribute, which must have a parent. The node goes to the detached list,
// and collect then frees it unless an object of its subtree is alive, so callers may use child
// afterwards only while they hold such an object.
void TreeEditor::removeChild(DocumentObject* document, Node* child)
{
    Node* parent = child->parent;
    auto& siblings = child->type == NODE_ATTRIBUTE ? parent->attributes : parent->children;
    size_t index = indexInParent(*child);
    NodePtr owned = std::move(siblings[index]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(index));
    // A null parent marks the top of a detached subtree; insert relies on it to find the owner.
    owned->parent = nullptr;
    document->collect(document->adoptDetached(std::move(owned)));
}

} // namespace msxml
