// The container and enumeration serializers. A map's key arrives before its value; the key waits
// in the entry's aux member (a CComBSTR) until its value comes. A pending key is one whose BSTR is
// not null, so that an empty key is a key too.
#include "tavu_util/xmllib/saxutil.h"
#include "tavu_util/xmllib/domcalls.h"

#include "tavu_util/lib/assertion.h"
#include "tavu_util/lib/tokeniterator.h"
#include "win/wide.h"

#include <memory>
#include <string>

namespace _sax_util
{
using _xml_util::detail::guarded;

namespace
{
constexpr const char kSaxUtilSource[] = "saxutil";

// Throws a _com_error carrying E_UNEXPECTED when a precondition fails. The Serialize methods call
// it before they enter guarded, so a mismatch between entry and serializer is raised before
// anything has been written.
void require(bool condition)
{
    if (!condition)
        _com_issue_error(E_UNEXPECTED);
}

// Turns a failed writer call into an exception, so a sequence of writes stops at the first
// failure. The writer is passed along as the source of the error information, which keeps its
// description. Success codes other than S_OK come back unchanged.
HRESULT written(HRESULT hr, ISAXElementWriter* writer)
{
    if (FAILED(hr))
        _com_issue_errorex(hr, writer, IID_ISAXElementWriter);
    return hr;
}

// A failure inside a container operation is reported as E_FAIL, whatever its cause.
template <class Operation>
void containerOperation(Operation&& operation)
{
    // The catch takes in everything, including a _com_error that already carries a code. A
    // std::bad_alloc from push_back and the E_FAIL raised by copyOf therefore look the same to the
    // caller.
    try
    {
        operation();
    }
    catch (...)
    {
        _com_issue_error(E_FAIL);
    }
}

// The four parts of a map's entry name. For "Map/Entry/Key,Value" they are container "Map", item
// "Entry", key "Key" and value "Value". Without the first part, as in "Entry/Key,Value", the
// container stays null and no outer element is written.
struct MapPath
{
    CComBSTR container, item, key, value;

    // std::addressof is needed because CComBSTR overloads operator& to yield a BSTR*, while
    // ParseElementPath wants the CComBSTR itself.
    explicit MapPath(LPCOLESTR entryName) { ParseElementPath(entryName, std::addressof(container), std::addressof(item), std::addressof(key), std::addressof(value)); }

    // Rebuilds the full path of a key or value element, for comparison with the element name that
    // GetElementType receives. Container "Map", item "Entry" and leaf "Key" give "Map/Entry/Key";
    // with no container the result is "Entry/Key".
    std::u16string path(const CComBSTR& leaf) const
    {
        std::u16string result;
        if (container.Length() > 0)
            result.append(container.m_str).append(u"/");
        if (item.m_str)
            result.append(item.m_str);
        result.append(u"/");
        if (leaf.m_str)
            result.append(leaf.m_str);
        return result;
    }
};

// Writes the optional outer element around the items. The start tag goes out in the constructor,
// but the end tag needs an explicit call to end(), because closing can fail and throw, which a
// destructor must not do. After an exception between the two, no end tag is written.
class ContainerElement
{
public:
    ContainerElement(const CComBSTR& name, ISAXElementWriter* writer, IXmlSerializeContext* context)
        : m_name(name), m_writer(writer), m_context(context)
    {
        // An entry name without a container part leaves the name null or empty; then neither the
        // start nor the end tag is written and the items stand directly in the parent element.
        if (m_name.Length() > 0)
            written(m_writer->StartElement(m_name, m_context, nullptr), m_writer);
    }
    HRESULT end()
    {
        if (m_name.Length() > 0)
            return written(m_writer->EndElement(m_name, m_context), m_writer);
        return S_OK;
    }

private:
    // A reference, not a copy: the string must outlive this object. The serializers declare the
    // container name before the wrapper for that reason. The writer and context are held without a
    // reference count as well.
    const CComBSTR& m_name;
    ISAXElementWriter* m_writer;
    IXmlSerializeContext* m_context;
};

// Yields null both for a null object and for one that does not support IKTXmlSerialize; the result
// of QueryInterface is ignored, so callers tell the outcome by the pointer alone.
CComPtr<IKTXmlSerialize> serializableOf(IUnknown* object)
{
    CComPtr<IKTXmlSerialize> result;
    if (object)
        object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&result));
    return result;
}

