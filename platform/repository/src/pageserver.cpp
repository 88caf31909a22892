// The page server. A document belongs to one LOV; it builds an engine report over the LOV's table
// (one group per level, in level order and sort) when a rowset or its missing parameters are first
// asked for, with the answered logon of the options' resolved-info holder, and keeps the report once
// the logon succeeded. Rowset metadata and group paths name the LOV's fields; they are translated to
// the table's columns before the engine reads them.
#include "pageserver.h"

#include "repository/pageserver.h"

#include "reportengine/connectioninfo.h"
#include "reportengine/cursor.h"
#include "reportengine/database.h"
#include "reportengine/fields.h"
#include "reportengine/grouppath.h"
#include "reportengine/groups.h"
#include "reportengine/propertybag.h"
#include "reportengine/reportdocument.h"
#include "reportengine/rowsetmeta.h"
#include "reportengine/values.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/object.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "com/classfactory.h"
#include "win/codepage.h"
#include "win/wide.h"

namespace repository {
namespace {

constexpr OLECHAR kUriPrefix[] = u"vqcuid:///";
// Keys into a connection's attribute bag. This one is also the key by which connectionFor pairs an
// answered connection with the document's own.
constexpr OLECHAR kDatabaseName[] = u"Database Name";
constexpr OLECHAR kServerName[] = u"Server Name";
constexpr OLECHAR kDatabaseDll[] = u"Database DLL";

// Makes an object and returns it twice: as a counted interface in out, and as a bare class pointer
// through which the caller fills in members. The bare pointer holds no reference, so it may be
// used only after success and while the interface is held.
template <class T, class I> HRESULT create(CComObject<T>*& object, I** out)
{
    *out = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // CreateInstance returns an object with a reference count of zero. The temporary reference
    // keeps it alive through QueryInterface; the Release then leaves only the caller's reference,
    // or destroys the object if the interface was refused.
    object->AddRef();
    hr = object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out));
    object->Release();
    return hr;
}

// The same steps as create, but with the interface chosen at run time, in the form the static
// class factories below take as their maker function.
template <class T> HRESULT makeObject(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    CComObject<T>* made = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&made);
    if (FAILED(hr))
        return hr;
    made->AddRef();
    hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
}

// Carries the caller's answers, logons and parameter values, to a document. It keeps the
// collections themselves, not copies, so a change made to a collection after the put is seen by
// the next document call that reads it.
class ResolvedInfoHolder : public CComObjectRootEx<CComMultiThreadModel>, public IResolvedInfoHolder
{
public:
    BEGIN_COM_MAP(ResolvedInfoHolder)
    COM_INTERFACE_ENTRY(IResolvedInfoHolder)
    END_COM_MAP()

    STDMETHOD(put_ConnectionInfos)(IVELConnectionInfos* infos) override
    {
        // The smart pointer takes its own reference and releases the previous collection; putting
        // null clears the answer.
        m_infos = infos;
        return S_OK;
    }
    STDMETHOD(get_ConnectionInfos)(IVELConnectionInfos** infos) override
    {
        if (!infos)
            return E_POINTER;
        // CopyTo adds a reference for the caller. With nothing stored it gives null and S_OK,
        // which is why connectionFor and applyParameterValues test the collection before counting
        // it.
        return m_infos.CopyTo(infos);
    }
    STDMETHOD(put_ParameterFields)(IVELFields* fields) override
    {
        m_fields = fields;
        return S_OK;
    }
    STDMETHOD(get_ParameterFields)(IVELFields** fields) override
    {
        if (!fields)
            return E_POINTER;
        return m_fields.CopyTo(fields);
    }

    CComPtr<IVELConnectionInfos> m_infos;
    CComPtr<IVELFields> m_fields;
};

// The options of CreateRowsetCursor. A holder that was not put reads back as null with S_OK, and
// the document then works without answers.
class RowsetOptions : public CComObjectRootEx<CComMultiThreadModel>, public IRowsetOptions
{
public:
    BEGIN_COM_MAP(RowsetOptions)
    COM_INTERFACE_ENTRY(IRowsetOptions)
    END_COM_MAP()

