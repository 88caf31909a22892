// The element serializers of the element-map route: stateless objects, one static instance per
// class, that hand a data source's member to the host's writer and store a value the host pushes
// back while loading. Every failure is thrown as _com_error; nothing else leaves a serializer.
// Also the element-path parser that the element lookup uses.
#pragma once

#include "tavu_util/xmllib/xmlnames.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/comerror.h"
#include "hostxml/persist.h"

#include <map>
#include <vector>

namespace _sax_util
{
// Each operation gets the member as an untyped address with its byte count, so the serializer
// chosen for a member alone decides how those bytes are read. The compiler cannot catch a member
// paired with the wrong class. Serialize is the only pure method: a derived class that leaves out
// one of the others still compiles and silently takes the base's behaviour.
class CSAXElementSerializer
{
public:
    // A constexpr constructor lets the static instances be initialized at compile time, so another
    // file's static initializer can use them whatever the order in which files are initialized.
    constexpr CSAXElementSerializer() = default;

    // Returns the writer's success code.
    virtual HRESULT Serialize(LPCOLESTR entryName, void* member, ULONG memberSize, void* aux, ISAXElementWriter* writer,
                              IXmlSerializeContext* saveContext, const void* saveParameter) const = 0;
    // Only the vector and map bases below replace this; the scalar, string, object and enumeration
    // serializers all run the base's version.
    virtual void Clear(LPCOLESTR entryName, void* member, ULONG memberSize, void* aux) const;
    // The answer goes out through type, as a code such as 4 for signed and 5 for unsigned
    // integers. SetValue has a matching valueType argument, so a change to the code reported here
    // has to be matched in the SetValue of the same class.
    virtual void GetElementType(LPCOLESTR entryName, LPCOLESTR elementName, void* hostArgument, void* member,
                                ULONG memberSize, void* aux, ULONG* type) const;
    // The two reserved methods hold places in the virtual table between GetElementType and
    // SetValue. Removing or moving them shifts SetValue's slot, which breaks any caller built
    // against the present layout.
    virtual void Reserved3() const;
    virtual void Reserved4() const;
    // The value is untyped as well: valueType says how to read it, and the meaning of
    // loadParameter depends on the serializer.
    virtual void SetValue(LPCOLESTR entryName, LPCOLESTR elementName, void* member, ULONG memberSize, void* aux,
                          const void* value, ULONG valueType, const void* loadParameter) const;

protected:
    // Protected and not virtual, so nobody can delete a serializer through a base pointer. It is
    // also trivial, which keeps the derived classes usable with constexpr constructors and leaves
    // the static instances with nothing to run at process exit.
    ~CSAXElementSerializer() = default;
};

// Signed members of 1, 2 and 4 bytes, written as WriteLong and loaded from code 4.
template <class T>
class CSAXIntegerSerializer : public CSAXElementSerializer
{
public:
    // T fixes the width and signedness at compile time, so the member's real type must match the
    // instance chosen for it.
    constexpr CSAXIntegerSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// Unsigned members of 1, 2 and 4 bytes, written as WriteULong and loaded from code 5.
template <class T>
class CSAXUIntegerSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXUIntegerSerializer() = default;
    // Large values need the unsigned route: a 4-byte member holding 4294967295 would turn into -1
    // if it were passed on as a signed LONG.
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// A plain class rather than a template, so unlike the integer serializers its type says nothing
// about the member's width; that arrives only as memberSize.
class CSAXDoubleSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXDoubleSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// A boolean of 1 or 4 bytes, zero for false.
class CSAXBoolSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXBoolSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    // The class has no type parameter, so memberSize is all that tells a 1-byte member from a
    // 4-byte one. The size handed in must be the true one: storing four bytes into a one-byte
    // member would overwrite its neighbours.
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// Reads and stores the member in its own way but does not override GetElementType, so it reports
// the same type code as CSAXBoolSerializer. A change to the code there changes it here too.
class CSAXVBoolSerializer : public CSAXBoolSerializer
{
public:
    constexpr CSAXVBoolSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// The member is a variant, which carries its own type tag, so the kind of value can differ from
// one object to the next while the serializer stays the same.
class CSAXVariantSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXVariantSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// An owned interface pointer; the load parameter is the IID the member must hold.
class CSAXObjectSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXObjectSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    // The last argument has to point to an IID here, but its declared type is const void* as in
    // the other serializers, so the compiler cannot check that the caller passes the right thing.
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// A CComBSTR member.
class CSAXAtlBSTRSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXAtlBSTRSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// A CComBSTR member the writer stores encrypted; it comes back decrypted, as a string (code 3).
class CSAXAtlEncryptedBSTRSerializer : public CSAXAtlBSTRSerializer
{
public:
    constexpr CSAXAtlEncryptedBSTRSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    // SetValue is deliberately absent: the value arrives already decrypted, so the inherited one
    // can store it like a plain string. Only writing and the reported type differ.
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
};

// The container members. Maps are ordered as CComBSTR orders its keys (VarBstrCmp, user locale).
struct BSTRKeyLess
{
    // Must stay a strict ordering, as std::map requires. Two keys of which neither sorts before
    // the other are one key to the map, so it cannot hold both. Because the user locale takes
    // part, the order in which entries are visited can differ between users.
    bool operator()(const CComBSTR& left, const CComBSTR& right) const;
};
using LongVector = std::vector<LONG>;
using PtrVector = std::vector<CComPtr<IUnknown>>;
using BSTRVector = std::vector<CComBSTR>;
using VariantVector = std::vector<CComVariant>;
using BSTR2ObjectMap = std::map<CComBSTR, CComPtr<IUnknown>, BSTRKeyLess>;
using BSTR2VariantMap = std::map<CComBSTR, CComVariant, BSTRKeyLess>;
using BSTR2BSTRMap = std::map<CComBSTR, CComBSTR, BSTRKeyLess>;

// Holds the one operation that depends on the container type alone. Serialize stays pure, so this
// class cannot be instantiated; each element type adds its own reading and writing below.
template <class Vector>
class CSAXVectorSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXVectorSerializer() = default;
    // The elements own what they hold: when a CComPtr, CComBSTR or CComVariant is destroyed it
    // releases its reference, string or value, so removing the elements is enough to free them.
    void Clear(LPCOLESTR entryName, void* member, ULONG memberSize, void* aux) const override;
};

// The counterpart of the vector base for maps. The Map argument includes the comparator, so a
// member declared with another comparator is a different type and must not be given to these
// serializers.
template <class Map>
class CSAXMapSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXMapSerializer() = default;
    void Clear(LPCOLESTR entryName, void* member, ULONG memberSize, void* aux) const override;
};


// T does not choose the container: the member is a LongVector for any T, so a vector of a narrower
// type cannot be used with this class.
template <class T>
class CSAXIntegerVectorSerializer : public CSAXVectorSerializer<LongVector>
{
public:
    constexpr CSAXIntegerVectorSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// The member must be exactly a PtrVector. A vector of smart pointers to a more derived interface
// is an unrelated type, even though its elements look alike in memory.
class CSAXAtlPtrVectorSerializer : public CSAXVectorSerializer<PtrVector>
{
public:
    constexpr CSAXAtlPtrVectorSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

class CSAXAtlBSTRVectorSerializer : public CSAXVectorSerializer<BSTRVector>
{
public:
    constexpr CSAXAtlBSTRVectorSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// Elements of one vector may differ in type, since each CComVariant carries its own tag.
class CSAXAtlVariantVectorSerializer : public CSAXVectorSerializer<VariantVector>
{
public:
    constexpr CSAXAtlVariantVectorSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// Iid is a pointer used as a template argument, so it must name an IID object with static storage,
// such as IID_IUnknown. The member's type does not follow Interface: it is a BSTR2ObjectMap, with
// IUnknown values, in every instantiation.
template <class Interface, const IID* Iid>
class CSAXAtlBSTR2ObjectMapSerializer : public CSAXMapSerializer<BSTR2ObjectMap>
{
public:
    constexpr CSAXAtlBSTR2ObjectMapSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

class CSAXAtlBSTR2VariantMapSerializer : public CSAXMapSerializer<BSTR2VariantMap>
{
public:
    constexpr CSAXAtlBSTR2VariantMapSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

class CSAXAtlBSTR2BSTRMapSerializer : public CSAXMapSerializer<BSTR2BSTRMap>
{
public:
    constexpr CSAXAtlBSTR2BSTRMapSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
};

// An enumeration table: values to names (names may be null), and an optional default.
struct SAXEnumTable
{
    // A value has at most one name, while several values may share a name or have none. The
    // pointers are not owned, so the strings must outlive the table; literals do.
    std::map<LONG, const OLECHAR*> values;
    // Zero can be a real enumeration value, so defaultValue alone cannot show whether a default
    // was set; a null name here can.
    const OLECHAR* defaultName = nullptr;
    LONG defaultValue = 0;
};

// The conversions between value and name are separate virtual methods that take the table as an
// argument. A derived class can thus change the text form without touching Serialize or SetValue.
class CSAXEnumSerializer : public CSAXElementSerializer
{
public:
    constexpr CSAXEnumSerializer() = default;
    HRESULT Serialize(LPCOLESTR, void*, ULONG, void*, ISAXElementWriter*, IXmlSerializeContext*, const void*) const override;
    void GetElementType(LPCOLESTR, LPCOLESTR, void*, void*, ULONG, void*, ULONG* type) const override;
    void SetValue(LPCOLESTR, LPCOLESTR, void*, ULONG, void*, const void*, ULONG, const void*) const override;
    virtual void ValueToName(const SAXEnumTable& table, LONG value, BSTR* name) const;
    // The result has no separate success flag, so a returned fallback cannot be told from a table
    // value equal to it.
    virtual LONG NameToValue(const SAXEnumTable& table, const OLECHAR* name, LONG fallback) const;
};

// Replaces just the two conversions. A combination such as 5 has no entry of its own in a table
// that lists 1 and 4, so looking up the whole value is not enough for flags.
class CSAXBitwiseEnumSerializer : public CSAXEnumSerializer
{
public:
    constexpr CSAXBitwiseEnumSerializer() = default;
    void ValueToName(const SAXEnumTable& table, LONG value, BSTR* name) const override;
    LONG NameToValue(const SAXEnumTable& table, const OLECHAR* name, LONG fallback) const override;
};

// The one instance of each class, to which element maps point.
extern const CSAXIntegerSerializer<char> g_charSerializer;
// The extern matters: a const object at namespace scope is otherwise local to its file, and each
// file would get its own copy at its own address.
extern const CSAXUIntegerSerializer<unsigned char> g_ucharSerializer;
extern const CSAXIntegerSerializer<short> g_shortSerializer;
extern const CSAXUIntegerSerializer<unsigned short> g_ushortSerializer;
extern const CSAXIntegerSerializer<LONG> g_longSerializer;
extern const CSAXUIntegerSerializer<ULONG> g_ulongSerializer;
extern const CSAXDoubleSerializer g_doubleSerializer;
extern const CSAXBoolSerializer g_boolSerializer;
extern const CSAXVBoolSerializer g_vboolSerializer;
extern const CSAXVariantSerializer g_variantSerializer;
extern const CSAXObjectSerializer g_objectSerializer;
extern const CSAXAtlBSTRSerializer g_bstrSerializer;
extern const CSAXAtlEncryptedBSTRSerializer g_encryptedBSTRSerializer;
extern const CSAXIntegerVectorSerializer<LONG> g_longVectorSerializer;
extern const CSAXAtlPtrVectorSerializer g_ptrVectorSerializer;
extern const CSAXAtlBSTRVectorSerializer g_bstrVectorSerializer;
extern const CSAXAtlVariantVectorSerializer g_variantVectorSerializer;
// IUnknown is the interface every COM object has, so this instance places no further demand on the
// objects in the map.
extern const CSAXAtlBSTR2ObjectMapSerializer<IUnknown, &IID_IUnknown> g_bstr2ObjectMapSerializer;
extern const CSAXAtlBSTR2VariantMapSerializer g_bstr2VariantMapSerializer;
extern const CSAXAtlBSTR2BSTRMapSerializer g_bstr2BSTRMapSerializer;
extern const CSAXEnumSerializer g_enumSerializer;
extern const CSAXBitwiseEnumSerializer g_bitwiseEnumSerializer;

// Element paths: Container/Item and Container/Item/[Key,Value]. The outs are replaced only with
// what the path holds.
void SplitElementPath(LPCOLESTR entryName, CComBSTR* container, CComBSTR* item);
// A path without a bracket part leaves key and value as they were, so pass in empty strings, or
// text from an earlier call will look like part of this path.
void ParseElementPath(LPCOLESTR entryName, CComBSTR* container, CComBSTR* item, CComBSTR* key, CComBSTR* value);

// Creates in-process classes only, for the interface asked.
void CreateObjectFromTypeName(LPCOLESTR typeName, LPCOLESTR version, REFIID riid, void** object);
// Reports failure through its result, unlike the void functions around it, so the caller has to
// check it.
HRESULT GetTypeNameFromCLSID(REFCLSID clsid, BSTR* typeName);
// Makes the error's information the thread's and returns its HRESULT.
HRESULT ComErrorToHResult(const _com_error& error);
} // namespace _sax_util
