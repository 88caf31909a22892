// The repository source's LOV definition: the LOV object by CUID, all its field objects with one
// query, the record of levels, description fields and sorts, the engine fields built from field
// objects, and the LOV field tree handed out by get_Schema.
#include "lovds/twlovdatasource.h"
#include "lovds/twlovsource.h"

#include "lovcursor/comerror.h"
#include "lovcursor/lovhelper.h"

#include "orb/jtc.h"
#include "win/codepage.h"

#include <set>
#include <string>

namespace
{
// Key under which each bag of the record's sort list holds its level's sort type;
// loadLOVDefinition writes it as a long.
constexpr OLECHAR kSortTypeKey[] = u"LOV_Field_Sort_Type";
// Goes into the TOP clause of the field-object query, so the number of rows asked for is stated
// outright.
constexpr LONG kMaxFieldObjects = 1000000;

// Reads entry `position` of a repository list whose entries are named by their 1-based number as
// text: position 3 is looked up as "3". The value is converted to a string whatever type it had,
// and the caller's cuid takes over that string.
HRESULT entryCuid(ISOrraProperties* entries, LONG position, CComBSTR& cuid)
{
    CComVariant index(position);
    HRESULT hr = index.ChangeType(VT_BSTR);
    if (FAILED(hr))
        return hr;
    CComPtr<ISOrraProperty> entry;
    hr = entries->get_Item(index, &entry);
    if (FAILED(hr))
        return hr;
    if (!entry)
        return E_UNEXPECTED;
    CComVariant value;
    hr = entry->get_Value(&value);
    if (FAILED(hr))
        return hr;
    hr = value.ChangeType(VT_BSTR);
    if (FAILED(hr))
        return hr;
    cuid.Attach(value.bstrVal);
    // The string now belongs to cuid. Marking the variant empty keeps its destructor from freeing
    // the same string again.
    value.vt = VT_EMPTY;
    return S_OK;
}

// The object a CUID names in the field-object bag, when it answers both interfaces asked for.
HRESULT lookUp(IVELPropertyBag* bag, BSTR cuid, CComVariant& found)
{
    // Releases what an earlier look-up left in the variant, since get_Item writes over it. An
    // empty variant afterwards means the bag does not hold the CUID.
    found.Clear();
    return bag->get_Item(cuid, &found);
}

// Gives a borrowed pointer without AddRef, valid only while the variant keeps its value. Null
// stands for a CUID that was not found as well as for a value that is no object.
IUnknown* heldObject(const CComVariant& value)
{
    if (value.vt == VT_DISPATCH)
        return value.pdispVal;
    if (value.vt == VT_UNKNOWN)
        return value.punkVal;
    return nullptr;
}
} // namespace

// Copies by byte length, so a string with embedded nulls survives whole, and null clears the
// member. The copy is made before the old string is let go, so running out of memory leaves the
// old CUID in place.
HRESULT CTWLOVDataSource::setRptInstanceCUID(BSTR cuid)
{
    // The same pointer means the member's own string was passed in, or null over null; in both
    // cases nothing has to change.
    if (cuid == m_bstrRptInstanceCUID.m_str)
        return S_OK;
    CComBSTR copy;
    if (cuid)
    {
        copy.Attach(SysAllocStringByteLen(reinterpret_cast<const char*>(cuid), SysStringByteLen(cuid)));
        if (!copy)
            return E_OUTOFMEMORY;
    }
    m_bstrRptInstanceCUID.Attach(copy.Detach());
    return S_OK;
}

