// The scalar serializers, the stand-alone helpers and the element paths. Each operation checks the
// entry it is given first; a check that fails is E_UNEXPECTED, since the element map and the
// serializer disagree.
#include "tavu_util/xmllib/saxutil.h"
#include "tavu_util/xmllib/domcalls.h"

#include "tavu_util/lib/assertion.h"
#include "tavu_util/lib/tokeniterator.h"
#include "com/activation.h"
#include "com/errorinfo.h"

#include <cstring>
#include <string>

namespace _sax_util
{
using _xml_util::detail::guarded;
using _xml_util::detail::requirePointerOf;

namespace
{
// Limits object creation to servers that load as a DLL into this process; a class registered only
// as a separate executable cannot be created through CreateObjectFromTypeName.
constexpr DWORD kStoredClassContext = CLSCTX_INPROC_SERVER;
constexpr const char kSaxUtilSource[] = "saxutil";

// Raises E_UNEXPECTED as an exception. The serializers put the size, pointer and type-code tests
// into one call, which must come before the member is cast and read.
void require(bool condition)
{
    if (!condition)
        _com_issue_error(E_UNEXPECTED);
}

// Passes success codes through and throws on failure, with the writer named as the source of error
// information, so its own description is not lost.
HRESULT written(HRESULT hr, ISAXElementWriter* writer)
{
    if (FAILED(hr))
        _com_issue_errorex(hr, writer, IID_ISAXElementWriter);
    return hr;
}

// The type pointer is optional; a caller that passes null simply gets no answer.
void storeType(ULONG* type, ULONG code)
{
    if (type)
        *type = code;
}

// Copies the smaller of the two sizes, so neither buffer is overrun. A value too large for the
// member is cut to its low bytes without an error: 70000 is 0x00011170, and a two-byte member
// receives 0x1170, which is 4464. T takes no part in the copy.
template <class T>
void copyLowBytes(void* member, ULONG memberSize, const void* value, size_t valueSize)
{
    // Little-endian: the low-order bytes come first.
    std::memcpy(member, value, std::min<size_t>(memberSize, valueSize));
}

// The member's BSTR becomes a copy of text up to its first NUL (null for null).
void assignString(CComBSTR& member, const OLECHAR* text)
{
    // Assigning a string to itself changes nothing, and the same test covers null onto null.
    if (text == member.m_str)
        return;
    BSTR copy = nullptr;
    if (text)
    {
        copy = SysAllocString(text);
        if (!copy)
            _com_issue_error(E_OUTOFMEMORY);
    }
    // Attach frees the old string and takes ownership of the new one. Since the copy was made
    // before this, a failed allocation leaves the member intact, and text may even point into the
    // old string.
    member.Attach(copy);
}

// Replaces the counted reference in a raw interface slot. The old object is released before the
// new one is queried, so the caller must hold its own reference to value in case both are the same
// object. A null value just empties the slot.
void queryMember(IUnknown** member, IUnknown* value, REFIID riid)
{
    if (*member)
    {
        // The slot is set to null before Release, because Release can run a destructor that looks
        // at the slot again and would otherwise find a dying object.
        IUnknown* old = *member;
        *member = nullptr;
        old->Release();
    }
    if (value)
    {
        const HRESULT hr = value->QueryInterface(riid, reinterpret_cast<void**>(member));
        // A missing interface is an error here, unlike in the pointer vector, which stores null
        // instead. The slot is already empty when the exception leaves.
        if (FAILED(hr))
        {
            *member = nullptr;
            _com_issue_error(hr);
        }
    }
}

// Null stands both for no object and for an object without IKTXmlSerialize; the writer receives
// the same null pointer in either case.
CComPtr<IKTXmlSerialize> serializableOf(IUnknown* object)
{
    CComPtr<IKTXmlSerialize> result;
    if (object)
        object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&result));
    return result;
}
} // namespace

// The base class supplies defaults that do nothing, so a serializer overrides only what it needs.
// A scalar has nothing to empty before a load, since SetValue overwrites the old value.
void CSAXElementSerializer::Clear(LPCOLESTR, void*, ULONG, void*) const {}

void CSAXElementSerializer::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_NONE);
}

