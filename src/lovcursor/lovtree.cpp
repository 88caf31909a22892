// Walks and builds of LOV field trees, field lookups in the engine's tables, and group paths from
// the values chosen at higher levels.
#include "lovcursor/lovhelper.h"

#include "lovcursor/comerror.h"
#include "lovcursor/lovhelperdetail.h"
#include "module/ktlogger.h"
#include "module/ktlovlib.h"

#include "atl/variant.h"
#include "win/wide.h"

namespace lovhelper
{
void runtimeError(int line, const std::u16string& text)
{
    RuntimeInfoToLogfile(kSource, line, text.c_str(), kLevelError);
}

// This only posts the error information and does not throw for hr, so the caller must still throw
// or return a code: visit() throws afterwards, findFieldInDatabase returns. The one throw here is
// for a description that could not be allocated.
void postError(HRESULT hr, const std::u16string& message)
{
    CComBSTR source(kErrorSource);
    CComBSTR operation(u"lovhelper ");
    CComBSTR description(static_cast<int>(message.size()), message.data());
    if (!description)
        throw _com_error(E_OUTOFMEMORY);
    reportComError(hr, __uuidof(TWLOVDataSource), source, operation, description);
}

// The first 16 visits scan m_seen; the 17th finds 16 entries there, copies them into m_index and
// from then on hashes. After that switch both containers grow together, so neither may be filled
// without the other.
void CycleGuard::visit(ILOVField* node)
{
    // Two interface pointers to one object may differ, but COM guarantees that asking for IUnknown
    // gives the same pointer each time. Comparing the ILOVField pointers could miss a repeated
    // node.
    CComPtr<IUnknown> identity;
    throwIfFailed(node->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    bool seen = false;
    if (m_seen.size() < kSmall)
    {
        for (const auto& earlier : m_seen)
            seen = seen || earlier.p == identity.p;
    }
    else
    {
        // The index is empty only at the first visit past the scanning stage, so the earlier nodes
        // are copied in once. Without them a cycle back to one of the first 16 nodes would be
        // noticed a whole round later.
        if (m_index.empty())
            for (const auto& earlier : m_seen)
                m_index.insert(earlier.p);
        seen = !m_index.insert(identity.p).second;
    }
    if (seen)
    {
        std::u16string message = u"\n";
        message += m_walk;
        message += u":\nThe LOV field tree is cyclic";
        runtimeError(__LINE__, message);
        postError(E_INVALIDARG, message);
        throw makeComError(E_INVALIDARG);
    }
    m_seen.push_back(identity); // held, so that no address is reused during the walk
}
} // namespace lovhelper

using namespace lovhelper;

namespace
{
// Flags of 0 make this a case-sensitive comparison by the user's locale, and VarBstrCmp treats a
// null BSTR as equal to an empty one. findFieldInTables compares differently, ignoring case.
bool namesEqual(BSTR a, BSTR b)
{
    return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

// Callers use the pointer they tested right after this call without a return of their own, so it
// must not come back. The closing throw keeps that promise whatever throwOwnError does.
[[noreturn]] void nullPointer(int line, const char16_t* function)
{
    runtimeError(line, std::u16string(u"\nNULL pointer@") + function);
    throwOwnError(E_POINTER);
    throw _com_error(E_POINTER);
}

// The walk tests the starting node first and then follows the one link that Next names. Not
// finding the name, or starting from null, is S_OK with a null *found, so callers must test the
// pointer and not the HRESULT. Failures of the nodes themselves are thrown.
template <HRESULT (STDMETHODCALLTYPE ILOVField::*Next)(ILOVField**)>
HRESULT findAlong(ILOVField* node, BSTR name, ILOVField** found, const char16_t* walk)
{
    if (!found)
        throwOwnError(E_POINTER);
    *found = nullptr;
    CycleGuard guard(walk);
    CComPtr<ILOVField> current = node;
    while (current)
    {
        // The guard comes before the name test and the step onward, so a chain that loops back
        // without containing the name ends in an exception instead of running forever.
        guard.visit(current);
        CComBSTR currentName;
        throwIfFailed(current->get_Name(&currentName));
        if (namesEqual(currentName, name))
        {
            *found = current.Detach();
            return S_OK;
        }
        CComPtr<ILOVField> next;
        throwIfFailed((current.p->*Next)(&next));
        current = next;
    }
    return S_OK;
}

template <class I>
CComPtr<I> create(REFCLSID clsid)
{
    CComPtr<I> object;
    throwIfFailed(object.CoCreateInstance(clsid, nullptr, kCreateContext));
    if (!object)
        throwOwnError(E_UNEXPECTED);
    return object;
}

// The name of the field of the level named levelName, or empty when no level has that name.
CComBSTR levelFieldName(ILOVField* root, BSTR levelName)
{
    CComPtr<ILOVField> level;
    // The result needs no check: findChild throws on failure and otherwise returns S_OK, so a null
    // level is the one sign that no level has the name.
    findChild(root, levelName, &level);
    CComBSTR fieldName;
    if (!level)
        return fieldName;
    CComPtr<IVELField> field;
    throwIfFailed(level->get_Field(&field));
    if (field)
        throwIfFailed(field->get_Name(&fieldName));
    return fieldName;
}

// A new LOV field node for field i of the collection, named after it.
CComPtr<ILOVField> nodeForField(IVELFields* fields, LONG i)
{
    CComPtr<ILOVField> node = create<ILOVField>(CLSID_LOVField);
    CComPtr<IVELField> field;
    throwIfFailed(fields->get_Item(i, &field));
    if (!field)
        nullPointer(__LINE__, u"buildGroupPaths");
    CComBSTR name;
    throwIfFailed(field->get_Name(&name));
    throwIfFailed(node->put_Field(field));
    throwIfFailed(node->put_Name(name));
    return node;
}

// The chosen value as the text of its path element.
std::u16string valueText(const VARIANT& value)
{
    // Booleans are handled first because VariantChangeType with flags of 0 would turn them into
    // "-1" or "0" rather than words. A boolVal of -1 gives "True" here.
    if (value.vt == VT_BOOL)
        return value.boolVal ? u"True" : u"False";
    CComVariant text;
    // The conversion follows the user's locale, so the text of a date or a fraction depends on the
    // account's settings. A value without a text form, such as VT_NULL, ends in an error.
    throwOwnError(VariantChangeType(&text, &value, 0, VT_BSTR));
    return textOf(text.bstrVal);
}
} // namespace

// The node passed in is itself a candidate: searching from a root that bears the name returns the
// root, not a node below it. The caller owns the reference it gets.
HRESULT findChild(ILOVField* node, BSTR name, ILOVField** found)
{
    return findAlong<&ILOVField::get_Child>(node, name, found, u"findChild");
}

HRESULT findSibling(ILOVField* node, BSTR name, ILOVField** found)
{
    return findAlong<&ILOVField::get_Sibling>(node, name, found, u"findSibling");
}

// The first item in collection order whose name matches is returned, and null when none does; only
// a null collection or a failing call throws.
CComPtr<IVELField> findItemByName(IVELFields* collection, BSTR name)
{
    if (!collection)
        nullPointer(__LINE__, u"findItemByName");
    LONG count = 0;
    throwIfFailed(collection->get_Count(&count));
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IVELField> item;
        throwIfFailed(collection->get_Item(i, &item));
        if (!item)
            continue;
        CComBSTR itemName;
        throwIfFailed(item->get_Name(&itemName));
        // The test for a null name is needed because namesEqual would let an unnamed item match an
        // empty search name.
        if (itemName && namesEqual(itemName, name))
            return item;
    }
    return nullptr;
}

// The first table whose alias or name matches and that holds the field wins; a matching table
// without the field does not end the search. Not finding it gives S_FALSE, which SUCCEEDED
// accepts, so callers must compare with S_OK or test *field.
HRESULT findFieldInTables(IVELTables* tables, const WCHAR* tableName, const WCHAR* fieldName, bool useAlias,
                          IVELField** field)
{
    if (!field)
        throwOwnError(E_POINTER);
    *field = nullptr;
    if (!tableName || !fieldName || !*fieldName || !tables)
    {
        runtimeError(__LINE__, u"\nfindFieldInTables:\nInvalid argument");
        throwOwnError(E_INVALIDARG);
    }
    LONG tableCount = 0;
    throwIfFailed(tables->get_Count(&tableCount));
    for (LONG t = 0; t < tableCount; ++t)
    {
        CComPtr<IVELTable> table;
        throwIfFailed(tables->get_Item(t, &table));
        if (!table)
            continue;
        CComBSTR text;
        throwIfFailed(useAlias ? table->get_Alias(&text) : table->get_Name(&text));
        // The length is tested first so that a null BSTR never reaches _wcsicmp.
        if (text.Length() == 0 || _wcsicmp(text, tableName) != 0)
            continue;
        CComPtr<IVELFields> fields;
        throwIfFailed(table->get_Fields(&fields));
        if (!fields)
            continue;
        LONG fieldCount = 0;
        throwIfFailed(fields->get_Count(&fieldCount));
        for (LONG f = 0; f < fieldCount; ++f)
        {
            CComPtr<IVELField> candidate;
            throwIfFailed(fields->get_Item(f, &candidate));
            if (!candidate)
                continue;
            CComBSTR name;
            throwIfFailed(candidate->get_Name(&name));
            if (name.Length() != 0 && _wcsicmp(name, fieldName) == 0)
            {
                *field = candidate.Detach();
                return S_OK;
            }
        }
    }
    return S_FALSE;
}

// The alias leads to a table index, and the formula form to a field index within that table. A
// failed lookup returns its own HRESULT after logging; one that succeeds without an index also
// posts error information and returns E_UNEXPECTED. Null pointers are thrown instead.
HRESULT findFieldInDatabase(IVELDatabase* database, const WCHAR* formulaForm, const WCHAR* tableAlias,
                            IVELField** field)
{
    if (!field)
        throwOwnError(E_POINTER);
    *field = nullptr;
    if (!formulaForm || !*formulaForm)
        throwOwnError(E_INVALIDARG);
    if (!database)
        nullPointer(__LINE__, u"findFieldInDatabase");
    CComPtr<IVELTables> tables;
    throwIfFailed(database->get_Tables(&tables));
    if (!tables)
        nullPointer(__LINE__, u"findFieldInDatabase");
    CComBSTR alias(tableAlias ? tableAlias : u"");
    LONG index = -1;
    HRESULT hr = tables->FindByAlias(alias, &index);
    if (FAILED(hr) || index < 0)
    {
        std::u16string message = u"\nFindByAlias@findFieldInDatabase:\nFail to find table " + textOf(alias);
        runtimeError(__LINE__, message);
        if (FAILED(hr))
            return hr;
        postError(E_FAIL, message);
        return E_UNEXPECTED;
    }
    CComPtr<IVELTable> table;
    throwIfFailed(tables->get_Item(index, &table));
    CComPtr<IVELFields> fields;
    if (table)
        throwIfFailed(table->get_Fields(&fields));
    if (!fields)
        nullPointer(__LINE__, u"findFieldInDatabase");
    CComBSTR formula(formulaForm);
    // The variable still holds the table's index, for example 2. Without the reset, a Find that
    // succeeds without writing an index would pass 2 off as the field's position.
    index = -1;
    hr = fields->Find(formula, ktFieldDisplayNameFormula, vqLocaleUserDefault, &index);
    if (FAILED(hr) || index < 0)
    {
        std::u16string message = u"\nFind(bsFormulaForm...)@findFieldInDatabase:\nFail to find Field " + textOf(formula);
        runtimeError(__LINE__, message);
        if (FAILED(hr))
            return hr;
        postError(E_FAIL, message);
        return E_UNEXPECTED;
    }
    return fields->get_Item(index, field);
}

// One path is appended to paths, whatever the number of chosen levels. With three nodes, elements
// 0 and 1 go into base, and at i = 2 base is cloned, element 2 is added to the clone and the clone
// is stored. A null context counts as no nodes and gives a path without elements.
HRESULT buildGroupPaths(ILOVContext* context, ILOVField* root, GroupPathList& paths)
{
    if (!root)
        nullPointer(__LINE__, u"buildGroupPaths");
    LONG count = 0;
    if (context)
        throwIfFailed(context->GetNodeCount(&count));
    if (count == 0)
    {
        paths.push_back(create<IVELGroupPath>(CLSID_VELGroupPath));
        return S_OK;
    }
    CComPtr<IVELGroupPath> base = create<IVELGroupPath>(CLSID_VELGroupPath);
    base->put_FieldNamed(VARIANT_TRUE);
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<ILOVNode> node;
        throwIfFailed(context->get_Node(i, &node));
        if (!node)
            nullPointer(__LINE__, u"buildGroupPaths");
        CComBSTR name;
        throwIfFailed(node->get_Name(&name));
        // The context knows levels by name, while the path needs the field behind the level, so
        // each node is looked up in the tree from root. An unknown level, or one without a field,
        // gives an empty field name and no error.
        CComBSTR fieldName = levelFieldName(root, name);
        CComVariant value;
        throwIfFailed(node->get_Value(&value));
        std::u16string element = reportengine::groupPathElement(textOf(fieldName), valueText(value));
        CComVariant elementValue(CComBSTR(static_cast<int>(element.size()), element.data()));
        if (!elementValue.bstrVal)
            throw _com_error(E_OUTOFMEMORY);
        if (i + 1 < count)
        {
            throwIfFailed(base->Add(elementValue));
            continue;
        }
        CComPtr<IVELGroupPath> path;
        throwIfFailed(base->Clone(VARIANT_FALSE, &path));
        if (!path)
            throwOwnError(E_UNEXPECTED);
        throwIfFailed(path->Add(elementValue));
        paths.push_back(path);
    }
    return S_OK;
}