// Brings the source to the state the page-server road needs, in a fixed order: session,
// definition, instance CUID. Steps already done are skipped, so it can be called before each use.
// It raises on failure instead of returning a code.
void CTWLOVDataSource::ensureLOVLoaded()
{
    if (!m_pOrraStore)
        throwIfFailed(getDerurezoviSessionFromDerurezoviToken());
    if (!m_LOVDefinition.m_pLOVObject)
    {
        // With no definition set by the host, the CUID member, which is one of the persisted ones,
        // stands in, so a source restored from saved state can load its LOV.
        if (m_vDefinition.vt == VT_EMPTY)
        {
            CComBSTR cuid(m_bstrCuid);
            // A null copy of a non-null string can only mean that memory ran out. A CUID that is
            // null from the start passes, and loadLOV reads it as empty text.
            if (m_bstrCuid && !cuid)
                throwOwnError(E_OUTOFMEMORY);
            m_vDefinition.vt = VT_BSTR;
            m_vDefinition.bstrVal = cuid.Detach();
        }
        throwIfFailed(loadLOV(m_vDefinition));
    }
    // For kind 3 the LOV itself is the parent whose instances getValuesFromPS looks for. For other
    // kinds the instance CUID keeps the value it had.
    if (m_LOVDefinition.m_lDataConnKind == 3)
    {
        CComBSTR cuid;
        throwIfFailed(m_LOVDefinition.m_pLOVObject->get_CUID(&cuid));
        throwOwnError(setRptInstanceCUID(cuid));
    }
}

// Turns the definition into a repository object and fills m_LOVDefinition from it. A string is
// queried by CUID, while an object is used directly. An open store is required in both cases, so
// callers log on first.
HRESULT CTWLOVDataSource::loadLOV(const VARIANT& definition)
{
    if (!m_pOrraStore)
        return E_UNEXPECTED;
    CComPtr<ISOrraObject> lov;
    if (definition.vt == VT_BSTR)
    {
        const std::u16string whole = definition.bstrVal ? definition.bstrVal : u"";
        const size_t slash = whole.rfind(u'/');
        const std::u16string cuid = slash == std::u16string::npos ? whole : whole.substr(slash + 1);
        std::u16string text;
        // A CUID with a single quote gets no query text and is refused here, before anything
        // reaches the repository.
        if (!lovQueryText(cuid.c_str(), text))
            return E_INVALIDARG;
        CComPtr<ISOrraObjects> objects;
        HRESULT hr = m_pOrraStore->Query(CComBSTR(text.c_str()), &objects);
        if (FAILED(hr))
            return hr;
        if (!objects)
            return E_UNEXPECTED;
        // Takes the first hit; the collection counts from 1. Should the call succeed without an
        // object, loadLOVDefinition turns the null into E_INVALIDARG.
        hr = objects->get_Item(CComVariant(static_cast<LONG>(1)), &lov);
        if (FAILED(hr))
            return hr;
    }
    else if (definition.vt == VT_DISPATCH || definition.vt == VT_UNKNOWN)
    {
        // Borrowed from the variant. The QueryInterface below takes the reference that lov then
        // owns.
        IUnknown* given = definition.vt == VT_DISPATCH ? definition.pdispVal : definition.punkVal;
        if (!given || FAILED(given->QueryInterface(IID_ISOrraObject, reinterpret_cast<void**>(&lov))) || !lov)
            return E_INVALIDARG;
    }
    else
    {
        twlovsource::assertion(__LINE__, "false");
        twlovsource::runtimeMessage(__LINE__, u"TWLOV: Unable to load LOV. Invalid ID.");
        return E_INVALIDARG;
    }
    return loadLOVDefinition(m_LOVDefinition, lov);
}

// For the CUIDs A and B the text ends in IN ('A', 'B'). An empty list would give IN (), so
// queryFieldObjects returns before calling this with nothing to ask for.
std::u16string fieldObjectsQueryText(const std::vector<std::u16string>& cuids)
{
    std::u16string text = u"SELECT TOP " + win::fromUtf8(std::to_string(kMaxFieldObjects)) +
                          u" STATIC FROM KX_APPOBJECTS WHERE QX_CUID IN (";
    // A rough guess at the final length to spare reallocations; longer CUIDs still fit, since the
    // string grows as needed.
    text.reserve(text.size() + 15 * cuids.size() + 50);
    for (size_t i = 0; i < cuids.size(); ++i)
    {
        if (i)
            text += u", ";
        text += u"'" + cuids[i] + u"'";
    }
    return text + u")";
}

