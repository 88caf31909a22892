// MissingInfoHandler: a data source's prompting state. Failed logons and parameter fields that need
// values become pending prompt groups; the host fetches them (getMissingInfo), answers them and hands
// them back (setMissingInfo), which moves them to the resolved set; the roads then apply the resolved
// answers to the connection infos and parameter fields of their next read.
//
// States: no collection, a pending set, a resolved set, or both. A group is in the pending set from
// the failure that made it until an answer of the same name arrives; it is in the resolved set from
// that answer on, replaced by a later answer of the same name, and removed only when the answered
// logon fails again. Groups are matched by name (exact, case-sensitive; a null name equals "").
//
// No lock: the handler is reached only through its data source, one host call at a time. Every
// operation returns an HRESULT and lets no exception out (a failed allocation is E_OUTOFMEMORY).
// Nothing here writes a server, database, user name or password into a trace, a log or error
// information.
#pragma once

#include "reportengine/connectioninfo.h"
#include "reportengine/converter.h"
#include "reportengine/fields.h"
#include "reportengine/parametercontroller.h"
#include "reportengine/prompts.h"

#include "atl/bstr.h"
#include "atl/comptr.h"

// ATL's declarations are hidden in every module; the handler, which holds ATL members, is the module's
// own as well.
#pragma GCC visibility push(hidden)

class MissingInfoHandler
{
public:
    // Copies the locale: a later change of the data source's locale does not reach the handler. A
    // converter that cannot be made is not reported; every conversion is E_UNEXPECTED then.
    explicit MissingInfoHandler(const ULONG* localeID);
    virtual ~MissingInfoHandler();
    MissingInfoHandler(const MissingInfoHandler&) = delete;
    MissingInfoHandler& operator=(const MissingInfoHandler&) = delete;

    // The exchange with the host. getMissingInfo hands out the pending collection itself; *groups
    // must be null on entry (E_UNEXPECTED otherwise) and stays as it was when nothing is pending.
    HRESULT getMissingInfo(IPromptGroups** groups);
    HRESULT setMissingInfo(IPromptGroups* groups);

    // Logon side.
    HRESULT handleTableLogonFailure(IVELConnectionInfo* connection);
    // Applies a resolved answer; *applied is 1 when one was. For the query driver the reference is
    // replaced by the inner connection info that carries the real logon.
    HRESULT updateTableLogonInfo(CComPtr<IVELConnectionInfo>& connection, SHORT* applied);
    HRESULT updateConnInfoFromPromptGroup(IPromptGroup* group, IVELConnectionInfo* connection);
    HRESULT createConnectionInfosFromPromptGroups(IVELConnectionInfos** connections);

    // Parameter side.
    HRESULT addParameterPromptGroups(IVELFields* fields);
    // A new collection of the fields that have an answer, each carrying it as its current values;
    // *resolvedFields stays untouched when no field has one.
    HRESULT getResolvedParameterFields(IVELFields* fields, IVELFields** resolvedFields);
    HRESULT applyResolvedParameterValues(IVELParameterFieldController* controller, IVELFields* fields);
    HRESULT setParameterFieldFromPrompt(IPromptGroup* group, IVELParameterField* field);
    HRESULT createParameterFieldsFromPromptGroups(IVELFields** fields);

    // Shared building blocks.
    struct ConnectionNames
    {
        CComBSTR server;
        CComBSTR driver;
        CComBSTR database;
        CComBSTR singleSignOn;
        CComBSTR groupName;
        CComBSTR groupNameWithoutDriver;
    };
    HRESULT getNamesFromConnInfo(IVELConnectionInfo* connection, ConnectionNames& names);

    // The first group whose name equals name, or else alternativeName when that is not empty, with its
    // index; S_OK and *group untouched (index 0) when none does.
    HRESULT findPromptGroupByName(BSTR name, IPromptGroups* groups, LONG* index, IPromptGroup** group,
                                  BSTR alternativeName);
    HRESULT findPromptByName(BSTR name, IPromptGroup* group, IPrompt** prompt);
    HRESULT createPrompt(BSTR name, BSTR description, ParameterValueType type, IPrompt** prompt);
    HRESULT setPromptDiscreteValue(IPrompt* prompt, BSTR text, VARIANT_BOOL allowCustom);
    HRESULT getPromptValue(IPrompt* prompt, BSTR* text);
    HRESULT getPromptTypedValue(IPrompt* prompt, VARIANT* value);
    HRESULT getParameterPromptGroupName(IVELField* field, BSTR* promptName, BSTR* promptText, BSTR* groupName);
    HRESULT setDefaultRangeLimits(IVELParameterField* field);

    static HRESULT getFieldValueTypeName(KtFieldValueTypeEnum type, BSTR* name);
    static HRESULT toParameterValueType(KtFieldValueTypeEnum type, ParameterValueType* parameterType);
    static HRESULT toFieldValueType(ParameterValueType parameterType, KtFieldValueTypeEnum* type);
    static HRESULT toPromptBoundType(LONG fieldBoundType, LONG* promptBoundType);
    static HRESULT toFieldBoundType(LONG promptBoundType, LONG* fieldBoundType);
    static ParameterSortingType toPromptSortingType(LONG sortType);

    HRESULT mergePromptGroups(CComPtr<IPromptGroups>& target, IPromptGroups* incoming, VARIANT_BOOL addBack);
    HRESULT storeResolvedPromptGroups(CComPtr<IPromptGroups>& resolved, IPromptGroups* incoming);

    HRESULT fieldValuesToPromptValues(IVELValues* fieldValues, ParameterValueType type, IValues* descriptions,
                                      IValues** promptValues);
    HRESULT setPromptFromParameterField(IVELParameterField* field, IPrompt* prompt);
    HRESULT promptValuesToFieldValues(IValues* promptValues, ParameterValueType type, IVELValues** fieldValues);

    ULONG localeID() const { return m_localeID; }

private:
    HRESULT addPendingGroup(IPromptGroup* group);
    HRESULT dropFailedAnswer(const ConnectionNames& names);
    HRESULT refreshPendingLogonGroup(IPromptGroup* group, IVELConnectionInfo* connection, const ConnectionNames& names);
    HRESULT addLogonPrompt(IPrompts* prompts, const OLECHAR* name, UINT descriptionId, BSTR value, const OLECHAR* editMask,
                           bool isPassword);
    CComBSTR loadPromptLabel(UINT id) const;

    CComPtr<IPromptGroups> m_pPendingPromptGroups;
    CComPtr<IPromptGroups> m_pResolvedPromptGroups;
    CComPtr<IPromptValueConverter> m_pValueConverter;
    ULONG m_localeID;
};

#pragma GCC visibility pop
