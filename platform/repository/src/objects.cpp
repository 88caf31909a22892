// The application objects and their properties. An object's properties are built when the object is
// made, from its row of the content; a collection hands out new objects from its rows, so that no
// object and collection hold each other in a cycle (an object holds its collection, not back).
#include "objects.h"

#include "query.h"

#include "reportengine/fields.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/errorinfo.h"
#include "atl/object.h"
#include "atl/variant.h"
#include "win/codepage.h"
#include "win/wide.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

namespace repository {
namespace {

// Serves the repository content as COM objects and runs queries over it. makeStore wraps the
// content in a Store, whose Query goes to runQuery; this parses the text, checks its names,
// filters, sorts and cuts the rows, and leaves them in an Objects collection. Objects::get_Item
// then makes an object for one row: propertiesOf describes its properties as a tree of Spec
// values, and build turns the tree into property collections. Rows hold plain pointers into the
// content, so the collection keeps its ContentPtr and an object keeps its collection.
const CLSID kRepositoryErrorGuid = makeGuid("705E7BA6-55B6-460B-883B-693B40C2A5EF");

std::u16string wide(const std::string& text) { return win::fromUtf8(text); }

// Makes an object and hands out one reference to it through out. object stays a plain pointer for
// filling in members afterwards; it is valid only while the reference in out is held, and not at
// all after a failure.
template <class T, class I> HRESULT create(CComObject<T>*& object, I** out)
{
    HRESULT hr = CComObject<T>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // A new object starts with a count of zero. This reference holds it through QueryInterface,
    // and the Release below either leaves the caller's reference alone or, if the query failed,
    // destroys the object.
    object->AddRef();
    hr = object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out));
    object->Release();
    return hr;
}

// A property as it is built: a value and, for some, a nested collection (a numbered list answers
// ISOrraListView).
struct Spec
{
    std::u16string name;
    CComVariant value;
    // Kept apart from children so that a nested collection may be empty: get_Properties then
    // succeeds with a count of 0, where a property without one gives E_FAIL.
    bool nested = false;
    // Has an effect only together with nested, as buildProperty reads it only then.
    bool list = false;
    std::vector<Spec> children;
};

Spec text(const char16_t* name, const std::string& value)
{
    Spec s;
    s.name = name;
    s.value = CComVariant(wide(value).c_str());
    return s;
}

Spec number(const char16_t* name, LONG value)
{
    Spec s;
    s.name = name;
    s.value = CComVariant(value);
    return s;
}

Spec nested(const char16_t* name, std::vector<Spec> children)
{
    Spec s;
    s.name = name;
    // The value is left as it is, so get_Value on such a property gives VT_EMPTY.
    s.nested = true;
    s.children = std::move(children);
    return s;
}

// A numbered list: QX_TOTAL and the entries "1" to n holding the CUIDs.
Spec numberedList(const char16_t* name, const std::vector<std::string>& cuids)
{
    // QX_TOTAL is itself an item of the collection. Three CUIDs make four items, so the position 1
    // (VT_I4) is QX_TOTAL and the position 2 is the entry named "1"; an entry is best fetched by
    // its name.
    std::vector<Spec> entries{number(u"QX_TOTAL", static_cast<LONG>(cuids.size()))};
    for (size_t i = 0; i < cuids.size(); ++i)
        entries.push_back(text(win::fromUtf8(std::to_string(i + 1)).c_str(), cuids[i]));
    Spec s = nested(name, std::move(entries));
    s.list = true;
    return s;
}

class Properties;

// Holds one finished property. buildProperty fills the members right after creation, and the
// getters then give out copies or further references.
class Property : public CComObjectRootEx<CComMultiThreadModel>, public ISOrraProperty
{
public:
    BEGIN_COM_MAP(Property)
    COM_INTERFACE_ENTRY(ISOrraProperty)
    END_COM_MAP()

    STDMETHOD(get_Value)(VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        // VariantCopy clears its destination first, so a caller's variant that was never
        // initialised has to be made empty before.
        VariantInit(value);
        return VariantCopy(value, &m_value);
    }
    STDMETHOD(get_Name)(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        return m_name.CopyTo(name);
    }
    STDMETHOD(get_Properties)(ISOrraProperties** properties) override
    {
        if (!properties)
            return E_POINTER;
        *properties = nullptr;
        if (!m_nested)
            return E_FAIL;
        return m_nested.CopyTo(properties);
    }