// Fills the bag with the objects behind all CUIDs the LOV lists, its children and its descendants,
// in one round trip. buildDBField and loadLOVDefinition then find fields in the bag without
// further queries. A null bag is created; one passed in keeps its contents, and what it already
// holds is not asked for again.
HRESULT queryFieldObjects(ISOrraObject* lov, CComPtr<IVELPropertyBag>& bag)
{
    HRESULT hr = S_OK;
    if (!bag)
    {
        hr = bag.CoCreateInstance(CLSID_VELPropertyBag, nullptr, twlovsource::kCreateContext);
        if (FAILED(hr))
            return hr;
    }
    // This free function has no access to the source's store, so it gets the store through the
    // collection the LOV object came from.
    CComPtr<ISOrraObjects> owner;
    hr = lov->get_ParentObjects(&owner);
    if (FAILED(hr))
        return hr;
    CComPtr<ISOrraStore> store;
    if (owner)
    {
        hr = owner->get_OrraStore(&store);
        if (FAILED(hr))
            return hr;
    }
    if (!store)
        return E_UNEXPECTED;

    CComPtr<ISOrraProperties> properties;
    hr = lov->get_Properties(&properties);
    if (FAILED(hr))
        return hr;
    CComPtr<ISOrraListView> childrenView, descendantsView;
    CComPtr<ISOrraProperties> children, descendants;
    hr = getSubPropertyBag(properties, u"QX_METADATA_CHILDREN", &childrenView, &children);
    if (FAILED(hr))
        return hr;
    LONG childCount = 0, descendantCount = 0;
    hr = childrenView->get_Count(&childCount);
    if (FAILED(hr))
        return hr;
    // The descendants are optional: without them the count stays 0 and the loop below never
    // touches the null list.
    hr = getOptionalSubPropertyBag(properties, u"QX_METADATA_ALL_DESCENDANTS", &descendantsView, &descendants);
    if (FAILED(hr))
        return hr;
    if (descendantsView)
    {
        hr = descendantsView->get_Count(&descendantCount);
        if (FAILED(hr))
            return hr;
    }

    // A CUID is listed once; it is recognised as listed by equality, never as part of another text.
    std::vector<std::u16string> listed;
    std::set<std::u16string> seen;
    // One running position covers both lists. With 3 children and 4 descendants, p = 5 reads
    // descendant 5 - 3 = 2.
    for (LONG p = 1; p <= childCount + descendantCount; ++p)
    {
        CComBSTR cuid;
        hr = p <= childCount ? entryCuid(children, p, cuid) : entryCuid(descendants, p - childCount, cuid);
        if (FAILED(hr))
            return hr;
        CComVariant held;
        hr = bag->get_Item(cuid, &held);
        if (FAILED(hr))
            return hr;
        const std::u16string value = cuid ? cuid.m_str : u"";
        // Skips CUIDs already in the bag, empty ones, those whose quote would end the literal in
        // the query text, and repeats. The insert into `seen` comes last, so only usable values
        // are recorded there.
        if (held.vt != VT_EMPTY || value.empty() || value.find(u'\'') != std::u16string::npos ||
            !seen.insert(value).second)
            continue;
        listed.push_back(value);
    }
    // Nothing new to fetch is a success; the bag stays as it was.
    if (listed.empty())
        return S_OK;
    const std::u16string text = fieldObjectsQueryText(listed);
    CComPtr<ISOrraObjects> objects;
    hr = store->Query(CComBSTR(text.c_str()), &objects);
    if (FAILED(hr))
        return hr;
    // No result set is no failure either. The fields then stay absent from the bag, and the
    // callers leave them out.
    if (!objects)
        return S_OK;
    LONG count = 0;
    hr = objects->get_Count(&count);
    if (FAILED(hr))
        return hr;
    return addOrraObjectsToBag(objects, bag);
}