    STDMETHOD(put_ResolvedInfoHolder)(IResolvedInfoHolder* holder) override
    {
        m_holder = holder;
        return S_OK;
    }
    STDMETHOD(get_ResolvedInfoHolder)(IResolvedInfoHolder** holder) override
    {
        if (!holder)
            return E_POINTER;
        return m_holder.CopyTo(holder);
    }
    CComPtr<IResolvedInfoHolder> m_holder;
};

// The options of the two missing-information queries. Zero is the only flags value accepted; any
// other gives E_INVALIDARG, and nothing is stored for it.
class QueryOptions : public CComObjectRootEx<CComMultiThreadModel>, public IPageServerQueryOptions
{
public:
    BEGIN_COM_MAP(QueryOptions)
    COM_INTERFACE_ENTRY(IPageServerQueryOptions)
    END_COM_MAP()

    STDMETHOD(put_QueryFlags)(LONG flags) override { return flags == 0 ? S_OK : E_INVALIDARG; }
    STDMETHOD(put_ResolvedInfoHolder)(IResolvedInfoHolder* holder) override
    {
        m_holder = holder;
        return S_OK;
    }
    STDMETHOD(get_ResolvedInfoHolder)(IResolvedInfoHolder** holder) override
    {
        if (!holder)
            return E_POINTER;
        return m_holder.CopyTo(holder);
    }
    CComPtr<IResolvedInfoHolder> m_holder;
};

// Turns a null BSTR into an empty string, since a null BSTR is a valid way to pass empty text and
// the string constructor must not be given null.
std::u16string text(BSTR value) { return value ? std::u16string(value) : std::u16string(); }

// A failure of the engine leaves its error information on the thread; it is passed on as it is.
struct Failed
{
    // Returned unchanged to the COM caller by guarded, or to GetMissingParameterFields by
    // tryReport.
    HRESULT hr;
};

// Turns a failing HRESULT into an exception, so that the smart pointers of the helpers release
// what they hold on the way out. Success codes other than S_OK pass as success. Call it only
// beneath guarded or tryReport, because a C++ exception must not cross a COM method.
void check(HRESULT hr)
{
    if (FAILED(hr))
        throw Failed{hr};
}