    CComBSTR m_name;
    CComVariant m_value;
    // Null for a property without nested ones, which get_Properties answers with E_FAIL.
    CComPtr<ISOrraProperties> m_nested;
};

// The two Count operations of a numbered list's collection (its items, its view's entries) have one
// signature; each base forwards to a name of its own.
struct PropertiesBase : ISOrraProperties
{
    virtual HRESULT itemCount(LONG* count) = 0;
    STDMETHOD(get_Count)(LONG* count) override { return itemCount(count); }
};

struct ListViewBase : ISOrraListView
{
    virtual HRESULT entryCount(LONG* count) = 0;
    STDMETHOD(get_Count)(LONG* count) override { return entryCount(count); }
};

// An ordered collection of properties. The interface has no way to add one, so build fills m_items
// directly.
class Properties : public CComObjectRootEx<CComMultiThreadModel>, public PropertiesBase
{
public:
    BEGIN_COM_MAP(Properties)
    COM_INTERFACE_ENTRY(ISOrraProperties)
    END_COM_MAP()

    HRESULT itemCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    STDMETHOD(get_Item)(VARIANT index, ISOrraProperty** property) override
    {
        if (!property)
            return E_POINTER;
        *property = nullptr;
        if (index.vt == VT_I4) {
            // The range is checked before 1 is subtracted, so 0 and negative positions never reach
            // the vector.
            if (index.lVal < 1 || index.lVal > static_cast<LONG>(m_items.size()))
                return E_INVALIDARG;
            return m_items[index.lVal - 1].CopyTo(property);
        }
        // The index is not converted: a position given as VT_I2, for example, is refused.
        if (index.vt != VT_BSTR)
            return E_INVALIDARG;
        // A linear search in which the first match wins if a name occurs twice. A null BSTR is
        // compared as the empty string.
        for (CComPtr<ISOrraProperty>& item : m_items) {
            CComBSTR name;
            item->get_Name(&name);
            if (_wcsicmp(name ? name.m_str : u"", index.bstrVal ? index.bstrVal : u"") == 0)
                return item.CopyTo(property);
        }
        return E_INVALIDARG;
    }

    std::vector<CComPtr<ISOrraProperty>> m_items;
};

// Adds the counting view to a collection; build makes this class only for lists, so a query for
// ISOrraListView fails on an ordinary collection.
class ListProperties : public Properties, public ListViewBase
{
public:
    BEGIN_COM_MAP(ListProperties)
    COM_INTERFACE_ENTRY(ISOrraProperties)
    COM_INTERFACE_ENTRY(ISOrraListView)
    END_COM_MAP()

    STDMETHOD(Configure)(BSTR countProperty, BSTR /*options: none changes how this view counts*/) override
    {
        // SysStringLen is 0 for null as well as for an empty string. Both are refused, and a name
        // configured earlier stays in force.
        if (SysStringLen(countProperty) == 0)
            return E_INVALIDARG;
        // The name is not looked up here; if the list has no such property, it is get_Count of the
        // view that returns E_INVALIDARG.
        m_countProperty = countProperty;
        return S_OK;
    }

    HRESULT entryCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        if (!m_countProperty)
            return E_UNEXPECTED;
        CComPtr<ISOrraProperty> total;
        CComVariant name(m_countProperty);
        // Looks the name up in this same collection, so case does not matter. With three CUIDs and
        // the name "QX_TOTAL" the view counts 3, while the collection itself counts 4.
        HRESULT hr = get_Item(name, &total);
        if (FAILED(hr))
            return hr;
        CComVariant value;
        hr = total->get_Value(&value);
        // A value that cannot be converted to a number gives the conversion's error, with the
        // count left at 0.
        if (SUCCEEDED(hr))
            hr = value.ChangeType(VT_I4);
        if (FAILED(hr))
            return hr;
        *count = value.lVal;
        return S_OK;
    }

    CComBSTR m_countProperty;
};