bool hasSlash(LPCOLESTR name)
{
    for (; *name; ++name)
    {
        if (*name == u'/')
            return true;
    }
    return false;
}

// Turns the untyped member pointer back into the vector. The size must equal that of the expected
// vector type before the cast is made, and the entry name must not be null because callers go on
// to parse it.
template <class Vector>
Vector& vectorMember(LPCOLESTR entryName, void* member, ULONG memberSize)
{
    require(entryName && member && memberSize == sizeof(Vector));
    return *static_cast<Vector*>(member);
}

template <class Map>
Map& mapMember(LPCOLESTR entryName, void* member, ULONG memberSize)
{
    require(entryName && member && memberSize == sizeof(Map));
    return *static_cast<Map*>(member);
}

// Chooses between the item type and SAXVT_NONE. With entry "Items/Item", the element "Items" has
// no slash and is only the wrapper, so it gets SAXVT_NONE, while "Items/Item" gets the item code.
// An entry without a slash has no wrapper, so its element gets the item code.
void vectorElementType(LPCOLESTR entryName, LPCOLESTR elementName, ULONG itemCode, ULONG* type)
{
    require(entryName && elementName);
    // A caller that does not want the type may pass null; the names are still checked first.
    if (!type)
        return;
    *type = !hasSlash(entryName) || hasSlash(elementName) ? itemCode : SAXVT_NONE;
}

// Returns a reference into the entry's aux storage, because the key has to survive from the
// SetValue call that delivers it to the one that delivers its value.
CComBSTR& pendingKey(void* aux)
{
    require(aux != nullptr);
    return *static_cast<CComBSTR*>(aux);
}

// Copies text up to its first NUL. Null stays a null BSTR and an empty string becomes a non-null
// BSTR of length zero, a difference the string map relies on to see whether a key is pending.
CComBSTR copyOf(const void* text)
{
    CComBSTR copy;
    if (text)
    {
        copy.m_str = SysAllocString(static_cast<const OLECHAR*>(text));
        if (!copy.m_str)
            _com_issue_error(E_FAIL);
    }
    return copy;
}

// For SAXVT_OBJECT the value is the interface pointer itself, not the address of one as with LONG
// or VARIANT values. No reference is added, so whoever stores the object must take its own.
IUnknown* objectOf(const void* value)
{
    return static_cast<IUnknown*>(const_cast<void*>(value));
}
} // namespace

bool BSTRKeyLess::operator()(const CComBSTR& left, const CComBSTR& right) const
{
    // The comparison follows the user's locale, with no flags, so it is case-sensitive and two
    // keys are duplicates when the locale ranks them equal. A container ordered by this can
    // therefore enumerate differently under another locale. An error code from VarBstrCmp counts
    // as "not less".
    return VarBstrCmp(left.m_str, right.m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
}

// Empties the vector in place; the releases and string frees happen in the element destructors.
template <class Vector>
void CSAXVectorSerializer<Vector>::Clear(LPCOLESTR entryName, void* member, ULONG memberSize, void*) const
{
    Vector& vector = vectorMember<Vector>(entryName, member, memberSize);
    containerOperation([&] { vector.clear(); });
}

// Only the map is emptied. The key waiting in aux is not touched here; it is replaced or cleared
// when the next key arrives.
template <class Map>
void CSAXMapSerializer<Map>::Clear(LPCOLESTR entryName, void* member, ULONG memberSize, void*) const
{
    Map& map = mapMember<Map>(entryName, member, memberSize);
    containerOperation([&] { map.clear(); });
}

// The template bodies live in this source file, so each container type has to be instantiated
// here; a new one without its line would fail to link.
template class CSAXVectorSerializer<LongVector>;
template class CSAXVectorSerializer<PtrVector>;
template class CSAXVectorSerializer<BSTRVector>;
template class CSAXVectorSerializer<VariantVector>;
template class CSAXMapSerializer<BSTR2ObjectMap>;
template class CSAXMapSerializer<BSTR2VariantMap>;
template class CSAXMapSerializer<BSTR2BSTRMap>;

// Writes one element for each number. For the name "Items/Item" and the values 3 and 5 the calls
// are StartElement "Items", WriteLong "Item" 3, WriteLong "Item" 5, EndElement "Items". An empty
// vector still produces the "Items" pair. The element type is LONG whatever T is.
template <class T>
HRESULT CSAXIntegerVectorSerializer<T>::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                                  ISAXElementWriter* writer, IXmlSerializeContext* context,
                                                  const void*) const
{
    const LongVector& vector = vectorMember<LongVector>(name, member, memberSize);
    require(writer != nullptr);
    return guarded([&] {
        CComBSTR container, item;
        SplitElementPath(name, std::addressof(container), std::addressof(item));
        ContainerElement wrapper(container, writer, context);
        for (LONG value : vector)
            written(writer->WriteLong(item, value, context, nullptr), writer);
        // Must come after the last item. Its result, the code from EndElement or S_OK when there
        // is no container, becomes the result of the whole call.
        return wrapper.end();
    });
}

