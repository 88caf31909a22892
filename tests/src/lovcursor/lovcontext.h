// A host's context of chosen values for tests and benchmarks: nodes of a name and a value, and a
// context whose count may be set apart from its nodes (a host that reports a negative count). Each
// file that includes it has its own copy (ATL's bases are hidden from other libraries).
#pragma once

#include "module/lovinterfaces.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/object.h"
#include "atl/variant.h"

#include <utility>
#include <vector>

namespace
{
class LovNode : public CComObjectRootEx<CComMultiThreadModel>, public ILOVNode
{
public:
    BEGIN_COM_MAP(LovNode)
    COM_INTERFACE_ENTRY(ILOVNode)
    END_COM_MAP()

    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    STDMETHOD(get_Name)(BSTR* name) override { return m_name.CopyTo(name); }
    STDMETHOD(put_Name)(BSTR name) override { return m_name.AssignBSTR(name); }
    STDMETHOD(get_Value)(VARIANT* value) override
    {
        VariantInit(value);
        return VariantCopy(value, &m_value);
    }
    STDMETHOD(put_Value)(VARIANT value) override { return m_value.Copy(&value); }

    CComBSTR m_name;
    CComVariant m_value;
};

// A context whose count may be set apart from its nodes (a host that reports a negative count).
class LovContext : public CComObjectRootEx<CComMultiThreadModel>, public ILOVContext
{
public:
    BEGIN_COM_MAP(LovContext)
    COM_INTERFACE_ENTRY(ILOVContext)
    END_COM_MAP()

    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetNodeCount)(LONG* count) override
    {
        *count = m_count >= 0 ? static_cast<LONG>(m_nodes.size()) : m_count;
        return S_OK;
    }
    STDMETHOD(get_Node)(LONG index, ILOVNode** node) override { return m_nodes[static_cast<size_t>(index)].CopyTo(node); }

    std::vector<CComPtr<ILOVNode>> m_nodes;
    LONG m_count = 0; // negative: the count reported instead of the nodes'
};

inline CComPtr<ILOVContext> makeContext(const std::vector<std::pair<const char16_t*, CComVariant>>& chosen)
{
    CComObject<LovContext>* context = nullptr;
    CComObject<LovContext>::CreateInstance(&context);
    CComPtr<ILOVContext> hold(context);
    for (const auto& [name, value] : chosen)
    {
        CComObject<LovNode>* node = nullptr;
        CComObject<LovNode>::CreateInstance(&node);
        node->m_name = name;
        node->m_value = value;
        context->m_nodes.emplace_back(node);
    }
    return hold;
}
} // namespace
