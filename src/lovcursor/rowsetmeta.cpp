// Rowset metadata from the field names a host asks for, found through the LOV field tree.
#include "lovcursor/lovhelper.h"

#include "lovcursor/comerror.h"
#include "lovcursor/lovhelperdetail.h"

using namespace lovhelper;

// The new collection is filled completely before it is attached, so a name that cannot be resolved
// leaves meta without the new fields.
HRESULT buildRowsetMeta(IVELDatabase* database, IVELStrings* names, ILOVField* root, IVELRowsetMetaData* meta,
                        bool useAlias)
{
    if (!database || !names || !meta)
    {
        runtimeError(__LINE__, u"\nNULL pointer@buildRowsetMeta");
        throwOwnError(E_POINTER);
    }
    CComPtr<IVELFields> fields;
    throwIfFailed(fields.CoCreateInstance(CLSID_VELFields, nullptr, kCreateContext));
    CComPtr<IVELTables> tables;
    throwIfFailed(database->get_Tables(&tables));
    throwIfFailed(convertIVELNamesToFields(tables, names, root, fields, useAlias));
    throwIfFailed(meta->put_Fields(fields));
    return S_OK;
}

// Fails in two ways: bad arguments and failed calls go through the throwing helpers, while a name
// that cannot be resolved posts an error and returns E_INVALIDARG. Fields added before such a
// failure stay in the collection.
HRESULT convertIVELNamesToFields(IVELTables* tables, IVELStrings* names, ILOVField* root, IVELFields* fields,
                                 bool useAlias)
{
    if (!names || !fields)
    {
        runtimeError(__LINE__, u"\nNULL pointer@convertIVELNamesToFields");
        throwOwnError(E_POINTER);
    }
    LONG count = 0;
    throwIfFailed(names->get_Count(&count));
    if (count == 0)
    {
        runtimeError(__LINE__, u"\npFieldNames->get_Count()@convertIVELNamesToFields:\nInvalid argument");
        throwOwnError(E_INVALIDARG);
    }
    CComBSTR firstName;
    throwIfFailed(names->get_Item(0, &firstName));
    CComPtr<ILOVField> level;
    // The first name alone decides the level of the tree. Every name is then looked up among the
    // siblings there, so names from different levels cannot be mixed in one call.
    throwIfFailed(findChild(root, firstName, &level));
    if (!level)
    {
        std::u16string message = u"\nfindChild@convertIVELNamesToFields:Fail to find child " + textOf(firstName);
        runtimeError(__LINE__, message);
        postError(E_FAIL, message);
        return E_INVALIDARG;
    }
    // Starts at 0 again, because the first name has so far only located the level and its field
    // still has to be added.
    for (LONG i = 0; i < count; ++i)
    {
        CComBSTR name;
        throwIfFailed(names->get_Item(i, &name));
        CComPtr<ILOVField> node;
        throwIfFailed(findSibling(level, name, &node));
        if (!node)
        {
            postError(E_FAIL, u"\nfindSibling@convertIVELNamesToFields:Fail to find Sibling: " + textOf(name));
            return E_INVALIDARG;
        }
        CComPtr<IVELField> field;
        throwIfFailed(node->get_Field(&field));
        if (!field)
        {
            runtimeError(__LINE__, u"\nfindSibling@convertIVELNamesToFields:\nInvalid argument");
            throwOwnError(E_INVALIDARG);
        }
        CComBSTR tableName;
        CComPtr<IVELDBField> dbField;
        // Only a field that offers IVELDBField supplies a table name; for others tableName stays
        // null and the search below gets it that way. A missing interface is therefore no error.
        if (SUCCEEDED(field->QueryInterface(IID_IVELDBField, reinterpret_cast<void**>(&dbField))) && dbField)
            throwIfFailed(dbField->get_TableName(&tableName));
        CComBSTR fieldName;
        throwIfFailed(field->get_Name(&fieldName));
        CComPtr<IVELField> found;
        HRESULT hr = findFieldInTables(tables, tableName, fieldName, useAlias, &found);
        // S_FALSE and a null result are treated alike: both end the conversion with the message
        // naming field and table.
        if (hr == S_FALSE || !found)
        {
            std::u16string message = u"\nfindFieldInTables@convertIVELNamesToFields: Cannnot find field " +
                                     textOf(fieldName) + u"in Table " + textOf(tableName);
            runtimeError(__LINE__, message);
            postError(E_FAIL, message);
            return E_INVALIDARG;
        }
        // What is added is the field found in the tables, not the tree node's own, which served
        // only to supply the names. The collection follows the order of the requested names.
        throwIfFailed(fields->Add(found));
    }
    return S_OK;
}