template <class T>
void CSAXIntegerVectorSerializer<T>::GetElementType(LPCOLESTR entryName, LPCOLESTR elementName, void*, void*, ULONG,
                                                    void*, ULONG* type) const
{
    vectorElementType(entryName, elementName, SAXVT_LONG, type);
}

// Appends one number per call, so document order becomes vector order. Nothing is replaced: old
// contents stay unless Clear ran first.
template <class T>
void CSAXIntegerVectorSerializer<T>::SetValue(LPCOLESTR entryName, LPCOLESTR elementName, void* member, ULONG memberSize,
                                              void*, const void* value, ULONG valueType, const void*) const
{
    LongVector& vector = vectorMember<LongVector>(entryName, member, memberSize);
    require(elementName && valueType == SAXVT_LONG);
    // A null value adds no element, unlike the pointer and string vectors, where null adds a null
    // entry.
    if (value)
        containerOperation([&] { vector.push_back(*static_cast<const LONG*>(value)); });
}

template class CSAXIntegerVectorSerializer<LONG>;

HRESULT CSAXAtlPtrVectorSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                              ISAXElementWriter* writer, IXmlSerializeContext* context, const void*) const
{
    const PtrVector& vector = vectorMember<PtrVector>(name, member, memberSize);
    require(writer != nullptr);
    return guarded([&] {
        CComBSTR container, item;
        SplitElementPath(name, std::addressof(container), std::addressof(item));
        ContainerElement wrapper(container, writer, context);
        // An object that is null or cannot be serialized is still passed on, as a null pointer, so
        // the number of items written equals the size of the vector. The temporary smart pointer
        // holds its reference until the write has returned.
        for (const CComPtr<IUnknown>& object : vector)
            written(writer->WriteObjectItem(item, serializableOf(object), VARIANT_TRUE, context, nullptr), writer);
        return wrapper.end();
    });
}

void CSAXAtlPtrVectorSerializer::GetElementType(LPCOLESTR entryName, LPCOLESTR elementName, void*, void*, ULONG, void*,
                                                ULONG* type) const
{
    vectorElementType(entryName, elementName, SAXVT_OBJECT, type);
}

// The load parameter is the address of the IID that the stored pointers must have; it is required
// even when the incoming object is null.
void CSAXAtlPtrVectorSerializer::SetValue(LPCOLESTR entryName, LPCOLESTR elementName, void* member, ULONG memberSize,
                                          void*, const void* value, ULONG valueType, const void* loadParameter) const
{
    PtrVector& vector = vectorMember<PtrVector>(entryName, member, memberSize);
    require(elementName && valueType == SAXVT_OBJECT && loadParameter);
    CComPtr<IUnknown> object;
    // A failed query is not an error: the pointer stays null and is appended all the same, so
    // later items keep their positions.
    if (IUnknown* incoming = objectOf(value))
        incoming->QueryInterface(*static_cast<const IID*>(loadParameter), reinterpret_cast<void**>(&object));
    containerOperation([&] { vector.push_back(object); });
}

HRESULT CSAXAtlBSTRVectorSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                               ISAXElementWriter* writer, IXmlSerializeContext* context, const void*) const
{
    const BSTRVector& vector = vectorMember<BSTRVector>(name, member, memberSize);
    require(writer != nullptr);
    return guarded([&] {
        CComBSTR container, item;
        SplitElementPath(name, std::addressof(container), std::addressof(item));
        ContainerElement wrapper(container, writer, context);
        // Null strings are passed to the writer as null and not skipped, so each vector entry gets
        // its WriteStringItem call.
        for (const CComBSTR& text : vector)
            written(writer->WriteStringItem(item, text.m_str, VARIANT_TRUE, context, nullptr), writer);
        return wrapper.end();
    });
}

void CSAXAtlBSTRVectorSerializer::GetElementType(LPCOLESTR entryName, LPCOLESTR elementName, void*, void*, ULONG, void*,
                                                 ULONG* type) const
{
    vectorElementType(entryName, elementName, SAXVT_STRING, type);
}

void CSAXAtlBSTRVectorSerializer::SetValue(LPCOLESTR entryName, LPCOLESTR elementName, void* member, ULONG memberSize,
                                           void*, const void* value, ULONG valueType, const void*) const
{
    BSTRVector& vector = vectorMember<BSTRVector>(entryName, member, memberSize);
    require(elementName && valueType == SAXVT_STRING);
    // Null appends a null string and an empty text appends an empty one; the item count is kept in
    // both cases.
    containerOperation([&] { vector.push_back(copyOf(value)); });
}

HRESULT CSAXAtlVariantVectorSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                                  ISAXElementWriter* writer, IXmlSerializeContext* context,
                                                  const void*) const
{
    const VariantVector& vector = vectorMember<VariantVector>(name, member, memberSize);
    require(writer != nullptr);
    return guarded([&] {
        CComBSTR container, item;
        SplitElementPath(name, std::addressof(container), std::addressof(item));
        ContainerElement wrapper(container, writer, context);
        // CComVariant derives from VARIANT, so its address can go straight to the writer without a
        // copy.
        for (const CComVariant& value : vector)
            written(writer->WriteVariant(item, &value, context, nullptr), writer);
        return wrapper.end();
    });
}

void CSAXAtlVariantVectorSerializer::GetElementType(LPCOLESTR entryName, LPCOLESTR elementName, void*, void*, ULONG,
                                                    void*, ULONG* type) const
{
    vectorElementType(entryName, elementName, SAXVT_VARIANT, type);
}

void CSAXAtlVariantVectorSerializer::SetValue(LPCOLESTR entryName, LPCOLESTR elementName, void* member, ULONG memberSize,
                                              void*, const void* value, ULONG valueType, const void*) const
{
    VariantVector& vector = vectorMember<VariantVector>(entryName, member, memberSize);
    // GetElementType announces SAXVT_VARIANT, yet a value may also arrive as SAXVT_OBJECT; both
    // are taken and other codes are rejected.
    require(elementName && (valueType == SAXVT_VARIANT || valueType == SAXVT_OBJECT));
    if (valueType == SAXVT_VARIANT)
    {
        require(value != nullptr);
        containerOperation([&] {
            CComVariant copy;
            // Copy reports failure by HRESULT. The exception type is of no importance, since
            // containerOperation turns it into E_FAIL; what matters is that it is thrown before
            // push_back, so the vector is unchanged.
            if (FAILED(copy.Copy(static_cast<const VARIANT*>(value))))
                throw std::bad_alloc();
            vector.push_back(std::move(copy));
        });
        return;
    }
    // A null object adds no entry here. Otherwise the CComVariant constructor adds the reference
    // that the vector then owns.
    if (IUnknown* object = objectOf(value))
        containerOperation([&] { vector.push_back(CComVariant(object)); });
}