// Rebuilds the record from the LOV object's properties. The object is stored at the very end, so
// after a failure halfway the record still counts as not loaded and the next request starts over.
// A failed look-up of a description field raises, unlike the COM failures around it, which are
// returned, so a caller must handle both.
HRESULT loadLOVDefinition(LOVDefinition& record, ISOrraObject* lov)
{
    if (!lov)
        return E_INVALIDARG;
    record.clear();
    CComPtr<ISOrraProperties> properties;
    HRESULT hr = lov->get_Properties(&properties);
    if (FAILED(hr))
        return hr;
    hr = getStringProperty(properties, u"QX_NAME", &record.m_bstrName);
    if (FAILED(hr))
        return hr;
    hr = getStringProperty(properties, u"QX_DESCRIPTION", &record.m_bstrDesc);
    if (FAILED(hr))
        return hr;
    CComPtr<ISOrraProperties> metadata;
    hr = getNestedProperties(properties, u"QX_METADATA_PROPERTIES", &metadata);
    if (FAILED(hr))
        return hr;
    CComBSTR attributes;
    hr = getStringProperty(metadata, u"QX_METADATA_MQCONN_ATTRIBUTES", &attributes);
    if (FAILED(hr))
        return hr;
    record.m_vDataConnAttributes = attributes;
    // The kind decides later steps: ensureLOVLoaded sets the instance CUID and get_Schema builds a
    // field tree only for kind 3.
    hr = getLongProperty(metadata, u"QX_METADATA_MQCONN_KIND", &record.m_lDataConnKind);
    if (FAILED(hr))
        return hr;

    // A new bag for each load, so field objects fetched for an earlier definition cannot turn up
    // in this one.
    CComPtr<IVELPropertyBag> bag;
    hr = queryFieldObjects(lov, bag);
    if (FAILED(hr))
        return hr;

    CComPtr<ISOrraListView> childrenView;
    CComPtr<ISOrraProperties> children;
    hr = getOptionalSubPropertyBag(properties, u"QX_METADATA_CHILDREN", &childrenView, &children);
    if (FAILED(hr))
        return hr;
    std::set<LONG> missing;
    // Starts the list of level fields. It exists even when the LOV has no children, so later users
    // get an empty list and not null.
    hr = record.m_pFields.CoCreateInstance(CLSID_VELFields, nullptr, twlovsource::kCreateContext);
    if (FAILED(hr))
        return hr;
    // The positions (1-based) of the levels kept: the description and sort entries follow them, so
    // that entry i of every list belongs to the same level.
    std::set<LONG> kept;
    LONG levelCount = 0;
    if (childrenView)
    {
        hr = childrenView->get_Count(&levelCount);
        if (FAILED(hr))
            return hr;
        for (LONG i = 1; i <= levelCount; ++i)
        {
            CComBSTR cuid;
            hr = entryCuid(children, i, cuid);
            if (FAILED(hr))
                return hr;
            CComVariant found;
            hr = lookUp(bag, cuid, found);
            if (FAILED(hr))
                return hr;
            IUnknown* object = heldObject(found);
            CComQIPtr<ISOrraObject> fieldObject(object);
            CComQIPtr<IVELField> engineField(object);
            CComPtr<IVELDBField> field;
            // The result is dropped on purpose of the test below: a failed build leaves `field`
            // null, and the level is left out while the load goes on.
            if (fieldObject && engineField)
                buildDBField(fieldObject, bag, &field);
            if (!field)
            {
                missing.insert(i);
                continue;
            }
            hr = record.m_pFields->Add(field);
            if (FAILED(hr))
                return hr;
            // If level 2 of 3 cannot be built, kept is {1, 3} and the field list has two entries.
            // Description entry 2 and sort entry "1" are then skipped below, which keeps the lists
            // aligned.
            kept.insert(i);
        }
    }

    hr = record.m_pDescFieldsList.CoCreateInstance(CLSID_VELFieldsList, nullptr, twlovsource::kCreateContext);
    if (FAILED(hr))
        return hr;
    CComPtr<ISOrraListView> descView;
    CComPtr<ISOrraProperties> descriptions;
    // The result is not checked because the descriptions are optional; without a view the list
    // simply stays empty.
    getOptionalSubPropertyBag(properties, u"QX_METADATA_LOV_FIELD_DESC", &descView, &descriptions);
    if (descView)
    {
        LONG count = 0;
        hr = descView->get_Count(&count);
        if (FAILED(hr))
            return hr;
        for (LONG i = 1; i <= count; ++i)
        {
            if (!kept.count(i))
                continue;
            CComPtr<IVELFields> level;
            hr = level.CoCreateInstance(CLSID_VELFields, nullptr, twlovsource::kCreateContext);
            if (FAILED(hr))
                return hr;
            CComVariant index(i);
            hr = index.ChangeType(VT_BSTR);
            if (FAILED(hr))
                return hr;
            CComPtr<ISOrraProperty> entry;
            hr = descriptions->get_Item(index, &entry);
            if (FAILED(hr))
                return hr;
            CComPtr<ISOrraProperties> entryProperties;
            hr = entry->get_Properties(&entryProperties);
            if (FAILED(hr))
                return hr;
            LONG entryCount = 0;
            hr = entryProperties->get_Count(&entryCount);
            if (FAILED(hr))
                return hr;
            CComPtr<ISOrraProperty> first;
            hr = entryProperties->get_Item(CComVariant(static_cast<LONG>(1)), &first);
            if (FAILED(hr))
                return hr;
            CComPtr<ISOrraProperties> firstNested;
            hr = first->get_Properties(&firstNested);
            if (FAILED(hr))
                return hr;
            CComPtr<ISOrraListView> fieldsView;
            CComPtr<ISOrraProperties> fields;
            // A description entry wraps its fields one layer down: the CUIDs are in the children
            // list inside the entry's own properties.
            hr = getSubPropertyBag(entryProperties, u"QX_METADATA_CHILDREN", &fieldsView, &fields);
            if (FAILED(hr))
                return hr;
            LONG fieldCount = 0;
            hr = fieldsView->get_Count(&fieldCount);
            if (FAILED(hr))
                return hr;
            for (LONG j = 1; j <= fieldCount; ++j)
            {
                CComBSTR cuid;
                hr = entryCuid(fields, j, cuid);
                if (FAILED(hr))
                    return hr;
                CComVariant found;
                throwIfFailed(lookUp(bag, cuid, found));
                CComQIPtr<ISOrraObject> fieldObject(heldObject(found));
                // A description field the query did not bring back is left out. One that is there
                // but cannot be built ends the load, which is stricter than the treatment of
                // levels above.
                if (!fieldObject)
                    continue;
                CComPtr<IVELDBField> field;
                hr = buildDBField(fieldObject, bag, &field);
                if (FAILED(hr))
                    return hr;
                hr = level->Add(field);
                if (FAILED(hr))
                    return hr;
            }
            // Added even when no field was found, since dropping an empty level would shift the
            // entries after it against the field list.
            hr = record.m_pDescFieldsList->Add(level);
            if (FAILED(hr))
                return hr;
        }
    }

    CComPtr<ISOrraProperties> sorts;
    hr = getNestedProperties(metadata, u"QX_METADATA_LOV_FIELD_SORTS", &sorts);
    if (FAILED(hr))
        return hr;
    hr = record.m_pSortList.CoCreateInstance(CLSID_VELPropertyBagList, nullptr, twlovsource::kCreateContext);
    if (FAILED(hr))
        return hr;
    LONG sortCount = 0;
    hr = sorts->get_Count(&sortCount);
    if (FAILED(hr))
        return hr;
    // Sort entry k ("0", "1", ...) belongs to level k + 1.
    for (LONG k = 0; k < sortCount; ++k)
    {
        // The set holds 1-based positions while sort keys count from 0. With kept {1, 3}, keys "0"
        // and "2" are read and key "1" is passed over.
        if (!kept.count(k + 1))
            continue;
        LONG sort = 0;
        hr = getLongProperty(sorts, win::fromUtf8(std::to_string(k)).c_str(), &sort);
        if (FAILED(hr))
            return hr;
        CComPtr<IVELPropertyBag> entry;
        hr = entry.CoCreateInstance(CLSID_VELPropertyBag, nullptr, twlovsource::kCreateContext);
        if (FAILED(hr))
            return hr;
        hr = entry->put_LongValue(CComBSTR(kSortTypeKey), sort);
        if (FAILED(hr))
            return hr;
        hr = record.m_pSortList->Add(entry);
        if (FAILED(hr))
            return hr;
    }

    CComPtr<ISOrraProperties> files;
    // A LOV without a files property is normal and only leaves the flag alone. Once the property
    // is there, a failed read of its file name ends the load.
    if (SUCCEEDED(getNestedProperties(properties, u"QX_FILES", &files)) && files)
    {
        CComBSTR file;
        hr = getStringProperty(files, u"QX_FILE1", &file);
        if (FAILED(hr))
            return hr;
        const std::u16string name = file ? file.m_str : u"";
        // The name must be longer than four characters and must not end in ".tmp", compared with
        // case. "lov.rpt" sets the flag; "lov.tmp" and ".rpt" do not.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, u".tmp") != 0)
            record.m_bHasPSInstance = true;
    }
    // Must stay the last step: callers take a non-null object as proof that every other member is
    // filled.
    record.m_pLOVObject = lov;
    return S_OK;
}

