// The report's table joins.
#include "engineobjects.h"

#include "reportengine/tablejoin.h"

namespace reportengine
{
namespace
{
// Holds one join between two tables of a report: a source and a target alias, a list of field
// names for each side, and the join type. Each property is set and read on its own, and the
// setters do not compare one with another.
class TableJoin : public CComObjectRootEx<CComMultiThreadModel>, public IVELTableJoin
{
public:
    BEGIN_COM_MAP(TableJoin)
    COM_INTERFACE_ENTRY(IVELTableJoin)
    END_COM_MAP()

    STDMETHOD(get_SourceTable)(BSTR* alias) override { return getText(m_source, alias); }
    STDMETHOD(put_SourceTable)(BSTR alias) override { return putText(m_source, alias); }
    STDMETHOD(get_TargetTable)(BSTR* alias) override { return getText(m_target, alias); }
    STDMETHOD(put_TargetTable)(BSTR alias) override { return putText(m_target, alias); }
    STDMETHOD(get_SourceFields)(IVELStrings** names) override { return getObject(m_sourceFields, names); }
    // The join shares the caller's list and holds a reference to it. Null is accepted and drops
    // the list.
    STDMETHOD(put_SourceFields)(IVELStrings* names) override { m_sourceFields = names; return S_OK; }
    STDMETHOD(get_TargetFields)(IVELStrings** names) override { return getObject(m_targetFields, names); }
    STDMETHOD(put_TargetFields)(IVELStrings* names) override { m_targetFields = names; return S_OK; }
    STDMETHOD(get_JoinType)(LONG* type) override { return getPlain(m_type, type); }
    STDMETHOD(put_JoinType)(LONG type) override
    {
        // Both ends are valid types. The check relies on the join constants running without gaps
        // from kJoinEqual to kJoinNotEqual.
        if (type < kJoinEqual || type > kJoinNotEqual)
            return E_INVALIDARG;
        m_type = type;
        return S_OK;
    }

private:
    CComBSTR m_source;
    CComBSTR m_target;
    CComPtr<IVELStrings> m_sourceFields;
    CComPtr<IVELStrings> m_targetFields;
    LONG m_type = kJoinEqual;
};
} // namespace

HRESULT makeTableJoin(REFIID riid, void** ppv) { return createObject<TableJoin>(riid, ppv); }
} // namespace reportengine
