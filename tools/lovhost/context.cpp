// The context objects of the host.
#include "context.h"

#include "atl/bstr.h"
#include "atl/dispatch.h"
#include "atl/object.h"
#include "atl/variant.h"

namespace lovhost
{
namespace
{
// Builds the list of choices that a data source reads through ILOVContext. makeContext creates one
// Context and, for each choice in order, a Node holding the level's name and its value as a
// string, and appends it to m_nodes. Readers then take the size from GetNodeCount and fetch nodes
// by zero-based index, so index 0 is the first choice passed in.
class Node : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<ILOVNode>
{
public:
    BEGIN_COM_MAP(Node)
    COM_INTERFACE_ENTRY(ILOVNode)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(get_Name)(BSTR* name) override { return name ? m_name.CopyTo(name) : E_POINTER; }
    STDMETHOD(put_Name)(BSTR name) override { return m_name.AssignBSTR(name); }
    STDMETHOD(get_Value)(VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        // VariantCopy clears its destination first, so the caller's memory must already be a valid
        // empty VARIANT.
        VariantInit(value);
        return VariantCopy(value, &m_value);
    }
    STDMETHOD(put_Value)(VARIANT value) override { return m_value.Copy(&value); }

private:
    CComBSTR m_name;
    CComVariant m_value;
};

class Context : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<ILOVContext>
{
public:
    BEGIN_COM_MAP(Context)
    COM_INTERFACE_ENTRY(ILOVContext)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(GetNodeCount)(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(m_nodes.size());
        return S_OK;
    }
    STDMETHOD(get_Node)(LONG index, ILOVNode** node) override
    {
        if (!node)
            return E_POINTER;
        *node = nullptr;
        // With two nodes, 0 and 1 pass; -1 and 2 return E_INVALIDARG with the caller's pointer
        // already null.
        if (index < 0 || static_cast<size_t>(index) >= m_nodes.size())
            return E_INVALIDARG;
        return m_nodes[static_cast<size_t>(index)].CopyTo(node);
    }

    std::vector<CComPtr<ILOVNode>> m_nodes;
};

template <class T>
CComPtr<T> makeObject()
{
    CComObject<T>* object = nullptr;
    if (FAILED(CComObject<T>::CreateInstance(&object)))
        throw std::bad_alloc();
    // CreateInstance returns an object with a reference count of zero; this CComPtr takes the
    // first reference and so owns it.
    return CComPtr<T>(object);
}
} // namespace

CComPtr<ILOVContext> makeContext(const std::vector<Choice>& choices)
{
    CComPtr<Context> context = makeObject<Context>();
    for (const Choice& choice : choices)
    {
        CComPtr<Node> node = makeObject<Node>();
        node->put_Name(CComBSTR(choice.first.c_str()));
        node->put_Value(CComVariant(choice.second.c_str()));
        context->m_nodes.push_back(CComPtr<ILOVNode>(node));
    }
    return CComPtr<ILOVContext>(context);
}
} // namespace lovhost