// Declared ahead because build and buildProperty call each other, one round for each level of the
// tree.
HRESULT build(const std::vector<Spec>& specs, bool list, ISOrraProperties** out);

HRESULT buildProperty(const Spec& spec, ISOrraProperty** out)
{
    CComObject<Property>* property = nullptr;
    HRESULT hr = create(property, out);
    if (FAILED(hr))
        return hr;
    property->m_name = spec.name.c_str();
    hr = property->m_value.Copy(&spec.value);
    // If this fails, out already holds the property. The callers here pass the address of a
    // CComPtr, which releases it; a new caller has to do the same.
    if (SUCCEEDED(hr) && spec.nested)
        hr = build(spec.children, spec.list, &property->m_nested);
    return hr;
}

HRESULT build(const std::vector<Spec>& specs, bool list, ISOrraProperties** out)
{
    // Both kinds of collection are filled through this base pointer, since their CComObject types
    // are unrelated to each other.
    Properties* properties = nullptr;
    HRESULT hr;
    if (list) {
        CComObject<ListProperties>* made = nullptr;
        hr = create(made, out);
        properties = made;
    } else {
        CComObject<Properties>* made = nullptr;
        hr = create(made, out);
        properties = made;
    }
    if (FAILED(hr))
        return hr;
    for (const Spec& spec : specs) {
        CComPtr<ISOrraProperty> property;
        hr = buildProperty(spec, &property);
        // On a failure midway, out keeps the partly filled collection, and the owner of that
        // pointer gives it up.
        if (FAILED(hr))
            return hr;
        properties->m_items.push_back(property);
    }
    return S_OK;
}