// Writes each entry as an item element with the key first and the object second. That order is
// part of the format: on loading, SetValue files an object under the key it received before it.
template <class Interface, const IID* Iid>
HRESULT CSAXAtlBSTR2ObjectMapSerializer<Interface, Iid>::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                                                   ISAXElementWriter* writer,
                                                                   IXmlSerializeContext* context, const void*) const
{
    const BSTR2ObjectMap& map = mapMember<BSTR2ObjectMap>(name, member, memberSize);
    require(writer != nullptr);
    return guarded([&] {
        const MapPath path(name);
        ContainerElement wrapper(path.container, writer, context);
        for (const auto& [key, object] : map)
        {
            CComPtr<IKTXmlSerialize> serializable = serializableOf(object);
            // The test stands before StartElement so that an object without IKTXmlSerialize leaves
            // out its whole entry, key included, and no half-written item. The output can thus
            // hold fewer entries than the map.
            if (!serializable)
                continue;
            written(writer->StartElement(path.item, context, nullptr), writer);
            written(writer->WriteString(path.key, key.m_str, context, nullptr), writer);
            written(writer->WriteObject(path.value, serializable, context, nullptr), writer);
            written(writer->EndElement(path.item, context), writer);
        }
        return wrapper.end();
    });
}

// Matches the element's full path against the entry's key and value paths. For
// "Map/Entry/Key,Value", "Map/Entry/Key" is a string, "Map/Entry/Value" is an object, and "Map"
// and "Map/Entry" are SAXVT_NONE because they only enclose others.
template <class Interface, const IID* Iid>
void CSAXAtlBSTR2ObjectMapSerializer<Interface, Iid>::GetElementType(LPCOLESTR entryName, LPCOLESTR elementName, void*,
                                                                     void*, ULONG, void*, ULONG* type) const
{
    require(entryName && elementName);
    if (!type)
        return;
    guarded([&] {
        const MapPath path(entryName);
        if (path.path(path.key) == elementName)
            *type = SAXVT_STRING;
        else if (path.path(path.value) == elementName)
            *type = SAXVT_OBJECT;
        else
            *type = SAXVT_NONE;
    });
}

// Called once for the key and once for the object, told apart by the value type. A string only
// replaces the pending key; the map changes when the object arrives.
template <class Interface, const IID* Iid>
void CSAXAtlBSTR2ObjectMapSerializer<Interface, Iid>::SetValue(LPCOLESTR entryName, LPCOLESTR elementName, void* member,
                                                               ULONG memberSize, void* aux, const void* value,
                                                               ULONG valueType, const void*) const
{
    BSTR2ObjectMap& map = mapMember<BSTR2ObjectMap>(entryName, member, memberSize);
    CComBSTR& key = pendingKey(aux);
    require(elementName && (valueType == SAXVT_STRING || valueType == SAXVT_OBJECT));
    if (valueType == SAXVT_STRING)
    {
        key = copyOf(value);
        return;
    }
    IUnknown* incoming = objectOf(value);
    // A null object, or one that lacks the wanted interface, is dropped without an error and the
    // map gets no entry. The key stays pending until the next key string overwrites it.
    if (!incoming)
        return;
    CComPtr<Interface> object;
    if (FAILED(incoming->QueryInterface(*Iid, reinterpret_cast<void**>(&object))))
        return;
    // emplace keeps the existing entry when the key is already present, so the first of two
    // duplicates wins. The variant and string maps assign instead, and there the last one wins.
    containerOperation([&] { map.emplace(key, CComPtr<IUnknown>(object)); });
}

template class CSAXAtlBSTR2ObjectMapSerializer<IUnknown, &IID_IUnknown>;

HRESULT CSAXAtlBSTR2VariantMapSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                                    ISAXElementWriter* writer, IXmlSerializeContext* context,
                                                    const void*) const
{
    const BSTR2VariantMap& map = mapMember<BSTR2VariantMap>(name, member, memberSize);
    require(writer != nullptr);
    return guarded([&] {
        const MapPath path(name);
        ContainerElement wrapper(path.container, writer, context);
        // Each entry is written, whatever its variant holds; nothing is left out as in the object
        // map. The key again precedes the value because loading depends on it.
        for (const auto& [key, value] : map)
        {
            written(writer->StartElement(path.item, context, nullptr), writer);
            written(writer->WriteString(path.key, key.m_str, context, nullptr), writer);
            written(writer->WriteVariant(path.value, &value, context, nullptr), writer);
            written(writer->EndElement(path.item, context), writer);
        }
        return wrapper.end();
    });
}