void CSAXElementSerializer::Reserved3() const {}
void CSAXElementSerializer::Reserved4() const {}
void CSAXElementSerializer::SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const {}

template <class T>
HRESULT CSAXIntegerSerializer<T>::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                            ISAXElementWriter* writer, IXmlSerializeContext* context, const void*) const
{
    require(memberSize == sizeof(T) && member && writer);
    // Widening to LONG keeps the sign, so a short holding -2 is written as -2. All signed sizes
    // can therefore share WriteLong.
    const LONG value = *static_cast<const T*>(member);
    return written(writer->WriteLong(name, value, context, nullptr), writer);
}

template <class T>
void CSAXIntegerSerializer<T>::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_LONG);
}

template <class T>
void CSAXIntegerSerializer<T>::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value,
                                        ULONG valueType, const void*) const
{
    // The value must be a LONG whatever the member's size; the narrowing happens in copyLowBytes.
    // Null is refused, not read as zero.
    require(memberSize == sizeof(T) && member && value && valueType == SAXVT_LONG);
    copyLowBytes<T>(member, memberSize, value, sizeof(LONG));
}

template <class T>
HRESULT CSAXUIntegerSerializer<T>::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                             ISAXElementWriter* writer, IXmlSerializeContext* context, const void*) const
{
    require(memberSize == sizeof(T) && member && writer);
    // Widening here fills with zeros, so an unsigned char holding 0xFF is written as 255, which
    // the signed serializer could not guarantee.
    const ULONG value = *static_cast<const T*>(member);
    return written(writer->WriteULong(name, value, context, nullptr), writer);
}

template <class T>
void CSAXUIntegerSerializer<T>::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_ULONG);
}

template <class T>
void CSAXUIntegerSerializer<T>::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value,
                                         ULONG valueType, const void*) const
{
    require(memberSize == sizeof(T) && member && value && valueType == SAXVT_ULONG);
    copyLowBytes<T>(member, memberSize, value, sizeof(ULONG));
}

// The method bodies are in this source file, so each integer type in use needs its instantiation
// here. The size check in the methods ties each one to members of exactly that width.
template class CSAXIntegerSerializer<char>;
template class CSAXIntegerSerializer<short>;
template class CSAXIntegerSerializer<LONG>;
template class CSAXUIntegerSerializer<unsigned char>;
template class CSAXUIntegerSerializer<unsigned short>;
template class CSAXUIntegerSerializer<ULONG>;

HRESULT CSAXDoubleSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*, ISAXElementWriter* writer,
                                        IXmlSerializeContext* context, const void*) const
{
    require(memberSize == sizeof(DOUBLE) && member && writer);
    return written(writer->WriteDouble(name, *static_cast<const DOUBLE*>(member), context, nullptr), writer);
}

void CSAXDoubleSerializer::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_DOUBLE);
}

void CSAXDoubleSerializer::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value,
                                    ULONG valueType, const void*) const
{
    require(memberSize == sizeof(DOUBLE) && member && value && valueType == SAXVT_DOUBLE);
    std::memcpy(member, value, sizeof(DOUBLE));
}

HRESULT CSAXBoolSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*, ISAXElementWriter* writer,
                                      IXmlSerializeContext* context, const void*) const
{
    // Two layouts share this serializer: a one-byte flag such as a C++ bool, and a four-byte one
    // such as the Windows BOOL. A VARIANT_BOOL has two bytes and is refused here.
    require((memberSize == 1 || memberSize == 4) && member && writer);
    // Any nonzero content counts as true and is written as VARIANT_TRUE, so the exact bit pattern
    // in the member does not matter.
    const bool set = memberSize == 1 ? *static_cast<const uint8_t*>(member) != 0 : *static_cast<const uint32_t*>(member) != 0;
    return written(writer->WriteBool(name, set ? VARIANT_TRUE : VARIANT_FALSE, context, nullptr), writer);
}

void CSAXBoolSerializer::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_BOOL);
}