// Fields A, B, C become the chain A, B, C linked by siblings, with A returned. Without fields
// *first is left untouched, so the caller must pass in a pointer already set to null.
HRESULT buildGroupPaths(IVELFields* fields, ILOVField** first)
{
    if (!fields)
        nullPointer(__LINE__, u"buildGroupPaths");
    if (!first)
        throwOwnError(E_POINTER);
    LONG count = 0;
    throwIfFailed(fields->get_Count(&count));
    if (count < 1)
        return S_OK;
    CComPtr<ILOVField> head, previous;
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<ILOVField> node = nodeForField(fields, i);
        if (previous)
            throwIfFailed(previous->put_Sibling(node));
        else
            head = node;
        previous = node;
    }
    *first = head.Detach();
    return S_OK;
}

// Group fields are linked as children, one level below the other, while each level's description
// fields hang off it as siblings. Groups Country and City give Country with child City, and
// Country's sibling is its first description field. The lists are matched by position, and *root
// stays untouched when there are no group fields.
HRESULT buildGroupPaths(IVELFields* groupFields, IVELPropertyBagList* sorts, IVELFieldsList* descriptionLists,
                        ILOVField** root)
{
    if (!groupFields)
        nullPointer(__LINE__, u"buildGroupPaths");
    if (!root)
        throwOwnError(E_POINTER);
    LONG fieldCount = 0;
    throwIfFailed(groupFields->get_Count(&fieldCount));
    if (sorts)
    {
        LONG sortCount = 0;
        throwIfFailed(sorts->get_Count(&sortCount));
        if (g_assertsEnabled && sortCount != fieldCount)
            AssertToLogfile(kSource, __LINE__, "nFields==nSorts");
    }
    if (fieldCount < 1)
        return S_OK;
    CComBSTR sortTypeName(u"LOV_Field_Sort_Type");
    CComPtr<ILOVField> head, previous;
    for (LONG i = 0; i < fieldCount; ++i)
    {
        CComPtr<ILOVField> node = nodeForField(groupFields, i);
        if (sorts)
        {
            CComPtr<IVELPropertyBag> bag;
            throwIfFailed(sorts->get_Item(i, &bag));
            if (!bag)
                nullPointer(__LINE__, u"buildGroupPaths");
            LONG order = 0;
            throwIfFailed(bag->get_LongValue(sortTypeName, &order));
            throwIfFailed(node->put_SortOrder(static_cast<LOVDSSortOrderEnum>(order)));
        }
        if (descriptionLists)
        {
            CComPtr<IUnknown> item;
            throwIfFailed(descriptionLists->get_Item(i, &item));
            CComPtr<IVELFields> descriptionFields;
            if (item)
                item->QueryInterface(IID_IVELFields, reinterpret_cast<void**>(&descriptionFields));
            if (g_assertsEnabled && !descriptionFields)
                AssertToLogfile(kSource, __LINE__, "spDescFields != NULL");
            CComPtr<ILOVField> chain;
            // An empty description list leaves chain null and the node without a sibling. A null
            // list makes this overload throw E_POINTER, which ends the whole build even when
            // assertions are off.
            buildGroupPaths(descriptionFields.p, &chain);
            if (chain)
                throwIfFailed(node->put_Sibling(chain));
        }
        if (previous)
            throwIfFailed(previous->put_Child(node));
        else
            head = node;
        previous = node;
    }
    *root = head.Detach();
    return S_OK;
}