// Copies name, description and heading text onto an engine field. All three are read before the
// first is written, so a failed read leaves the field untouched. Description and heading are read
// as optional, the name is not.
HRESULT makeFieldFromRepositoryObject(IVELField* field, ISOrraProperties* properties, ISOrraProperties* metadata)
{
    CComBSTR name, description, heading;
    HRESULT hr = getStringProperty(properties, u"QX_NAME", &name);
    if (FAILED(hr))
        return hr;
    hr = getStringProperty(properties, u"QX_DESCRIPTION", &description, true);
    if (FAILED(hr))
        return hr;
    hr = getStringProperty(metadata, u"QX_METADATA_FIELD_HEADINGTEXT", &heading, true);
    if (FAILED(hr))
        return hr;
    hr = field->put_Name(name);
    if (FAILED(hr))
        return hr;
    hr = field->put_Description(description);
    if (FAILED(hr))
        return hr;
    return field->put_HeadingText(heading);
}

// Puts the length and value type of `child` on `field`, which is a different object: buildDBField
// passes the field it is building. A null child changes nothing and succeeds, while a null field
// is an error.
HRESULT readFieldMetadata(IVELField* field, ISOrraObject* child)
{
    if (!field)
        return E_UNEXPECTED;
    if (!child)
        return S_OK;
    CComPtr<ISOrraProperties> properties, metadata;
    HRESULT hr = child->get_Properties(&properties);
    if (FAILED(hr))
        return hr;
    hr = getNestedProperties(properties, u"QX_METADATA_PROPERTIES", &metadata);
    if (FAILED(hr))
        return hr;
    LONG length = 0, type = 0;
    hr = getLongProperty(metadata, u"QX_METADATA_LENGTH", &length);
    if (FAILED(hr))
        return hr;
    hr = field->put_Length(length);
    if (FAILED(hr))
        return hr;
    hr = getLongProperty(metadata, u"QX_METADATA_TYPE", &type);
    if (FAILED(hr))
        return hr;
    return field->put_Type(static_cast<KtFieldValueTypeEnum>(type));
}