void CSAXBoolSerializer::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value,
                                  ULONG valueType, const void*) const
{
    require((memberSize == 1 || memberSize == 4) && member && value && valueType == SAXVT_BOOL);
    // Only the low byte is kept. VARIANT_TRUE is 0xFFFF, so the member receives 255 and not 1;
    // Serialize tests for nonzero and writes it as true again.
    const auto low = static_cast<uint8_t>(*static_cast<const VARIANT_BOOL*>(value) & 0xFF);
    if (memberSize == 1)
        *static_cast<uint8_t*>(member) = low;
    else
        *static_cast<uint32_t*>(member) = low;
}

HRESULT CSAXVBoolSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*, ISAXElementWriter* writer,
                                       IXmlSerializeContext* context, const void*) const
{
    require(memberSize == sizeof(VARIANT_BOOL) && member && writer);
    const bool set = *static_cast<const VARIANT_BOOL*>(member) != 0;
    return written(writer->WriteBool(name, set ? VARIANT_TRUE : VARIANT_FALSE, context, nullptr), writer);
}

void CSAXVBoolSerializer::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value,
                                   ULONG valueType, const void*) const
{
    require(memberSize == sizeof(VARIANT_BOOL) && member && value && valueType == SAXVT_BOOL);
    // Judges by the low byte too, but then stores a proper VARIANT_BOOL: an incoming 1 becomes
    // VARIANT_TRUE, which is -1.
    const bool set = (*static_cast<const VARIANT_BOOL*>(value) & 0xFF) != 0;
    *static_cast<VARIANT_BOOL*>(member) = set ? VARIANT_TRUE : VARIANT_FALSE;
}

HRESULT CSAXVariantSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*, ISAXElementWriter* writer,
                                         IXmlSerializeContext* context, const void*) const
{
    require(memberSize == sizeof(VARIANT) && member && writer);
    return written(writer->WriteVariant(name, static_cast<const VARIANT*>(member), context, nullptr), writer);
}

void CSAXVariantSerializer::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_VARIANT);
}

// Accepts a VARIANT or a bare object, as the variant containers do. The member must already be an
// initialised VARIANT, because its old content is freed before the new value goes in.
void CSAXVariantSerializer::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value,
                                     ULONG valueType, const void*) const
{
    require(memberSize == sizeof(VARIANT) && member && (valueType == SAXVT_VARIANT || valueType == SAXVT_OBJECT));
    auto* variant = static_cast<VARIANT*>(member);
    if (valueType == SAXVT_VARIANT)
    {
        require(value != nullptr);
        _xml_util::detail::check(VariantCopy(variant, static_cast<const VARIANT*>(value)));
        return;
    }
    // Clearing leaves the variant at VT_EMPTY, so a null object results in an empty variant and
    // not in a VT_UNKNOWN with a null pointer.
    _xml_util::detail::check(VariantClear(variant));
    if (auto* object = static_cast<IUnknown*>(const_cast<void*>(value)))
    {
        // The variant will release its pointer when it is cleared, so it needs a reference of its
        // own; the incoming pointer belongs to the caller.
        object->AddRef();
        variant->vt = VT_UNKNOWN;
        variant->punkVal = object;
    }
}

// The member is treated as a plain IUnknown* slot, the size of one pointer. The local smart
// pointer keeps the queried interface alive until the write returns.
HRESULT CSAXObjectSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*, ISAXElementWriter* writer,
                                        IXmlSerializeContext* context, const void*) const
{
    require(memberSize == sizeof(IUnknown*) && member && writer);
    CComPtr<IKTXmlSerialize> serializable = serializableOf(*static_cast<IUnknown**>(member));
    return written(writer->WriteObject(name, serializable, context, nullptr), writer);
}

void CSAXObjectSerializer::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_OBJECT);
}

// The load parameter gives the IID to ask for. The pointer is stored under that interface, so the
// IID has to match the type with which the member is declared.
void CSAXObjectSerializer::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value,
                                    ULONG valueType, const void* loadParameter) const
{
    require(memberSize == sizeof(IUnknown*) && member && loadParameter && valueType == SAXVT_OBJECT);
    queryMember(static_cast<IUnknown**>(member), static_cast<IUnknown*>(const_cast<void*>(value)),
                *static_cast<const IID*>(loadParameter));
}