// The properties of an application object.
std::vector<Spec> propertiesOf(const repository_content::Content& content, const AppObject& row)
{
    // The kind of the row tells which of its pointers is set: lov for an LOV, field for a field
    // and its type object, instance for an instance. Reading another one would dereference null.
    std::vector<Spec> specs{text(u"QX_CUID", row.cuid)};
    switch (row.kind) {
    case AppObject::Kind::Lov: {
        const repository_content::Lov& lov = *row.lov;
        std::vector<std::string> children, descendants;
        // The sorts and descriptions are numbered differently: sorts run from "0" and have no
        // total, while descriptions start with QX_TOTAL and run from "1".
        std::vector<Spec> sorts, descriptions{number(u"QX_TOTAL", static_cast<LONG>(lov.levels.size()))};
        std::set<std::string> listed;
        // All level fields are entered before any description field is looked at, so a description
        // field that is itself a later level is not added to the descendants as well.
        for (const repository_content::Level& level : lov.levels) {
            children.push_back(level.field);
            listed.insert(level.field);
        }
        for (size_t i = 0; i < lov.levels.size(); ++i) {
            const repository_content::Level& level = lov.levels[i];
            sorts.push_back(number(win::fromUtf8(std::to_string(i)).c_str(), level.sort));
            Spec entry = nested(win::fromUtf8(std::to_string(i + 1)).c_str(),
                                {nested(u"QX_METADATA_PROPERTIES", {}),
                                 numberedList(u"QX_METADATA_CHILDREN", level.descriptionFields)});
            descriptions.push_back(std::move(entry));
            // insert reports whether the field is new, so a field describing several levels is
            // listed once.
            for (const std::string& described : level.descriptionFields)
                if (listed.insert(described).second)
                    descendants.push_back(described);
        }
        // The type objects below every field the LOV names are fetched with its fields.
        const std::vector<std::string> named(listed.begin(), listed.end());
        // The descendants are the description fields that are no levels, then the types of the
        // level fields, then the types of the others. For the levels A (described by B and C) and
        // B, the children are A, B and the descendants C, A.type, B.type, C.type.
        for (const std::string& field : children)
            descendants.push_back(fieldTypeCuid(field));
        for (const std::string& field : named)
            if (std::find(children.begin(), children.end(), field) == children.end())
                descendants.push_back(fieldTypeCuid(field));
        specs.push_back(text(u"QX_NAME", lov.name));
        specs.push_back(text(u"QX_DESCRIPTION", lov.description));
        specs.push_back(nested(u"QX_METADATA_PROPERTIES",
                               {text(u"QX_METADATA_MQCONN_ATTRIBUTES", lov.connectionAttributes),
                                number(u"QX_METADATA_MQCONN_KIND", lov.connectionKind),
                                nested(u"QX_METADATA_LOV_FIELD_SORTS", std::move(sorts))}));
        specs.push_back(numberedList(u"QX_METADATA_CHILDREN", children));
        specs.push_back(numberedList(u"QX_METADATA_ALL_DESCENDANTS", descendants));
        Spec described = nested(u"QX_METADATA_LOV_FIELD_DESC", std::move(descriptions));
        // Set by hand because these entries are nested collections and not the texts numberedList
        // makes; without it the property would not answer ISOrraListView.
        described.list = true;
        specs.push_back(std::move(described));
        // Without a file the property is missing altogether, so asking for it gives E_INVALIDARG.
        // An instance has QX_FILES even when its file name is empty.
        if (!lov.file.empty())
            specs.push_back(nested(u"QX_FILES", {text(u"QX_FILE1", lov.file)}));
        break;
    }
    case AppObject::Kind::Field: {
        const repository_content::Field& field = *row.field;
        specs.push_back(text(u"QX_NAME", field.name));
        // Left out when empty, unlike the description of an LOV, which is present even as empty
        // text.
        if (!field.description.empty())
            specs.push_back(text(u"QX_DESCRIPTION", field.description));
        std::vector<Spec> metadata;
        if (!field.heading.empty())
            metadata.push_back(text(u"QX_METADATA_FIELD_HEADINGTEXT", field.heading));
        metadata.push_back(text(u"QX_METADATA_TABLEALIAS", field.table));
        metadata.push_back(number(u"QX_METADATA_SUMOPERATION", 0));
        specs.push_back(nested(u"QX_METADATA_PROPERTIES", std::move(metadata)));
        specs.push_back(numberedList(u"QX_METADATA_CHILDREN", {fieldTypeCuid(field.cuid)}));
        break;
    }
    case AppObject::Kind::FieldType:
        // A type object shares the row pointer of its field, but its QX_NAME is the column and not
        // the field's name.
        specs.push_back(text(u"QX_NAME", row.field->column));
        specs.push_back(nested(u"QX_METADATA_PROPERTIES", {number(u"QX_METADATA_LENGTH", row.field->length),
                                                           number(u"QX_METADATA_TYPE", row.field->type)}));
        break;
    case AppObject::Kind::Instance:
        // findLov cannot return null here, because the content reader refuses an instance whose
        // LOV is not in the file.
        specs.push_back(text(u"QX_NAME", content.findLov(row.instance->lov)->name));
        specs.push_back(text(u"QX_PARENT_CUID", row.instance->lov));
        specs.push_back(number(u"QX_SCHEDULE_STATUS", row.instance->scheduleStatus));
        specs.push_back(text(u"QX_ENDTIME", row.instance->endTime));
        specs.push_back(nested(u"QX_FILES", {text(u"QX_FILE1", row.instance->file)}));
        break;
    }
    return specs;
}

class SchedulingInfo : public CComObjectRootEx<CComMultiThreadModel>, public ISOrraSchedulingInfo
{
public:
    BEGIN_COM_MAP(SchedulingInfo)
    COM_INTERFACE_ENTRY(ISOrraSchedulingInfo)
    END_COM_MAP()

    STDMETHOD(get_Status)(LONG* status) override
    {
        if (!status)
            return E_POINTER;
        *status = m_status;
        return S_OK;
    }
    LONG m_status = 0;
};

// An application object; it holds the collection it came in.
class Object : public CComObjectRootEx<CComMultiThreadModel>, public ISOrraObject
{
public:
    BEGIN_COM_MAP(Object)
    COM_INTERFACE_ENTRY(ISOrraObject)
    END_COM_MAP()

