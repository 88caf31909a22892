// Field objects, sections and areas.
#include "engineobjects.h"

#include "reportengine/reportdefinition.h"

// Answered only by this library's sections, so that a section from elsewhere is never taken for one.
struct ISectionObjects : IUnknown
{
    // A negative position appends. Otherwise the position is zero-based and may equal the current
    // count.
    virtual HRESULT STDMETHODCALLTYPE Insert(LONG position, IUnknown* object) = 0;
};
KT_INTERFACE_ID(ISectionObjects, "7A2C94E1-5B36-4D08-B1F7-E36D0A8C25A1");

namespace reportengine
{
namespace
{
class FieldObject : public CComObjectRootEx<CComMultiThreadModel>, public IVELFieldObject
{
public:
    BEGIN_COM_MAP(FieldObject)
    COM_INTERFACE_ENTRY(IVELFieldObject)
    END_COM_MAP()

    STDMETHOD(get_DataSource)(BSTR* formula) override { return getText(m_formula, formula); }
    // The formula is stored as given, without parsing or checking, and the value type is not
    // derived from it: callers set the two separately.
    STDMETHOD(put_DataSource)(BSTR formula) override { return putText(m_formula, formula); }
    STDMETHOD(get_FieldValueType)(KtFieldValueTypeEnum* type) override { return getPlain(m_type, type); }
    STDMETHOD(put_FieldValueType)(KtFieldValueTypeEnum type) override { m_type = type; return S_OK; }

private:
    CComBSTR m_formula;
    KtFieldValueTypeEnum m_type = stringField;
};

class Section : public CComObjectRootEx<CComMultiThreadModel>, public IVELSection, public ISectionObjects
{
public:
    BEGIN_COM_MAP(Section)
    COM_INTERFACE_ENTRY(IVELSection)
    COM_INTERFACE_ENTRY(ISectionObjects)
    END_COM_MAP()

    STDMETHOD(get_ObjectCount)(LONG* count) override { return m_objects.count(count); }
    STDMETHOD(get_Object)(LONG index, IUnknown** object) override { return m_objects.item(index, object); }

    STDMETHOD(Insert)(LONG position, IUnknown* object) override
    {
        // A negative position becomes the current count, which the list accepts as its end. With
        // three objects, -1 inserts at 3, 0 inserts in front of them all, and 4 is refused with
        // E_INVALIDARG. A null object is refused by the list itself.
        LONG count = 0;
        m_objects.count(&count);
        return m_objects.insert(position < 0 ? count : position, object);
    }

private:
    ItemList<IUnknown> m_objects;
};

class Sections : public CComObjectRootEx<CComMultiThreadModel>, public IVELSections
{
public:
    BEGIN_COM_MAP(Sections)
    COM_INTERFACE_ENTRY(IVELSections)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(VARIANT index, IVELSection** section) override
    {
        // The index is converted into a separate variant, so the caller's stays as it was.
        // Anything that converts to a LONG works, such as the string "1", which picks the second
        // section because positions start at zero. A failed conversion is reported as
        // E_INVALIDARG, the same answer as for a position out of range.
        CComVariant number;
        HRESULT hr = number.ChangeType(VT_I4, &index);
        if (FAILED(hr))
            return E_INVALIDARG;
        return m_items.item(number.lVal, section);
    }

    // Not part of IVELSections: it can be reached only through the class itself, which is why Area
    // keeps a raw Sections pointer while it builds its content.
    HRESULT add(IVELSection* section) { return m_items.add(section); }

private:
    ItemList<IVELSection> m_items;
};

class Area : public CComObjectRootEx<CComMultiThreadModel>, public IVELArea
{
public:
    BEGIN_COM_MAP(Area)
    COM_INTERFACE_ENTRY(IVELArea)
    END_COM_MAP()

    // An area starts with its one section.
    HRESULT FinalConstruct()
    {
        // CreateInstance returns an object with no references yet. Assigning it to m_sections
        // takes the first one, so this must happen before anything else can fail; the raw pointer
        // then stays valid for the add below. If a later step fails, the failed FinalConstruct
        // discards the area and m_sections releases the collection with it.
        CComObject<Sections>* sections = nullptr;
        HRESULT hr = CComObject<Sections>::CreateInstance(&sections);
        if (FAILED(hr))
            return hr;
        m_sections = sections;
        CComPtr<IVELSection> section;
        hr = createObject<Section>(&section);
        if (SUCCEEDED(hr))
            hr = sections->add(section);
        return hr;
    }

    STDMETHOD(get_Sections)(IVELSections** sections) override { return getObject(m_sections, sections); }

private:
    CComPtr<IVELSections> m_sections;
};
} // namespace

HRESULT makeFieldObject(REFIID riid, void** ppv) { return createObject<FieldObject>(riid, ppv); }
HRESULT makeArea(REFIID riid, void** ppv) { return createObject<Area>(riid, ppv); }

HRESULT addToSection(IVELSection* section, LONG position, IUnknown* object)
{
    if (!section)
        return E_POINTER;
    // The query is how a section proves that it is one of this library's: Section lists
    // ISectionObjects in its map. An implementation of IVELSection that does not answer it gets
    // E_INVALIDARG and is left untouched.
    CComQIPtr<ISectionObjects> own(section);
    if (!own)
        return E_INVALIDARG;
    return own->Insert(position, object);
}
} // namespace reportengine