HRESULT CSAXAtlBSTRSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*, ISAXElementWriter* writer,
                                         IXmlSerializeContext* context, const void*) const
{
    require(memberSize == sizeof(CComBSTR) && member && writer);
    return written(writer->WriteString(name, static_cast<CComBSTR*>(member)->m_str, context, nullptr), writer);
}

void CSAXAtlBSTRSerializer::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_STRING);
}

void CSAXAtlBSTRSerializer::SetValue(LPCOLESTR, LPCOLESTR, void* member, ULONG memberSize, void*, const void* value,
                                     ULONG valueType, const void*) const
{
    // The value itself is not required: null is a valid string and makes the member null.
    require(memberSize == sizeof(CComBSTR) && member && valueType == SAXVT_STRING);
    assignString(*static_cast<CComBSTR*>(member), static_cast<const OLECHAR*>(value));
}

// Differs from the plain string serializer in the writer method it calls. The string is handed
// over as the member holds it; no transformation takes place here.
HRESULT CSAXAtlEncryptedBSTRSerializer::Serialize(LPCOLESTR name, void* member, ULONG memberSize, void*,
                                                  ISAXElementWriter* writer, IXmlSerializeContext* context,
                                                  const void*) const
{
    require(memberSize == sizeof(CComBSTR) && member && writer);
    return written(writer->WriteEncryptedString(name, static_cast<CComBSTR*>(member)->m_str, context, nullptr), writer);
}

void CSAXAtlEncryptedBSTRSerializer::GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const
{
    storeType(type, SAXVT_ENCRYPTED_STRING);
}

// Splits a vector's entry name at the slash: "Items/Item" gives container "Items" and item "Item".
// Parts after the second are ignored.
void SplitElementPath(LPCOLESTR entryName, CComBSTR* container, CComBSTR* item)
{
    requirePointerOf(kSaxUtilSource, entryName, "pwzEntryName");
    requirePointerOf(kSaxUtilSource, container, "pbsContainer");
    requirePointerOf(kSaxUtilSource, item, "pbsItem");
    guarded([&] {
        const std::u16string name = entryName;
        // A name without a slash is an item with no container. It needs its own branch because the
        // loop below would put the first token into the container. The container is left as the
        // caller passed it, so it should start out null.
        if (name.find(u'/') == std::u16string::npos)
        {
            *item = entryName;
            return;
        }
        TokenIterator tokens;
        tokens.SetText(name);
        tokens.m_vecSeparators.push_back(u"/");
        std::u16string token;
        bool separator = false;
        int found = 0;
        while (found < 2 && tokens.NextToken(&token, &separator))
        {
            if (separator)
                continue;
            *(found++ == 0 ? container : item) = token.c_str();
        }
    });
}

// Splits a map's entry name. Each output pointer may be null if the caller does not want that
// part, and parts that do not occur leave their output unchanged, so callers should pass in empty
// strings.
void ParseElementPath(LPCOLESTR entryName, CComBSTR* container, CComBSTR* item, CComBSTR* key, CComBSTR* value)
{
    requirePointerOf(kSaxUtilSource, entryName, "pwzEntryName");
    guarded([&] {
        TokenIterator tokens;
        tokens.SetText(entryName);
        tokens.m_vecSeparators.push_back(u"/");
        std::u16string parts[3];
        int found = 0;
        std::u16string token;
        bool separator = false;
        while (found < 3 && tokens.NextToken(&token, &separator))
        {
            if (!separator)
                parts[found++] = token;
        }
        // A map needs at least an item and the key and value names; a name with a single part sets
        // nothing.
        if (found < 2)
            return;
        std::u16string rest;
        // The number of parts decides their meaning. "Map/Entry/Key,Value" has three, so "Map" is
        // the container and "Entry" the item; "Entry/Key,Value" has two, so "Entry" is the item
        // and the container is not set.
        if (found == 3)
        {
            if (container)
                *container = parts[0].c_str();
            if (item)
                *item = parts[1].c_str();
            rest = parts[2];
        }
        else
        {
            if (item)
                *item = parts[0].c_str();
            rest = parts[1];
        }
        // A second pass over the last part alone. Brackets and commas all count as separators, so
        // the names are found with or without brackets around them.
        tokens.SetText(rest);
        tokens.m_vecSeparators.push_back(u"[");
        tokens.m_vecSeparators.push_back(u"]");
        tokens.m_vecSeparators.push_back(u",");
        int names = 0;
        while (names < 2 && tokens.NextToken(&token, &separator))
        {
            if (separator)
                continue;
            // The count goes up even when the output pointer is null; otherwise a caller that asks
            // only for the value would be given the key's name.
            CComBSTR* out = names++ == 0 ? key : value;
            if (out)
                *out = token.c_str();
        }
    });
}