    STDMETHOD(get_Properties)(ISOrraProperties** properties) override
    {
        if (!properties)
            return E_POINTER;
        // Repeated calls give the same collection, which get_Item built when the object was made.
        return m_properties.CopyTo(properties);
    }
    STDMETHOD(get_CUID)(BSTR* cuid) override
    {
        if (!cuid)
            return E_POINTER;
        *cuid = SysAllocString(wide(m_row.cuid).c_str());
        return *cuid ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(get_ParentObjects)(ISOrraObjects** objects) override
    {
        if (!objects)
            return E_POINTER;
        return m_parent.CopyTo(objects);
    }
    STDMETHOD(get_SchedulingInfo)(ISOrraSchedulingInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        // The other kinds of object have no schedule, and info is already null at this point.
        if (m_row.kind != AppObject::Kind::Instance)
            return E_NOINTERFACE;
        CComObject<SchedulingInfo>* made = nullptr;
        HRESULT hr = create(made, info);
        if (SUCCEEDED(hr))
            made->m_status = m_row.instance->scheduleStatus;
        return hr;
    }

    AppObject m_row;
    CComPtr<ISOrraProperties> m_properties;
    // Besides answering get_ParentObjects, this reference keeps the collection and its ContentPtr,
    // and so what the pointers in m_row refer to.
    CComPtr<ISOrraObjects> m_parent;
};

// Field objects and the type objects below them are also engine fields, read-only: an LOV's levels
// are built from them.
class FieldObject : public Object, public IVELField
{
public:
    // This map replaces the one of Object and does not extend it, so ISOrraObject has to be listed
    // again.
    BEGIN_COM_MAP(FieldObject)
    COM_INTERFACE_ENTRY(ISOrraObject)
    COM_INTERFACE_ENTRY(IVELField)
    END_COM_MAP()

    STDMETHOD(get_Name)(BSTR* name) override { return copy(m_row.field->name, name); }
    // The setters refuse any change, as the field belongs to the shared content.
    STDMETHOD(put_Name)(BSTR) override { return E_ACCESSDENIED; }
    STDMETHOD(get_Description)(BSTR* description) override { return copy(m_row.field->description, description); }
    STDMETHOD(put_Description)(BSTR) override { return E_ACCESSDENIED; }
    STDMETHOD(get_Type)(KtFieldValueTypeEnum* type) override
    {
        // The number that the content reader took from its type table is cast as it is, so that
        // table and KtFieldValueTypeEnum must agree.
        if (!type)
            return E_POINTER;
        *type = static_cast<KtFieldValueTypeEnum>(m_row.field->type);
        return S_OK;
    }
    STDMETHOD(put_Type)(KtFieldValueTypeEnum) override { return E_ACCESSDENIED; }
    STDMETHOD(get_Length)(LONG* length) override
    {
        if (!length)
            return E_POINTER;
        *length = m_row.field->length;
        return S_OK;
    }
    STDMETHOD(put_Length)(LONG) override { return E_ACCESSDENIED; }
    STDMETHOD(get_HeadingText)(BSTR* heading) override { return copy(m_row.field->heading, heading); }
    STDMETHOD(put_HeadingText)(BSTR) override { return E_ACCESSDENIED; }
    STDMETHOD(get_FormulaForm)(BSTR* formula) override
    {
        // The table "Orders" and the column "Id" give "{Orders.Id}".
        return copy("{" + m_row.field->table + "." + m_row.field->column + "}", formula);
    }

private:
    static HRESULT copy(const std::string& text, BSTR* out)
    {
        if (!out)
            return E_POINTER;
        *out = SysAllocString(wide(text).c_str());
        return *out ? S_OK : E_OUTOFMEMORY;
    }
};

// Keeps only rows and builds an object on demand. Two calls with the same index therefore give two
// separate objects, and comparing their pointers does not tell whether they are the same
// repository object.
class Objects : public CComObjectRootEx<CComMultiThreadModel>, public ISOrraObjects
{
public:
    BEGIN_COM_MAP(Objects)
    COM_INTERFACE_ENTRY(ISOrraObjects)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(m_rows.size());
        return S_OK;
    }
    STDMETHOD(get_Item)(VARIANT index, ISOrraObject** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (index.vt != VT_I4 || index.lVal < 1 || index.lVal > static_cast<LONG>(m_rows.size()))
            return E_INVALIDARG;
        const AppObject& row = m_rows[index.lVal - 1];
        // FieldObject derives from Object, so the common members can be filled through one pointer
        // whichever class was made.
        Object* made = nullptr;
        HRESULT hr;
        if (row.kind == AppObject::Kind::Field || row.kind == AppObject::Kind::FieldType) {
            CComObject<FieldObject>* field = nullptr;
            hr = create(field, object);
            made = field;
        } else {
            CComObject<Object>* plain = nullptr;
            hr = create(plain, object);
            made = plain;
        }
        if (FAILED(hr))
            return hr;
        made->m_row = row;
        // Takes a reference on the collection, which then lives on until the last object from it
        // is released.
        made->m_parent = this;
        try {
            hr = build(propertiesOf(*m_content, row), false, &made->m_properties);
        } catch (const std::bad_alloc&) {
            // Running out of memory becomes an HRESULT, the only form in which a caller of a COM
            // interface expects failures.
            hr = E_OUTOFMEMORY;
        }
        // The object is already in the caller's pointer but has no complete properties. Releasing
        // it destroys it and drops its reference to the collection, and the caller gets null.
        if (FAILED(hr)) {
            (*object)->Release();
            *object = nullptr;
        }
        return hr;
    }
    STDMETHOD(get_OrraStore)(ISOrraStore** store) override
    {
        if (!store)
            return E_POINTER;
        return m_store.CopyTo(store);
    }