void CSAXAtlBSTR2VariantMapSerializer::GetElementType(LPCOLESTR entryName, LPCOLESTR elementName, void*, void*, ULONG,
                                                      void*, ULONG* type) const
{
    require(entryName && elementName);
    if (!type)
        return;
    guarded([&] {
        const MapPath path(entryName);
        if (path.path(path.key) == elementName)
            *type = SAXVT_STRING;
        else if (path.path(path.value) == elementName)
            *type = SAXVT_VARIANT;
        else
            *type = SAXVT_NONE;
    });
}

// The value type decides the role of the call: SAXVT_STRING is taken as the key, and SAXVT_VARIANT
// or SAXVT_OBJECT as the value. A textual map value therefore has to arrive wrapped in a VARIANT,
// or it would replace the pending key.
void CSAXAtlBSTR2VariantMapSerializer::SetValue(LPCOLESTR entryName, LPCOLESTR elementName, void* member,
                                                ULONG memberSize, void* aux, const void* value, ULONG valueType,
                                                const void*) const
{
    BSTR2VariantMap& map = mapMember<BSTR2VariantMap>(entryName, member, memberSize);
    CComBSTR& key = pendingKey(aux);
    require(elementName && (valueType == SAXVT_STRING || valueType == SAXVT_OBJECT || valueType == SAXVT_VARIANT));
    if (valueType == SAXVT_STRING)
    {
        key = copyOf(value);
        return;
    }
    if (valueType == SAXVT_VARIANT)
    {
        require(value != nullptr);
        containerOperation([&] {
            CComVariant copy;
            if (FAILED(copy.Copy(static_cast<const VARIANT*>(value))))
                throw std::bad_alloc();
            // The copy is complete before operator[] can create the entry, so a failed copy leaves
            // no empty entry behind. A repeated key overwrites the earlier value.
            map[key] = std::move(copy);
        });
        return;
    }
    // A null object leaves the map as it is, including an entry already stored under this key.
    if (IUnknown* object = objectOf(value))
        containerOperation([&] { map[key] = CComVariant(object); });
}

HRESULT CSAXAtlBSTR2BSTRMapSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                                 ISAXElementWriter* writer, IXmlSerializeContext* context,
                                                 const void*) const
{
    const BSTR2BSTRMap& map = mapMember<BSTR2BSTRMap>(name, member, memberSize);
    require(writer != nullptr);
    return guarded([&] {
        const MapPath path(name);
        ContainerElement wrapper(path.container, writer, context);
        for (const auto& [key, value] : map)
        {
            written(writer->StartElement(path.item, context, nullptr), writer);
            written(writer->WriteString(path.key, key.m_str, context, nullptr), writer);
            written(writer->WriteString(path.value, value.m_str, context, nullptr), writer);
            written(writer->EndElement(path.item, context), writer);
        }
        return wrapper.end();
    });
}

// Has a side effect besides giving the type. Keys and values are both strings here, so SetValue
// cannot tell them apart by type code; meeting the key element clears the pending key, which marks
// the next string as a key. SetValue depends on this call coming first for each key element.
void CSAXAtlBSTR2BSTRMapSerializer::GetElementType(LPCOLESTR entryName, LPCOLESTR elementName, void*, void*, ULONG,
                                                   void* aux, ULONG* type) const
{
    require(entryName && elementName && aux);
    if (!type)
        return;
    *type = SAXVT_STRING;
    // The enclosing elements are reported as strings too, unlike in the other maps; only the key's
    // path is singled out. With a null type pointer the method has already returned, and the
    // pending key is not cleared.
    guarded([&] {
        const MapPath path(entryName);
        if (path.path(path.key) == elementName)
            pendingKey(aux).Empty();
    });
}