// Builds a ProgID from the type name and the optional version: "Lib.Class" with version "1"
// becomes "Lib.Class.1", and a null or empty version leaves the name as it is. COM must be
// initialised on the calling thread. Failures are not returned, since the function has no result.
void CreateObjectFromTypeName(LPCOLESTR typeName, LPCOLESTR version, REFIID riid, void** object)
{
    requirePointerOf(kSaxUtilSource, object, "ppObject");
    *object = nullptr;
    // The output is set to null before this test, so a caller that catches the exception finds a
    // null pointer and not an old one.
    if (!typeName)
        _com_issue_error(E_INVALIDARG);
    guarded([&] {
        std::u16string progId = typeName;
        if (!IsNullOrEmpty(version))
            progId.append(u".").append(version);
        CLSID clsid{};
        _xml_util::detail::check(CLSIDFromProgID(progId.c_str(), &clsid));
        _xml_util::detail::check(CoCreateInstance(clsid, nullptr, kStoredClassContext, riid, object));
    });
}

// Reports its own failures by HRESULT, unlike the creation function above. The output is written
// only on success, so callers should not read it after a failure. The returned BSTR belongs to the
// caller, who frees it with SysFreeString.
HRESULT GetTypeNameFromCLSID(REFCLSID clsid, BSTR* typeName)
{
    if (!checkAssertion(typeName != nullptr, kSaxUtilSource, 77, "pwsTypeName != NULL"))
        return E_POINTER;
    std::u16string name;
    const HRESULT hr = _xml_util::GetTypeNameFromCLSID(clsid, &name);
    if (FAILED(hr))
        return hr;
    BSTR copy = SysAllocString(name.c_str());
    if (!copy)
        return E_OUTOFMEMORY;
    *typeName = copy;
    return S_OK;
}

// Turns a caught exception back into a COM result at an interface boundary: the error object is
// placed on the thread, where the caller can fetch it, and the code is returned.
HRESULT ComErrorToHResult(const _com_error& error)
{
    IErrorInfo* info = error.ErrorInfo();
    // Done even when there is no error object; null then clears what an earlier failure left on
    // the thread, so the caller does not see an unrelated description.
    SetErrorInfo(0, info);
    // ErrorInfo returns a pointer with a reference added, and SetErrorInfo takes its own, so the
    // first has to be given back here.
    if (info)
        info->Release();
    return error.Error();
}

// The serializer instances: constant-initialised, with nothing to destroy.
constinit const CSAXIntegerSerializer<char> g_charSerializer;
constinit const CSAXUIntegerSerializer<unsigned char> g_ucharSerializer;
constinit const CSAXIntegerSerializer<short> g_shortSerializer;
constinit const CSAXUIntegerSerializer<unsigned short> g_ushortSerializer;
constinit const CSAXIntegerSerializer<LONG> g_longSerializer;
constinit const CSAXUIntegerSerializer<ULONG> g_ulongSerializer;
constinit const CSAXDoubleSerializer g_doubleSerializer;
// Choose between this and the next by the member's width: one or four bytes here, the two-byte
// VARIANT_BOOL there. A wrong choice fails with E_UNEXPECTED at the size check.
constinit const CSAXBoolSerializer g_boolSerializer;
constinit const CSAXVBoolSerializer g_vboolSerializer;
constinit const CSAXVariantSerializer g_variantSerializer;
constinit const CSAXObjectSerializer g_objectSerializer;
constinit const CSAXAtlBSTRSerializer g_bstrSerializer;
constinit const CSAXAtlEncryptedBSTRSerializer g_encryptedBSTRSerializer;
} // namespace _sax_util