    ContentPtr m_content;
    CComPtr<ISOrraStore> m_store;
    std::vector<AppObject> m_rows;
};

class Store : public CComObjectRootEx<CComMultiThreadModel>, public ISOrraStore
{
public:
    BEGIN_COM_MAP(Store)
    COM_INTERFACE_ENTRY(ISOrraStore)
    END_COM_MAP()

    STDMETHOD(Query)(BSTR text, ISOrraObjects** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        // A null text is passed on as an empty query and left to the parser. The store passes
        // itself so that the collection can return it from get_OrraStore.
        return runQuery(m_content, this, text ? std::u16string(text) : std::u16string(), result);
    }

    ContentPtr m_content;
};

// The values a query can test and order by, for one row.
std::optional<Literal> attribute(const AppObject& row, const std::string& name)
{
    // Whether a value comes back depends on the name alone and not on the row; runQuery uses this
    // to check names with an empty row.
    if (name == "QX_CUID")
        return Literal(row.cuid);
    // Rows that are no instances answer with empty text or 0 instead of nothing, so they can be
    // tested and sorted too. A given name yields the same type of literal for all rows.
    if (name == "QX_PARENT_CUID")
        return Literal(row.instance ? row.instance->lov : std::string());
    if (name == "QX_INSTANCE_OBJECT")
        return Literal(int64_t(row.instance ? 1 : 0));
    if (name == "QX_ENDTIME")
        return Literal(row.instance ? row.instance->endTime : std::string());
    if (name == "QX_SCHEDULE_STATUS")
        return Literal(int64_t(row.instance ? row.instance->scheduleStatus : 0));
    // Names that may be selected but not tested, such as QX_NAME, end here as well.
    return std::nullopt;
}

// The properties a query may select: STATIC (all of an object's own) or any it names.
const std::set<std::string> kSelectable = {"STATIC", "QX_CUID", "QX_NAME", "QX_DESCRIPTION", "QX_FILES",
                                           "QX_PARENT_CUID", "QX_SCHEDULE_STATUS", "QX_ENDTIME",
                                           "QX_INSTANCE_OBJECT", "QX_METADATA_PROPERTIES"};

} // namespace

// The CUID of a type object is made up from that of its field: "F1" gives "F1.type". The content
// file has no section for it.
std::string fieldTypeCuid(const std::string& fieldCuid) { return fieldCuid + ".type"; }

// Lists the whole table: LOVs, then each field followed by its type object, then instances. One
// LOV, two fields and three instances make 1 + 4 + 3 = 8 rows. A query without ORDER BY keeps this
// order.
std::vector<AppObject> appObjects(const repository_content::Content& content)
{
    std::vector<AppObject> rows;
    // The binding is by reference, so the address taken below is that of the element in the
    // content and not of a copy that ends with the loop.
    for (const auto& [cuid, lov] : content.lovs())
        rows.push_back({AppObject::Kind::Lov, cuid, &lov, nullptr, nullptr});
    for (const auto& [cuid, field] : content.fields()) {
        rows.push_back({AppObject::Kind::Field, cuid, nullptr, &field, nullptr});
        rows.push_back({AppObject::Kind::FieldType, fieldTypeCuid(cuid), nullptr, &field, nullptr});
    }
    for (const auto& [cuid, instance] : content.instances())
        rows.push_back({AppObject::Kind::Instance, cuid, nullptr, nullptr, &instance});
    return rows;
}

