// Groups and their date options.
#include "engineobjects.h"

#include "reportengine/groups.h"

namespace reportengine
{
namespace
{
class DateGroupOptions : public CComObjectRootEx<CComMultiThreadModel>, public IVELDateGroupOptions
{
public:
    BEGIN_COM_MAP(DateGroupOptions)
    COM_INTERFACE_ENTRY(IVELDateGroupOptions)
    END_COM_MAP()

    STDMETHOD(get_Condition)(LONG* condition) override { return getPlain(m_condition, condition); }
    STDMETHOD(put_Condition)(LONG condition) override
    {
        // The condition is accepted from kDateGroupByDay through kDateGroupByEachValue, both ends
        // included. Any other value is refused before the assignment, so the previous condition
        // stays in force.
        if (condition < kDateGroupByDay || condition > kDateGroupByEachValue)
            return E_INVALIDARG;
        m_condition = condition;
        return S_OK;
    }

private:
    LONG m_condition = kDateGroupByDay;
};

class Group : public CComObjectRootEx<CComMultiThreadModel>, public IVELGroup
{
public:
    BEGIN_COM_MAP(Group)
    COM_INTERFACE_ENTRY(IVELGroup)
    END_COM_MAP()

    HRESULT FinalConstruct() { return createObject<DateGroupOptions>(&m_options); }

    STDMETHOD(get_ConditionField)(IVELField** field) override { return getObject(m_field, field); }
    STDMETHOD(put_ConditionField)(IVELField* field) override
    {
        // Null is refused, so a condition field can be replaced but not removed. Until the first
        // successful put, get_ConditionField has a null member to hand out.
        if (!field)
            return E_POINTER;
        m_field = field;
        return S_OK;
    }
    STDMETHOD(get_Options)(IUnknown** options) override
    {
        if (!options)
            return E_POINTER;
        // The query adds the caller's reference. No null check is needed on m_options, because
        // FinalConstruct creates it and a group whose FinalConstruct fails is never handed out.
        return m_options->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(options));
    }

private:
    CComPtr<IVELField> m_field;
    CComPtr<IVELDateGroupOptions> m_options;
};
} // namespace

HRESULT makeGroup(REFIID riid, void** ppv) { return createObject<Group>(riid, ppv); }
} // namespace reportengine
