// The LOV field node: its values, its links, its deep clone and its persistence.
#include "persistent.h"

#include "reportengine/lovfield.h"

#include "atl/errorinfo.h"

#include <unordered_map>

namespace reportengine
{
namespace
{
class LOVField : public CComObjectRootEx<CComMultiThreadModel>, public ILOVField, public Persistent
{
public:
    BEGIN_COM_MAP(LOVField)
    COM_INTERFACE_ENTRY(ILOVField)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Name)(BSTR* name) override { return getText(m_name, name); }
    STDMETHOD(put_Name)(BSTR name) override { return putText(m_name, name); }
    STDMETHOD(get_Description)(BSTR* description) override { return getText(m_description, description); }
    STDMETHOD(put_Description)(BSTR description) override { return putText(m_description, description); }
    STDMETHOD(get_Field)(IVELField** field) override { return getObject(m_field, field); }
    // Null is allowed here and in the two link setters below, and clears the member. The links are
    // not checked when set, so a cycle is found only by a deep clone.
    STDMETHOD(put_Field)(IVELField* field) override { m_field = field; return S_OK; }
    STDMETHOD(get_Sibling)(ILOVField** sibling) override { return getObject(m_sibling, sibling); }
    STDMETHOD(put_Sibling)(ILOVField* sibling) override { m_sibling = sibling; return S_OK; }
    STDMETHOD(get_Child)(ILOVField** child) override { return getObject(m_child, child); }
    STDMETHOD(put_Child)(ILOVField* child) override { m_child = child; return S_OK; }
    STDMETHOD(get_SortOrder)(LOVDSSortOrderEnum* order) override { return getPlain(m_sortOrder, order); }
    STDMETHOD(put_SortOrder)(LOVDSSortOrderEnum order) override { m_sortOrder = order; return S_OK; }

    STDMETHOD(Clone)(VARIANT_BOOL deep, ILOVField** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        try
        {
            // Only the exact value VARIANT_TRUE, which is -1, asks for a deep clone; any other
            // value, 1 included, takes this branch. The shallow copy points to the same sibling
            // and child objects as the original, so a change made in one of those shows through
            // both nodes.
            if (deep != VARIANT_TRUE)
            {
                CComPtr<ILOVField> copy;
                HRESULT hr = copyNode(this, copy);
                if (SUCCEEDED(hr) && SUCCEEDED(hr = copy->put_Sibling(m_sibling)) &&
                    SUCCEEDED(hr = copy->put_Child(m_child)))
                    *clone = copy.Detach();
                return hr;
            }
            // Both containers live for one clone call. The map leads from each finished original
            // to its copy, and open is the path of nodes from the root to the one being copied.
            // The keys are plain pointers without references; the originals are kept alive by the
            // links that led to them.
            std::unordered_map<ILOVField*, CComPtr<ILOVField>> copies;
            std::vector<ILOVField*> open;
            CComPtr<ILOVField> copy;
            HRESULT hr = deepCopy(this, copies, open, copy);
            // The result is handed over only after the whole structure was copied. On failure the
            // caller sees null, and the partial copies are released with the local variables.
            if (SUCCEEDED(hr))
                *clone = copy.Detach();
            return hr;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"LOVField"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr;
        // Members are written one after another until one fails. A null field or link is written
        // as a null object, but one that does not offer IKTXmlSerialize makes the whole save fail.
        if (FAILED(hr = writer->WriteString(u"Name", m_name, context, nullptr)) ||
            FAILED(hr = writer->WriteString(u"Description", m_description, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"SortOrder", m_sortOrder, context, nullptr)) ||
            FAILED(hr = writeObject(writer, u"Field", m_field, context)) ||
            FAILED(hr = writeObject(writer, u"Sibling", m_sibling, context)))
            return hr;
        return writeObject(writer, u"Child", m_child, context);
    }
    ULONG memberType(std::u16string_view path) const override
    {
        // These names have to match those in saveMembers and loadMember. A member added to only
        // one of the three is either not written or passed over on load.
        if (path == u"Name" || path == u"Description")
            return SAXVT_STRING;
        if (path == u"SortOrder")
            return SAXVT_LONG;
        if (path == u"Field" || path == u"Sibling" || path == u"Child")
            return SAXVT_OBJECT;
        return kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"Name")
            return take(value, m_name);
        if (path == u"Description")
            return take(value, m_description);
        if (path == u"Field")
            return take(value, m_field);
        if (path == u"Sibling")
            return take(value, m_sibling);
        if (path == u"Child")
            return take(value, m_child);
        // What remains is SortOrder, because deliver turns away paths that memberType does not
        // know before it calls this method. A new member of another type therefore needs its own
        // test above this line.
        LONG order = 0;
        HRESULT hr = take(value, order);
        m_sortOrder = static_cast<LOVDSSortOrderEnum>(order);
        return hr;
    }

private:
    // A new node with the values of node and no links.
    static HRESULT copyNode(ILOVField* node, CComPtr<ILOVField>& copy)
    {
        // The values are read through the interface rather than from members, so this also works
        // for a node implemented by another class. The links are left null for the caller to fill:
        // Clone shares the originals, deepCopy sets copies.
        HRESULT hr = make(makeLOVField, &copy);
        if (FAILED(hr))
            return hr;
        CComBSTR name, description;
        CComPtr<IVELField> field;
        LOVDSSortOrderEnum order = LOVDSSortOrderNoSort;
        if (FAILED(hr = node->get_Name(&name)) || FAILED(hr = node->get_Description(&description)) ||
            FAILED(hr = node->get_Field(&field)) || FAILED(hr = node->get_SortOrder(&order)) ||
            FAILED(hr = copy->put_Name(name)) || FAILED(hr = copy->put_Description(description)) ||
            FAILED(hr = copy->put_Field(field)) || FAILED(hr = copy->put_SortOrder(order)))
            return hr;
        return S_OK;
    }