HRESULT repositoryError(HRESULT hr, const std::u16string& text)
{
    // Sets the error information of the thread and returns hr, so that a caller can report and
    // leave in one statement.
    return AtlReportError(kRepositoryErrorGuid, text.c_str(), GUID_NULL, hr);
}

HRESULT runQuery(const ContentPtr& content, ISOrraStore* store, const std::u16string& text, ISOrraObjects** result)
{
    try {
        Query query;
        try {
            query = parseQuery(win::toUtf8(text));
        } catch (const std::invalid_argument& e) {
            // The parser signals bad text with this exception; its message is passed on as part of
            // the error information.
            return repositoryError(E_INVALIDARG, u"The query is not valid: " + win::fromUtf8(e.what()));
        }
        if (query.table != "KX_APPOBJECTS")
            return repositoryError(E_INVALIDARG, u"No table " + wide(query.table));
        // The list is only checked. It does not narrow the result: objects come with all the
        // properties of their kind, whichever were selected.
        for (const std::string& property : query.properties)
            if (!kSelectable.count(property))
                return repositoryError(E_INVALIDARG, u"No property " + wide(property) + u" to select");
        // Names are checked before any row is read, so a wrong name is an error even if no row
        // would match. It also makes it valid to dereference the result of attribute below.
        const AppObject probe;
        for (const Condition& condition : query.conditions)
            if (!attribute(probe, condition.property))
                return repositoryError(E_INVALIDARG, u"No property " + wide(condition.property) + u" to test");
        if (!query.orderBy.empty() && !attribute(probe, query.orderBy))
            return repositoryError(E_INVALIDARG, u"No property " + wide(query.orderBy) + u" to order by");

        std::vector<AppObject> rows;
        for (const AppObject& row : appObjects(*content)) {
            // The conditions are joined by AND, and one condition holds if the value equals any in
            // its list. Without conditions all_of is true for the empty range, and all rows stay.
            const bool matches = std::all_of(query.conditions.begin(), query.conditions.end(), [&](const Condition& c) {
                const Literal value = *attribute(row, c.property);
                return std::find(c.values.begin(), c.values.end(), value) != c.values.end();
            });
            if (matches)
                rows.push_back(row);
        }
        if (!query.orderBy.empty())
            std::stable_sort(rows.begin(), rows.end(), [&](const AppObject& a, const AppObject& b) {
                // The sort is stable, so rows with equal values keep the order of appObjects.
                const Literal x = *attribute(a, query.orderBy), y = *attribute(b, query.orderBy);
                // Descending order swaps the operands. Negating x < y would be true for equal
                // values, which a sort comparison must not be.
                return query.descending ? y < x : x < y;
            });
        // The cut comes after the sort, so TOP 1 with a descending QX_ENDTIME gives the latest
        // row. TOP 0 gives an empty collection, and a negative number sets no limit.
        if (query.top && *query.top >= 0 && rows.size() > static_cast<size_t>(*query.top))
            rows.resize(static_cast<size_t>(*query.top));

        CComObject<Objects>* objects = nullptr;
        HRESULT hr = create(objects, result);
        if (FAILED(hr))
            return hr;
        // Nothing after create can return a failure, so a collection that reaches the caller has
        // its content, store and rows.
        objects->m_content = content;
        objects->m_store = store;
        objects->m_rows = std::move(rows);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT makeStore(const ContentPtr& content, ISOrraStore** store)
{
    if (!store)
        return E_POINTER;
    *store = nullptr;
    CComObject<Store>* made = nullptr;
    HRESULT hr = create(made, store);
    // The content is set before the store is returned; Query depends on it, as runQuery
    // dereferences it without a check.
    if (SUCCEEDED(hr))
        made->m_content = content;
    return hr;
}

} // namespace repository