// Both interfaces work on the one m_report, so a report built while asking for missing parameters
// is used again by the next rowset. OpenDocument sets the content, the LOV and the table before it
// hands the object out, and the methods rely on them.
class Document : public CComObjectRootEx<CComMultiThreadModel>,
                 public IPageServerDataInterface,
                 public IPageServerMissingInfo
{
public:
    BEGIN_COM_MAP(Document)
    COM_INTERFACE_ENTRY(IPageServerDataInterface)
    COM_INTERFACE_ENTRY(IPageServerMissingInfo)
    END_COM_MAP()

    STDMETHOD(put_MaxRecords)(LONG maximum) override
    {
        // Zero and negative numbers are both kept as 0, meaning that no limit is set. ensureReport
        // reads the value while it builds the report, so it has to be put before the first call
        // that does so.
        m_maxRecords = maximum > 0 ? maximum : 0;
        return S_OK;
    }

    STDMETHOD(CreateRowsetCursor)(IRowsetOptions* options, IVELGroupPath* path, IVELRowsetMetaData* metadata,
                                  IVELCursor** cursor) override
    {
        if (!cursor)
            return E_POINTER;
        *cursor = nullptr;
        if (!options || !path || !metadata)
            return E_POINTER;
        return guarded([&] {
            // Stays null if the options carry no holder; the two calls that receive it accept
            // null.
            CComPtr<IResolvedInfoHolder> holder;
            check(options->get_ResolvedInfoHolder(&holder));
            // The report must exist before anything below uses m_report. Parameter values are
            // applied on every call, not just when the report is built, so new answers reach a
            // kept report before its cursor is made.
            ensureReport(holder);
            applyParameterValues(holder);
            CComPtr<IVELRowsetController> rowsets;
            check(m_report->get_RowsetController(&rowsets));
            // Both translations build new objects, so the caller's path and metadata keep their
            // field names and can be used again.
            CComPtr<IVELGroupPath> columnsPath = translatePath(path);
            CComPtr<IVELRowsetMetaData> columnsMeta = translateMetadata(metadata);
            check(rowsets->CreateRowsetCursor(columnsPath, columnsMeta, 0, cursor));
            return S_OK;
        });
    }

    STDMETHOD(GetMissingConnectionInfos)(IPageServerQueryOptions* /*options*/, IVELConnectionInfos** infos) override
    {
        if (!infos)
            return E_POINTER;
        *infos = nullptr;
        // Until a logon succeeded the document's connection needs one: its answered logon, if any,
        // is applied to it before the next rowset.
        if (m_report)
            return S_OK;
        // The list holds one connection, since a document reads one table. It names the database
        // but carries no logon. When a report already exists, the caller gets null and S_OK
        // instead of a list.
        return guarded([&] {
            CComPtr<IVELConnectionInfos> missing;
            check(missing.CoCreateInstance(CLSID_VELConnectionInfos, nullptr, CLSCTX_ALL));
            check(missing->Add(newConnection()));
            *infos = missing.Detach();
            return S_OK;
        });
    }

    STDMETHOD(GetMissingParameterFields)(IPageServerQueryOptions* options, IVELFields** fields) override
    {
        if (!fields)
            return E_POINTER;
        *fields = nullptr;
        return guarded([&] {
            CComPtr<IResolvedInfoHolder> holder;
            // Options may be null here, unlike in CreateRowsetCursor. The holder is then null too,
            // and the report is tried with a connection that has no logon.
            if (options)
                check(options->get_ResolvedInfoHolder(&holder));
            // Without a report the parameters cannot be known, so a failed attempt ends in S_OK
            // with null fields. m_report is still null then, and GetMissingConnectionInfos goes on
            // listing the connection. An existing report skips the attempt.
            if (!m_report && FAILED(tryReport(holder)))
                return S_OK;
            // Answers go in before the query below, so that the query sees the parameters with the
            // values already given.
            applyParameterValues(holder);
            CComPtr<IVELDataDefinitionController> definition;
            check(m_report->get_DataDefinitionController(&definition));
            CComPtr<IVELParameterController> parameters;
            check(definition->get_ParameterController(&parameters));
            CComPtr<IVELPropertyBag> query;
            check(query.CoCreateInstance(CLSID_VELPropertyBag, nullptr, CLSCTX_ALL));
            check(query->put_LongValue(CComBSTR(u"Options"), kParameterOptionsNeedingValues));
            CComPtr<IVELFields> missing;
            check(parameters->GetParameterFields(query, &missing));
            LONG count = 0;
            if (missing)
                check(missing->get_Count(&count));
            // An empty collection is not handed out: the caller gets null both for no collection
            // and for a count of 0, and needs to test only for null.
            if (count > 0)
                *fields = missing.Detach();
            return S_OK;
        });
    }

    // Owns the content that m_lov points into, so it must live as long as that pointer is used.
    ContentPtr m_content;
    const repository_content::Lov* m_lov = nullptr;
    // The one table that the fields of all levels share, as OpenDocument has established.
    std::u16string m_table;

private:
    // The boundary between the throwing helpers and COM. A Failed becomes its own HRESULT, with
    // the error information on the thread left as it was, and a failed allocation becomes
    // E_OUTOFMEMORY.
    template <class F> HRESULT guarded(F&& body)
    {
        try {
            return body();
        } catch (const Failed& f) {
            return f.hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // Describes the LOV's database without user or password. It serves both as the missing
    // connection shown to the caller and as the pattern in connectionFor, so the database name
    // given out is the one later compared.
    CComPtr<IVELConnectionInfo> newConnection()
    {
        CComPtr<IVELConnectionInfo> connection;
        check(connection.CoCreateInstance(CLSID_VELConnectionInfo, nullptr, CLSCTX_ALL));
        CComPtr<IVELPropertyBag> attributes;
        check(connection->get_Attributes(&attributes));
        check(attributes->put_StringValue(CComBSTR(kDatabaseDll), CComBSTR(u"sqlite")));
        check(attributes->put_StringValue(CComBSTR(kServerName), CComBSTR(u"localhost")));
        check(attributes->put_StringValue(CComBSTR(kDatabaseName),
                                          CComBSTR(win::fromUtf8(m_lov->database.string()).c_str())));
        return connection;
    }

    // The answered connection of this document's database, or a new one without a logon.
    CComPtr<IVELConnectionInfo> connectionFor(IResolvedInfoHolder* holder)
    {
        // Made even when an answer will be used: it supplies the database name to look for, and it
        // is the result if nothing matches.
        CComPtr<IVELConnectionInfo> mine = newConnection();
        CComPtr<IVELConnectionInfos> answered;
        if (holder)
            check(holder->get_ConnectionInfos(&answered));
        LONG count = 0;
        if (answered)
            check(answered->get_Count(&count));
        CComBSTR database;
        CComPtr<IVELPropertyBag> attributes;
        check(mine->get_Attributes(&attributes));
        check(attributes->get_StringValue(CComBSTR(kDatabaseName), &database));
        // The first match in collection order wins. With answers for b.db and a.db and a LOV on
        // a.db, item 0 is passed over and item 1 is returned.
        for (LONG i = 0; i < count; ++i) {
            CComPtr<IVELConnectionInfo> info;
            check(answered->get_Item(i, &info));
            CComPtr<IVELPropertyBag> theirs;
            CComBSTR name;
            // An answer whose attributes or database name cannot be read is passed over rather
            // than failing the call, hence SUCCEEDED here instead of check. The names must be
            // equal character for character.
            if (info && SUCCEEDED(info->get_Attributes(&theirs)) && theirs &&
                SUCCEEDED(theirs->get_StringValue(CComBSTR(kDatabaseName), &name)) && text(name) == text(database))
                return info;
        }
        return mine;
    }

    // Lets GetMissingParameterFields treat a failed build as an ordinary result. Only Failed is
    // caught; a failed allocation goes on to guarded.
    HRESULT tryReport(IResolvedInfoHolder* holder)
    {
        try {
            ensureReport(holder);
            return S_OK;
        } catch (const Failed& f) {
            return f.hr;
        }
    }

    // Builds the report once. Work is done on a local pointer that is stored in m_report only
    // after the last step, so a failure anywhere discards the partial report and the next call
    // starts afresh with the answers its holder has then. Once the report is stored, a holder's
    // connections are no longer looked at.
    void ensureReport(IResolvedInfoHolder* holder)
    {
        if (m_report)
            return;
        CComPtr<IVELReportDocument> report;
        check(report.CoCreateInstance(CLSID_VELReportDocument, nullptr, CLSCTX_ALL));
        check(report->put_EngineLocation(CComBSTR(kEngineLocationInProcess)));
        check(report->NewReport());
        CComPtr<IVELReportOptions> options, copy;
        check(report->get_ReportOptions(&options));
        // The settings are made on a clone and reach the report together through
        // ModifyReportOptions; changing the clone alone has no effect on the report.
        check(options->Clone(VARIANT_TRUE, &copy));
        check(copy->put_SkipNullGroupValues(VARIANT_TRUE));
        check(copy->put_DistinctRows(VARIANT_TRUE));
        check(copy->put_CaseSensitive(VARIANT_FALSE));
        // With 0 the option is left as the new report has it, instead of writing a limit of zero.
        if (m_maxRecords > 0)
            check(copy->put_MaxRecordsToRead(m_maxRecords));
        check(report->ModifyReportOptions(copy));

        CComPtr<IVELTable> table;
        check(table.CoCreateInstance(CLSID_VELTable, nullptr, CLSCTX_ALL));
        check(table->put_Name(CComBSTR(m_table.c_str())));
        // The alias equals the table name because columnField names a field's table by that same
        // name.
        check(table->put_Alias(CComBSTR(m_table.c_str())));
        check(table->put_ConnectionInfo(connectionFor(holder)));
        CComPtr<IVELDatabaseController> database;
        check(report->get_DatabaseController(&database));
        // The table goes in before the groups, whose condition fields refer to its columns.
        check(database->AddTable(table, CComVariant()));

        CComPtr<IVELDataDefinitionController> definition;
        check(report->get_DataDefinitionController(&definition));
        CComPtr<IVELGroupController> groups;
        check(definition->get_GroupController(&groups));
        CComPtr<IVELSortController> sorts;
        check(definition->get_SortController(&sorts));
        // Group i stands for level i: each group is added at the end under its level's number. The
        // content must hold the field of every level, as the lookup result is used directly.
        for (size_t i = 0; i < m_lov->levels.size(); ++i) {
            const repository_content::Field* field = m_content->findField(m_lov->levels[i].field);
            CComPtr<IVELGroup> group;
            check(group.CoCreateInstance(CLSID_VELGroup, nullptr, CLSCTX_ALL));
            check(group->put_ConditionField(columnField(*field)));
            LONG index = 0;
            check(groups->Add(static_cast<LONG>(i), group, &index));
        }
        // A second pass, run when all groups exist, because a sort is addressed by its group's
        // index. A level's sort of 2 becomes direction 1 and any other value direction 0: levels
        // with sorts 1 and 2 give directions 0 and 1.
        for (size_t i = 0; i < m_lov->levels.size(); ++i)
            check(sorts->SetSortDirection(CComVariant(static_cast<LONG>(i)), m_lov->levels[i].sort == 2 ? 1 : 0));
        // From here on the document counts as logged on: GetMissingConnectionInfos reports nothing
        // missing and later calls use this report.
        m_report = report;
    }

    // The answered parameter values go to the report's parameters of the same name.
    void applyParameterValues(IResolvedInfoHolder* holder)
    {
        // A null holder, a holder without fields and an empty collection all end as a count of 0
        // and leave the report alone. Callers must have the report built first, as m_report is
        // used without a test.
        CComPtr<IVELFields> answered;
        if (holder)
            check(holder->get_ParameterFields(&answered));
        LONG count = 0;
        if (answered)
            check(answered->get_Count(&count));
        if (count == 0)
            return;
        CComPtr<IVELDataDefinitionController> definition;
        check(m_report->get_DataDefinitionController(&definition));
        CComPtr<IVELParameterController> parameters;
        check(definition->get_ParameterController(&parameters));
        for (LONG i = 0; i < count; ++i) {
            CComPtr<IVELField> field;
            check(answered->get_Item(i, &field));
            // The collection is of general fields, so each one is asked for the parameter
            // interface; those without it are skipped.
            CComQIPtr<IVELParameterField> parameter(field.p);
            if (!parameter)
                continue;
            CComBSTR name;
            check(parameter->get_Name(&name));
            CComPtr<IVELValues> values;
            check(parameter->get_CurrentValues(&values));
            // A parameter that comes without a values collection is not passed on, which leaves
            // the report's current values for it as they are.
            if (values)
                check(parameters->SetCurrentValues(CComBSTR(u""), name, values));
        }
    }

    // An engine field of the document's table named by a field object's column.
    CComPtr<IVELField> columnField(const repository_content::Field& field)
    {
        // Used for group conditions and for rowset columns alike, so both name a column in the
        // same way.
        CComPtr<IVELDBField> column;
        check(column.CoCreateInstance(CLSID_VELDBField, nullptr, CLSCTX_ALL));
        check(column->put_Name(CComBSTR(win::fromUtf8(field.column).c_str())));
        check(column->put_TableName(CComBSTR(win::fromUtf8(field.table).c_str())));
        // The number is handed over as it is, so the content must store types in the engine's own
        // numbering.
        check(column->put_Type(static_cast<KtFieldValueTypeEnum>(field.type)));
        return CComPtr<IVELField>(column);
    }

    // The field object of the LOV that a name denotes: a level's or a description field's name.
    const repository_content::Field* fieldNamed(const std::u16string& name) const
    {
        // Searches level by level, each level's own field before its description fields, and
        // returns the first exact match. If a description of level 0 and the field of level 1
        // share a name, the description is found. An unknown name gives null, which both
        // translators turn into E_INVALIDARG.
        for (const repository_content::Level& level : m_lov->levels) {
            const repository_content::Field* field = m_content->findField(level.field);
            if (win::fromUtf8(field->name) == name)
                return field;
            for (const std::string& described : level.descriptionFields) {
                const repository_content::Field* description = m_content->findField(described);
                if (win::fromUtf8(description->name) == name)
                    return description;
            }
        }
        return nullptr;
    }

    // Rebuilds the path element by element, in the same order and with values unchanged. An
    // element named Country with value France, whose field has the column CTRY, is rebuilt from
    // CTRY and France. An unknown name abandons the whole path, so the engine does not see a
    // shortened one.
    CComPtr<IVELGroupPath> translatePath(IVELGroupPath* path)
    {
        CComPtr<IVELGroupPath> columns;
        check(columns.CoCreateInstance(CLSID_VELGroupPath, nullptr, CLSCTX_ALL));
        check(columns->put_FieldNamed(VARIANT_TRUE));
        LONG count = 0;
        check(path->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            CComBSTR name, value;
            check(path->GetElement(i, &name, &value));
            const repository_content::Field* field = fieldNamed(text(name));
            // repositoryError posts the message on the thread first; the exception then carries
            // only the code, and guarded returns it with that message still in place.
            if (!field)
                throw Failed{repositoryError(E_INVALIDARG, u"The LOV has no field " + text(name))};
            check(columns->Add(CComVariant(
                reportengine::groupPathElement(win::fromUtf8(field->column), text(value)).c_str())));
        }
        return columns;
    }

    // Takes over the fields alone, in the order given, so that the columns follow the caller's
    // field order. Metadata without a field collection yields an empty one.
    CComPtr<IVELRowsetMetaData> translateMetadata(IVELRowsetMetaData* metadata)
    {
        CComPtr<IVELFields> named;
        check(metadata->get_Fields(&named));
        CComPtr<IVELRowsetMetaData> columnsMeta;
        check(columnsMeta.CoCreateInstance(CLSID_VELRowsetMetaData, nullptr, CLSCTX_ALL));
        CComPtr<IVELFields> columns;
        check(columns.CoCreateInstance(CLSID_VELFields, nullptr, CLSCTX_ALL));
        LONG count = 0;
        if (named)
            check(named->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            CComPtr<IVELField> field;
            check(named->get_Item(i, &field));
            CComBSTR name;
            check(field->get_Name(&name));
            const repository_content::Field* object = fieldNamed(text(name));
            if (!object)
                throw Failed{repositoryError(E_INVALIDARG, u"The LOV has no field " + text(name))};
            check(columns->Add(columnField(*object)));
        }
        check(columnsMeta->put_Fields(columns));
        return columnsMeta;
    }

    // Null until ensureReport has succeeded. Being set is also the sign that no connection is
    // missing.
    CComPtr<IVELReportDocument> m_report;
    LONG m_maxRecords = 0;
};

// Opens documents by URI. Each document gets its own share of the content, so it can outlive the
// factory.
class ReportFactory : public CComObjectRootEx<CComMultiThreadModel>, public IPageServerReportFactory
{
public:
    BEGIN_COM_MAP(ReportFactory)
    COM_INTERFACE_ENTRY(IPageServerReportFactory)
    END_COM_MAP()

    STDMETHOD(OpenDocument)(VARIANT uri, IUnknown** document) override
    {
        if (!document)
            return E_POINTER;
        *document = nullptr;
        // Errors here are returned directly rather than thrown through check, so a failed
        // allocation is the one exception translated.
        try {
            const std::u16string prefix = kUriPrefix;
            // A text shorter than the prefix also compares unequal and is refused, so the substr
            // below starts within the text. A bare prefix passes and gives an empty CUID to look
            // up.
            if (uri.vt != VT_BSTR || text(uri.bstrVal).compare(0, prefix.size(), prefix) != 0)
                return repositoryError(E_INVALIDARG, u"A document is named by vqcuid:///<CUID>");
            const std::string cuid = win::toUtf8(text(uri.bstrVal).substr(prefix.size()));
            const repository_content::Lov* lov = m_content->findLov(cuid);
            // The CUID may also name an instance, which opens the document of the LOV it belongs
            // to. LOVs are searched first.
            if (!lov)
                if (const repository_content::Instance* instance = m_content->findInstance(cuid))
                    lov = m_content->findLov(instance->lov);
            if (!lov)
                return repositoryError(E_INVALIDARG, u"No LOV and no instance " + win::fromUtf8(cuid));
            // The first level sets the table and each later one must repeat it: levels on A, A and
            // B fail at the third with E_NOTIMPL. This gives ensureReport a single table to add
            // for all its groups.
            std::string table;
            for (const repository_content::Level& level : lov->levels) {
                const std::string& own = m_content->findField(level.field)->table;
                if (!table.empty() && own != table)
                    return repositoryError(E_NOTIMPL, u"The page server reads LOVs of one table only");
                table = own;
            }
            // With no levels the loop does not run and the name stays empty, so there would be no
            // table to build a report over.
            if (table.empty())
                return repositoryError(E_INVALIDARG, u"The LOV " + win::fromUtf8(cuid) + u" has no levels");
            CComObject<Document>* made = nullptr;
            CComPtr<IPageServerDataInterface> data;
            HRESULT hr = create(made, &data);
            if (FAILED(hr))
                return hr;
            // The reference in data keeps the object alive while its members are set. They must be
            // in place before QueryInterface hands the document to the caller; data then drops its
            // own reference on return.
            made->m_content = m_content;
            made->m_lov = lov;
            made->m_table = win::fromUtf8(table);
            return data.QueryInterface(document);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // Set by makeReportFactory right after creation; OpenDocument needs it for every lookup.
    ContentPtr m_content;
};

// The registration below takes the addresses of these factories, so they are static objects that
// stay in place while registered.
com::StaticClassFactory g_holderFactory(makeObject<ResolvedInfoHolder>);
com::StaticClassFactory g_rowsetOptionsFactory(makeObject<RowsetOptions>);
com::StaticClassFactory g_queryOptionsFactory(makeObject<QueryOptions>);

} // namespace

// The content is stored after creation because CreateInstance takes no arguments; the reference in
// factory keeps the object alive meanwhile. The factory pointer must not be null, since create
// writes to it at once.
HRESULT makeReportFactory(const ContentPtr& content, IUnknown** factory)
{
    CComObject<ReportFactory>* made = nullptr;
    HRESULT hr = create(made, factory);
    if (SUCCEEDED(hr))
        made->m_content = content;
    return hr;
}

// Covers the classes that need no content and can therefore be made from a CLSID alone. Report
// factories come from makeReportFactory and documents from OpenDocument, which supply the content.
// Each registration here has its counterpart in revokePageServerClasses, so a class added to one
// must be added to the other.
void registerPageServerClasses()
{
    com::registerProcessClass(CLSID_ResolvedInfoHolder, &g_holderFactory);
    com::registerProcessClass(CLSID_RowsetOptions, &g_rowsetOptionsFactory);
    com::registerProcessClass(CLSID_PageServerQueryOptions, &g_queryOptionsFactory);
}

// Undoes the registrations in reverse order.
void revokePageServerClasses()
{
    com::revokeProcessClass(CLSID_PageServerQueryOptions);
    com::revokeProcessClass(CLSID_RowsetOptions);
    com::revokeProcessClass(CLSID_ResolvedInfoHolder);
}

} // namespace repository