// Works as a two-step switch on the pending key. After the key is cleared, "a" becomes the key;
// the following "1" is stored as map["a"] = "1" and the key is cleared again, ready for the next
// pair.
void CSAXAtlBSTR2BSTRMapSerializer::SetValue(LPCOLESTR entryName, LPCOLESTR elementName, void* member, ULONG memberSize,
                                             void* aux, const void* value, ULONG valueType, const void*) const
{
    BSTR2BSTRMap& map = mapMember<BSTR2BSTRMap>(entryName, member, memberSize);
    CComBSTR& key = pendingKey(aux);
    require(elementName && valueType == SAXVT_STRING);
    // The key element of each entry clears the pending key first (GetElementType), so a key that
    // is pending, empty or not, takes this string as its value.
    if (!key.m_str)
    {
        CComBSTR incoming = copyOf(value);
        // A null key text is replaced by an empty, non-null BSTR; otherwise the key would not
        // count as pending and the value after it would be taken for a key. Attach takes over the
        // string that Detach gives up, so it is freed once.
        key.Attach(incoming.m_str ? incoming.Detach() : SysAllocString(u""));
        if (!key.m_str)
            _com_issue_error(E_FAIL);
        return;
    }
    // The right side of the assignment is evaluated first, so a failed copy creates no entry. A
    // null value is stored as a null string, and a repeated key takes the newer value.
    containerOperation([&] { map[key] = copyOf(value); });
    // Empty frees the string and sets it to null, which is what marks "no key pending". If the
    // insertion throws, this line is not reached and the key remains.
    key.Empty();
}

// Writes the member's name from the table given as the save parameter, not its number. The member
// must have the size of a LONG.
HRESULT CSAXEnumSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*, ISAXElementWriter* writer,
                                      IXmlSerializeContext* context, const void* saveParameter) const
{
    require(memberSize == sizeof(LONG) && member && saveParameter && writer);
    CComBSTR text;
    // Here the overloaded operator& is wanted: it hands out the inner BSTR*, and the CComBSTR then
    // owns and frees the result. The text may stay null, and null is then what the writer gets.
    ValueToName(*static_cast<const SAXEnumTable*>(saveParameter), *static_cast<const LONG*>(member), &text);
    return written(writer->WriteString(name, text, context, nullptr), writer);
}

void CSAXEnumSerializer::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    if (type)
        *type = SAXVT_STRING;
}

// The value is read as text without a check of its type code. The member's present value is passed
// as the fallback, so an unknown name in a table without a default leaves the member unchanged.
void CSAXEnumSerializer::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value, ULONG,
                                  const void* loadParameter) const
{
    require(memberSize == sizeof(LONG) && member && loadParameter);
    auto* target = static_cast<LONG*>(member);
    *target = NameToValue(*static_cast<const SAXEnumTable*>(loadParameter), static_cast<const OLECHAR*>(value), *target);
}

void CSAXEnumSerializer::ValueToName(const SAXEnumTable& table, LONG value, BSTR* name) const
{
    if (!checkAssertion(name != nullptr, kSaxUtilSource, 1573, "pbstr != NULL"))
        _com_issue_error(E_POINTER);
    *name = nullptr;
    const auto found = table.values.find(value);
    // The default name serves only for values that are not in the table. An entry that is present
    // with a null name gives a null result, which counts as success.
    const OLECHAR* text = found != table.values.end() ? found->second : table.defaultName;
    if (text && !(*name = SysAllocString(text)))
        _com_issue_error(E_OUTOFMEMORY);
}

// The table is keyed by value, so a name has to be found by a linear scan. The comparison is
// case-sensitive, and if two values share a name, the first in the table's order is returned.
LONG CSAXEnumSerializer::NameToValue(const SAXEnumTable& table, const OLECHAR* name, LONG fallback) const
{
    if (name)
    {
        for (const auto& [value, entryName] : table.values)
        {
            if (entryName && wcscmp(entryName, name) == 0)
                return value;
        }
    }
    // Reached for a null name as well as an unknown one. The default value counts only when the
    // table has a default name; otherwise the caller's fallback is returned.
    return table.defaultName ? table.defaultValue : fallback;
}

