// The node objects (element, attribute, character data, processing instruction), the node list and
// the attribute map, and the IXMLDOMNode operations that all node types share.
#include "document_object.h"

#include <charconv>
#include <new>

namespace msxml
{
DocumentLock::DocumentLock(DocumentObject* document) : guard(document->mutex()) {}

HRESULT allocBstr(const Text& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

namespace
{
std::u16string_view bstrView(BSTR text)
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

template <class T> Text decimal(T value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return Text(buffer, result.ptr);
}
} // namespace

// The text a VARIANT gives as an attribute value or character data. Numbers are written without
// regard to the thread's locale, as the platform's DOM writes them.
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
        out = value.boolVal ? u"true" : u"false";
        return S_OK;
    case VT_R4:
        out = decimal(value.fltVal);
        return S_OK;
    case VT_R8:
        out = decimal(value.dblVal);
        return S_OK;
    default:
    {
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
class ElementObject : public NodeImpl<IXMLDOMElement>
{
public:
    using NodeImpl::NodeImpl;

    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* out) override
    {
        DocumentLock lock(m_document);
        return allocBstr(m_node->name, out);
    }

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
            if (Node* existing = findAttribute(*m_node, qualified))
            {
                existing->value = std::move(text);
                return S_OK;
            }
            auto attribute = std::make_unique<Node>(NODE_ATTRIBUTE);
            attribute->name = std::move(qualified);
            if (attribute->name == u"xmlns" || prefixOf(attribute->name) == u"xmlns")
                attribute->namespaceUri = u"http://www.w3.org/2000/xmlns/";
            attribute->value = std::move(text);
            attribute->parent = m_node;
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
        TreeEditor::removeChild(m_document, attribute);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** out) override
    {
        if (!out)
            return E_POINTER;
        DocumentLock lock(m_document);
        Node* attribute = findAttribute(*m_node, bstrView(name));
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
    HRESULT STDMETHODCALLTYPE get_value(VARIANT* out) override { return ops::nodeValue(this, out); }
    HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override { return ops::putNodeValue(this, value); }

protected:
    bool answers(REFIID riid) const override { return riid == IID_IXMLDOMAttribute; }
};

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
        DocumentLock lock(this->m_document);
        *out = static_cast<LONG>(this->m_node->value.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE appendData(BSTR data) override
    {
        try
        {
            DocumentLock lock(this->m_document);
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

// A live sequence of a node's children or attributes: every call reads the tree as it is then. Holds
// the node's object, so the node stays in memory while the sequence is held.
template <class Interface, std::vector<std::unique_ptr<Node>> Node::*Items>
class LiveNodeSequence : public StandaloneObject<Interface>
{
public:
    explicit LiveNodeSequence(NodeObject* owner) : m_owner(owner) { m_owner->asNode()->AddRef(); }
    ~LiveNodeSequence() override { m_owner->asNode()->Release(); }

    HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** out) override
    {
        if (!out)
            return E_POINTER;
        DocumentLock lock(m_owner->document());
        const auto& items = m_owner->node()->*Items;
        Node* item = index >= 0 && static_cast<size_t>(index) < items.size() ? items[index].get() : nullptr;
        return returnNode(m_owner->document(), item, IID_IXMLDOMNode, reinterpret_cast<void**>(out));
    }
    HRESULT STDMETHODCALLTYPE get_length(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        DocumentLock lock(m_owner->document());
        *out = static_cast<LONG>((m_owner->node()->*Items).size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** out) override
    {
        HRESULT hr = get_item(m_next, out);
        if (hr == S_OK)
            ++m_next;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE reset() override
    {
        m_next = 0;
        return S_OK;
    }

protected:
    NodeObject* m_owner;

private:
    LONG m_next = 0; // the sequence's own cursor; one caller at a time, as COM's rules for the host say
};

using NodeListObject = LiveNodeSequence<IXMLDOMNodeList, &Node::children>;

class AttributeMapObject : public LiveNodeSequence<IXMLDOMNamedNodeMap, &Node::attributes>
{
public:
    using LiveNodeSequence::LiveNodeSequence;

    HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** out) override
    {
        if (!out)
            return E_POINTER;
        DocumentLock lock(m_owner->document());
        Node* attribute = findAttribute(*m_owner->node(), bstrView(name));
        return returnNode(m_owner->document(), attribute, IID_IXMLDOMNode, reinterpret_cast<void**>(out));
    }
    HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** out) override
    {
        if (out)
            *out = nullptr;
        NodeObject* item = nodeObjectOf(newItem);
        if (!item || item->document() != m_owner->document() || item->node()->type != NODE_ATTRIBUTE)
            return E_INVALIDARG;
        DocumentObject* document = m_owner->document();
        DocumentLock lock(document);
        Node* attribute = item->node();
        Node* element = m_owner->node();
        if (attribute->parent == element)
            return out ? returnNode(document, attribute, IID_IXMLDOMNode, reinterpret_cast<void**>(out))
                       : S_OK;
        if (attribute->parent)
            return E_FAIL; // an attribute in use by another element must be removed there first
        try
        {
            element->attributes.reserve(element->attributes.size() + 1); // may throw; nothing changed yet
            if (Node* existing = findAttribute(*element, attribute->name))
                TreeEditor::removeChild(document, existing);
            std::unique_ptr<Node> owned = document->takeDetached(attribute);
            owned->parent = element;
            element->attributes.push_back(std::move(owned));
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return out ? returnNode(document, attribute, IID_IXMLDOMNode, reinterpret_cast<void**>(out)) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE removeNamedItem(BSTR name, IXMLDOMNode** out) override
    {
        if (out)
            *out = nullptr;
        DocumentObject* document = m_owner->document();
        DocumentLock lock(document);
        Node* attribute = findAttribute(*m_owner->node(), bstrView(name));
        if (!attribute)
            return S_FALSE;
        HRESULT hr =
            out ? returnNode(document, attribute, IID_IXMLDOMNode, reinterpret_cast<void**>(out)) : S_OK;
        TreeEditor::removeChild(document, attribute);
        return hr;
    }
};

NodeObject* makeObject(DocumentObject* document, Node* node)
{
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

// The node's parent as the DOM shows it: an attribute has none, whatever element holds it.
Node* domParent(const Node* node)
{
    return node->type == NODE_ATTRIBUTE ? nullptr : node->parent;
}

bool isAncestorOrSelf(const Node* candidate, const Node* node)
{
    for (const Node* n = node; n; n = n->parent)
        if (n == candidate)
            return true;
    return false;
}
} // namespace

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
    node->wrapper = object;
    document->AddRef();
    return object->asNode();
}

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
        HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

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
    if (isAncestorOrSelf(newChild, parent))
        return E_INVALIDARG;
    if (before && before->parent != parent)
        return E_INVALIDARG;
    if (before == newChild)
        return S_OK;
    if (parent->type == NODE_DOCUMENT)
    {
        if (newChild->type == NODE_TEXT || newChild->type == NODE_CDATA_SECTION)
            return E_FAIL; // text cannot stand outside the document element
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
        std::unique_ptr<Node> owned;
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

void TreeEditor::removeChild(DocumentObject* document, Node* child)
{
    Node* parent = child->parent;
    auto& siblings = child->type == NODE_ATTRIBUTE ? parent->attributes : parent->children;
    size_t index = indexInParent(*child);
    std::unique_ptr<Node> owned = std::move(siblings[index]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(index));
    owned->parent = nullptr;
    document->collect(document->adoptDetached(std::move(owned)));
}

namespace ops
{
HRESULT releaseNodeObject(NodeObject* self, std::atomic<ULONG>& refs)
{
    DocumentObject* document = self->document();
    ULONG left;
    {
        DocumentLock lock(document);
        left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
        {
            Node* node = self->node();
            node->wrapper = nullptr;
            delete self;
            document->collect(node);
        }
    }
    if (left == 0)
        document->Release();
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
    default:
        return allocBstr(u"", out);
    }
}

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
        return textOfVariant(value, node->value);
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
    if (parent && parent->type == NODE_DOCUMENT)
    {
        if (!out)
            return E_POINTER;
        *out = self->document();
        self->document()->AddRef();
        return S_OK;
    }
    return returnNode(self->document(), parent, IID_IXMLDOMNode, reinterpret_cast<void**>(out));
}

HRESULT childNodes(NodeObject* self, IXMLDOMNodeList** out)
{
    if (!out)
        return E_POINTER;
    try
    {
        *out = new NodeListObject(self);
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
    if (self->node()->type != NODE_ELEMENT)
        return S_FALSE;
    try
    {
        *out = new AttributeMapObject(self);
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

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
    newChild->AddRef();
    *out = newChild;
    return S_OK;
}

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
        HRESULT hr = TreeEditor::insert(self->document(), parent, replacement->node(), old->node());
        if (FAILED(hr))
            return hr;
        TreeEditor::removeChild(self->document(), old->node());
    }
    if (out)
    {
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
    return has ? S_OK : S_FALSE;
}

HRESULT ownerDocument(NodeObject* self, IXMLDOMDocument** out)
{
    if (!out)
        return E_POINTER;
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
        DocumentLock lock(self->document());
        Node* copy = self->document()->adoptDetached(cloneTree(*self->node(), deep != VARIANT_FALSE));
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
        Text value(text ? text : u"", text ? SysStringLen(text) : 0);
        if (node->type == NODE_DOCUMENT)
            return E_FAIL;
        if (!holdsChildren(node->type))
        {
            node->value = std::move(value);
            return S_OK;
        }
        // An element's text replaces all its children by one text node.
        while (!node->children.empty())
            TreeEditor::removeChild(self->document(), node->children.back().get());
        if (!value.empty())
        {
            auto textNode = std::make_unique<Node>(NODE_TEXT);
            textNode->value = std::move(value);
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
        return allocBstr(toXml(*self->node()), out);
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
        return allocBstr(node->name, out);
    default:
        return allocBstr(u"", out);
    }
}
} // namespace ops
} // namespace msxml