    // A node reached twice by different paths is copied once, so shared subtrees stay shared; a node
    // that leads back to itself makes the tree cyclic, which no copy can end.
    static HRESULT deepCopy(ILOVField* node, std::unordered_map<ILOVField*, CComPtr<ILOVField>>& copies,
                            std::vector<ILOVField*>& open, CComPtr<ILOVField>& copy)
    {
        // This test has to come before any recursion, because a cycle would otherwise never end.
        // Only nodes on the current path count: if A has child B and B has sibling A, open holds A
        // and B when A is reached again, and the clone fails with E_INVALIDARG.
        for (ILOVField* ancestor : open)
            if (ancestor == node)
                return AtlReportError(CLSID_LOVField, u"The LOV field tree is cyclic: a node leads back to itself",
                                      IID_ILOVField, E_INVALIDARG);
        // Suppose A has sibling C and child B, and both C and B have the child D. The sibling goes
        // first, so D is copied below C and entered in the map; when B reaches D, the same copy is
        // returned and D' stays shared by C' and B'.
        auto known = copies.find(node);
        if (known != copies.end())
        {
            copy = known->second;
            return S_OK;
        }
        HRESULT hr = copyNode(node, copy);
        if (FAILED(hr))
            return hr;
        open.push_back(node);
        CComPtr<ILOVField> sibling, child, siblingCopy, childCopy;
        // A null sibling ends the condition with hr still a success, so the child is handled next.
        // A failure in any call leaves its code in hr and skips the child. The root's own sibling
        // is followed too, so a deep clone covers everything reachable from the node.
        if (SUCCEEDED(hr = node->get_Sibling(&sibling)) && sibling &&
            SUCCEEDED(hr = deepCopy(sibling, copies, open, siblingCopy)))
            hr = copy->put_Sibling(siblingCopy);
        if (SUCCEEDED(hr) && SUCCEEDED(hr = node->get_Child(&child)) && child &&
            SUCCEEDED(hr = deepCopy(child, copies, open, childCopy)))
            hr = copy->put_Child(childCopy);
        // Done before hr is tested, so that each call leaves open as it found it, on the error
        // path as well.
        open.pop_back();
        if (FAILED(hr))
            return hr;
        // A node is entered only once both of its links are set, so a copy taken from the map is
        // always complete. A node still being copied is caught by the scan of open instead.
        copies.emplace(node, copy);
        return S_OK;
    }

    CComBSTR m_name;
    CComBSTR m_description;
    CComPtr<IVELField> m_field;
    CComPtr<ILOVField> m_sibling;
    CComPtr<ILOVField> m_child;
    LOVDSSortOrderEnum m_sortOrder = LOVDSSortOrderNoSort;
};
} // namespace

HRESULT makeLOVField(REFIID riid, void** ppv) { return createObject<LOVField>(riid, ppv); }
} // namespace reportengine