// Splits a bit mask into names joined by ", ". With entries 1 "A", 2 "B" and 4 "C", the value 5
// takes "A", leaving 4, skips "B", and takes "C", giving "A, C". Bits that no entry covers do not
// appear in the text.
void CSAXBitwiseEnumSerializer::ValueToName(const SAXEnumTable& table, LONG value, BSTR* name) const
{
    if (!checkAssertion(name != nullptr, kSaxUtilSource, 1670, "pbstr != NULL"))
        _com_issue_error(E_POINTER);
    *name = nullptr;
    guarded([&] {
        std::u16string result;
        ULONG remaining = static_cast<ULONG>(value);
        for (const auto& [entryValue, entryName] : table.values)
        {
            const ULONG bits = static_cast<ULONG>(entryValue);
            // An entry matches only if all its bits are still unclaimed, and matched bits are then
            // removed. A combined entry such as 3 is therefore used only if the table's order
            // brings it up before 1 or 2 has claimed its share.
            if ((bits & remaining) == bits)
            {
                remaining &= ~bits;
                if (!result.empty())
                    result += u", ";
                if (entryName)
                    result += entryName;
            }
            // Tested after the match rather than before it, so that the value 0 is still tried
            // against the first entry. If that does not match, the result stays empty and the
            // default name is used.
            if (remaining == 0)
                break;
        }
        const OLECHAR* text = result.empty() ? table.defaultName : result.c_str();
        if (text && !(*name = SysAllocString(text)))
            _com_issue_error(E_OUTOFMEMORY);
    });
}

// The reverse of ValueToName: names between commas are looked up and their bits combined, so "A,
// C" with A = 1 and C = 4 gives 5. Names that are not in the table add nothing.
LONG CSAXBitwiseEnumSerializer::NameToValue(const SAXEnumTable& table, const OLECHAR* name, LONG fallback) const
{
    // Only a null name returns the fallback. A text without a known name ends in the table's
    // default value or 0 instead, unlike in the plain enumeration.
    if (!name)
        return fallback;
    return guarded([&] {
        TokenIterator tokens;
        tokens.SetText(name);
        tokens.m_vecSeparators.push_back(u",");
        ULONG result = 0;
        bool matched = false;
        std::u16string token;
        bool separator = false;
        // Once all 32 bits are set, further names cannot change the result, so the scan stops
        // early.
        while (result != 0xFFFFFFFFu && tokens.NextToken(&token, &separator))
        {
            if (separator)
                continue;
            // ValueToName puts a blank after each comma, while the separator here is the comma
            // alone; without trimming, " C" would not match "C".
            const std::u16string trimmed = TokenIterator::Trim(token);
            for (const auto& [entryValue, entryName] : table.values)
            {
                if (entryName && trimmed == entryName)
                {
                    result |= static_cast<ULONG>(entryValue);
                    // Kept apart from the result because a known name may stand for 0; the result
                    // alone could not tell that from no match at all.
                    matched = true;
                    break;
                }
            }
        }
        if (matched)
            return static_cast<LONG>(result);
        return table.defaultName ? table.defaultValue : 0;
    });
}

// The shared instances, one per container or enumeration kind. constinit makes the compiler reject
// any that would need run-time initialisation, so static initialisers elsewhere can refer to them
// regardless of order. They are const: what changes during a load lives in the member and in aux.
constinit const CSAXIntegerVectorSerializer<LONG> g_longVectorSerializer;
constinit const CSAXAtlPtrVectorSerializer g_ptrVectorSerializer;
constinit const CSAXAtlBSTRVectorSerializer g_bstrVectorSerializer;
constinit const CSAXAtlVariantVectorSerializer g_variantVectorSerializer;
constinit const CSAXAtlBSTR2ObjectMapSerializer<IUnknown, &IID_IUnknown> g_bstr2ObjectMapSerializer;
constinit const CSAXAtlBSTR2VariantMapSerializer g_bstr2VariantMapSerializer;
constinit const CSAXAtlBSTR2BSTRMapSerializer g_bstr2BSTRMapSerializer;
constinit const CSAXEnumSerializer g_enumSerializer;
constinit const CSAXBitwiseEnumSerializer g_bitwiseEnumSerializer;
} // namespace _sax_util