// Builds a new engine field from a repository object and the bag of its relatives. Name and table
// come from the object itself, length and type from its children. COM errors raised inside come
// back as the result, and *out stays null unless every step succeeded.
HRESULT buildDBField(ISOrraObject* fieldObject, IVELPropertyBag* bag, IVELDBField** out)
{
    if (!out || !bag)
        return E_POINTER;
    *out = nullptr;
    if (!fieldObject)
        return E_INVALIDARG;
    try
    {
        CComPtr<ISOrraProperties> properties, metadata;
        throwIfFailed(fieldObject->get_Properties(&properties));
        throwIfFailed(getNestedProperties(properties, u"QX_METADATA_PROPERTIES", &metadata));
        CComPtr<IVELDBField> field;
        throwIfFailed(field.CoCreateInstance(CLSID_VELDBField, nullptr, twlovsource::kCreateContext));
        throwIfFailed(makeFieldFromRepositoryObject(field, properties, metadata));
        CComBSTR table;
        throwIfFailed(getStringProperty(metadata, u"QX_METADATA_TABLEALIAS", &table));
        throwIfFailed(field->put_TableName(table));
        LONG sumOperation = 0;
        throwIfFailed(getLongProperty(metadata, u"QX_METADATA_SUMOPERATION", &sumOperation));
        CComPtr<ISOrraListView> view;
        CComPtr<ISOrraProperties> children;
        throwIfFailed(getOptionalSubPropertyBag(properties, u"QX_METADATA_CHILDREN", &view, &children));
        if (view)
        {
            LONG count = 0;
            throwIfFailed(view->get_Count(&count));
            for (LONG i = 1; i <= count; ++i)
            {
                CComBSTR cuid;
                throwIfFailed(entryCuid(children, i, cuid));
                CComVariant found;
                throwIfFailed(lookUp(bag, cuid, found));
                IUnknown* object = heldObject(found);
                CComQIPtr<IVELField> childField(object);
                CComQIPtr<ISOrraObject> child(object);
                // Each child found overwrites the values of the one before, so with lengths 10 and
                // then 20 the field ends up with 20. With no child found, length and type stay as
                // the new field had them.
                if (childField && child)
                    throwIfFailed(readFieldMetadata(field, child));
            }
        }
        *out = field.Detach();
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
}

// Hands out the field tree, building it on first use and keeping it in m_pSchema. A tree that was
// set or restored beforehand is returned without a logon or a query.
HRESULT CTWLOVDataSource::get_Schema(ILOVField** schema)
{
    // Declared first so that it covers the logon and the queries made below, and it lasts until
    // the method returns.
    JTCAdoptCurrentThread adopt;
    try
    {
        if (!m_pSchema)
        {
            // Differs from ensureLOVLoaded in two ways: it logs on only when the definition must
            // be loaded, and it leaves the instance CUID alone.
            if (!m_LOVDefinition.m_pLOVObject)
            {
                if (!m_pOrraStore)
                    throwIfFailed(getDerurezoviSessionFromDerurezoviToken());
                if (m_vDefinition.vt == VT_EMPTY)
                {
                    CComBSTR cuid(m_bstrCuid);
                    if (m_bstrCuid && !cuid)
                        throwOwnError(E_OUTOFMEMORY);
                    m_vDefinition.vt = VT_BSTR;
                    m_vDefinition.bstrVal = cuid.Detach();
                }
                throwIfFailed(loadLOV(m_vDefinition));
            }
            // For other kinds no tree is built, and the caller gets S_OK with a null schema.
            if (m_LOVDefinition.m_lDataConnKind == 3)
            {
                CComPtr<IVELFields> fields = m_LOVDefinition.m_pFields;
                CComPtr<IVELPropertyBagList> sorts = m_LOVDefinition.m_pSortList;
                CComPtr<IVELFieldsList> descriptions = m_LOVDefinition.m_pDescFieldsList;
                CComPtr<ILOVField> root;
                // Relies on the three lists being aligned by level, which loadLOVDefinition
                // ensures through its kept set.
                throwIfFailed(buildGroupPaths(fields, sorts, descriptions, &root));
                m_pSchema = root;
            }
        }
        // A null out pointer is allowed; the call then only fills the cached tree.
        if (!schema)
            return S_OK;
        *schema = m_pSchema;
        // The caller gets a reference of its own beside the one m_pSchema holds.
        if (*schema)
            (*schema)->AddRef();
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return setErrorInfoFromComError(e);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}
