// The vocabulary of the persisted XML, created once by the module's static initialisation and
// released at unload: the DOM route's set (_xml_util, shared BSTRs and VT_BSTR VARIANTs) and the
// element serializers' own copy (_sax_util, plain BSTRs). The module owns every constant; callers only
// read them, from any thread, between load and unload.
#pragma once

#include "atl/intmap.h"
#include "com/bstr.h"
#include "com/variant.h"

#include <atomic>

namespace _xml_util
{
// A reference-counted BSTR holder with a narrow (UTF-8) copy made on first demand. Copies share the
// holder; the last one frees the BSTR, the narrow copy and the holder.
class SharedBSTR
{
public:
    SharedBSTR() noexcept = default;
    // A copy of text (null stays null); E_OUTOFMEMORY as _com_error when it cannot be made.
    explicit SharedBSTR(const OLECHAR* text);
    SharedBSTR(const SharedBSTR& other) noexcept;
    SharedBSTR& operator=(const SharedBSTR& other) noexcept;
    ~SharedBSTR();

    // Takes over a BSTR the caller owned (null: the holder then holds none).
    void Attach(BSTR text);
    void Reset() noexcept;

    BSTR bstr() const noexcept;
    // The UTF-8 copy, or null when there is no BSTR; owned by the holder.
    const char* narrow() const;

private:
    struct Holder;
    Holder* m_holder = nullptr;
};

const SharedBSTR& XmlnsName();
const SharedBSTR& XmlnsKtName();
const VARIANT& ReportNamespaceUri();
const SharedBSTR& XmlnsKtsName();
const VARIANT& SchemaUrn();
const SharedBSTR& XmlnsXsdName();
const VARIANT& XsdNamespaceUri();
const SharedBSTR& VariantTypeName();
const SharedBSTR& VariantValueName();
const SharedBSTR& XsiTypeName();
const SharedBSTR& XmlnsXsiName();
const VARIANT& XsiNamespaceUri();
const SharedBSTR& XsiNilName();
const VARIANT& TrueValue();
const VARIANT& FalseValue();
const SharedBSTR& DateTimeTypeName();
const SharedBSTR& DateTimeFormat();
const SharedBSTR& EncrAlgoName();
const SharedBSTR& PasswordEncryptionAlgorithmId();
const SharedBSTR& IdName();
const SharedBSTR& ContentIdName();
const SharedBSTR& VersionName();
const SharedBSTR& VersionOneValue();

// True when every constant of both sets could be allocated at load; the module refuses to attach
// otherwise, since a missing name would write documents without it.
bool NameConstantsCreated();
} // namespace _xml_util

namespace _sax_util
{
BSTR XmlnsName();
BSTR ReportNamespaceUri();
BSTR XmlnsKtsName();
BSTR SchemaUrn();
BSTR XmlnsXsdName();
BSTR XsdNamespaceUri();
BSTR VariantTypeName();
BSTR XsiTypeName();
BSTR XmlnsXsiName();
BSTR XsiNamespaceUri();
BSTR XsiNilName();
BSTR TrueValue();
BSTR FalseValue();
BSTR DateTimeTypeName();
BSTR EncrAlgoName();
BSTR PasswordEncryptionAlgorithmId();
BSTR IdName();
BSTR ContentIdName();
BSTR VersionName();

// The type name of a VARIANT's type; the caller must not free it. E_UNEXPECTED (as _com_error) for a
// type without one, by-reference and array types included.
BSTR VariantTypeToTypeName(const VARIANT& value);
} // namespace _sax_util

// True for a null pointer or an empty text.
bool IsNullOrEmpty(const OLECHAR* text);

// The IIDs of an ATL interface map, packed in map order into an array the caller frees with
// CoTaskMemFree. E_POINTER for a missing out; S_OK with no array for a null map.
HRESULT CopyInterfaceMapIIDs(const ATL::_ATL_INTMAP_ENTRY* map, ULONG* count, IID** iids);
