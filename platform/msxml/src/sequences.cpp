// The live sequences of a node: the node list of its children and the attribute map of an element.
#include "document_object.h"

#include <new>

namespace msxml
{
namespace
{
// A live sequence of a node's children or attributes: every call reads the tree as it is then. Holds
// the node's object, so the node stays in memory while the sequence is held.
template <class Interface, std::pmr::vector<NodePtr> Node::*Items>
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

using ChildListObject = LiveNodeSequence<IXMLDOMNodeList, &Node::children>;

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
            NodePtr owned = document->takeDetached(attribute);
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

} // namespace

IXMLDOMNodeList* newChildList(NodeObject* owner) { return new ChildListObject(owner); }

IXMLDOMNamedNodeMap* newAttributeMap(NodeObject* owner) { return new AttributeMapObject(owner); }
} // namespace msxml
