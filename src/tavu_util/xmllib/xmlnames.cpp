// The XML name constants. Both sets are globals of this one file so that their order of creation is
// the order written here (the element serializers' set first) and their release the reverse, when
// the module is unloaded.
#include "tavu_util/xmllib/xmlnames.h"
#include "tavu_util/xmllib/xmlutil.h"
#include "tavu_util/xmllib/domcalls.h"

#include "atl/bstr.h"
#include "com/comerror.h"
#include "com/activation.h"
#include "win/codepage.h"
#include "win/wide.h"

#include <cstring>
#include <string>

namespace _xml_util
{
// Builds two parallel sets of string constants during static initialisation and hands them out
// through accessors: shared holders or VT_BSTR VARIANTs from _xml_util, plain BSTRs from
// _sax_util. An allocation that fails in a constructor only sets a flag, which
// NameConstantsCreated reports, so that answer has to be checked before the accessors are relied
// on. Each set has a switch that maps a VARIANT's type to its stored name, and NameToVariantType
// maps a name back. The holder below carries the text, its count and a UTF-8 copy made on demand.
struct SharedBSTR::Holder
{
    BSTR text = nullptr;
    // Null until narrow() publishes a copy. It is then left unchanged until Reset deletes it, so a
    // pointer handed out stays valid while any SharedBSTR still shares this holder.
    std::atomic<char*> narrow{nullptr};
    // Starts at 1 for the SharedBSTR whose Attach creates the holder.
    std::atomic<long> refs{1};
};

SharedBSTR::SharedBSTR(const OLECHAR* text)
{
    if (!text)
        return;
    BSTR copy = SysAllocString(text);
    if (!copy)
        _com_issue_error(E_OUTOFMEMORY);
    // Attach owns the copy from the call on and frees it itself if it raises, so nothing has to be
    // released here.
    Attach(copy);
}

SharedBSTR::SharedBSTR(const SharedBSTR& other) noexcept : m_holder(other.m_holder)
{
    // Relaxed order is enough here: other already holds a reference, so the count cannot fall to
    // zero during the increment.
    if (m_holder)
        m_holder->refs.fetch_add(1, std::memory_order_relaxed);
}

SharedBSTR& SharedBSTR::operator=(const SharedBSTR& other) noexcept
{
    if (other.m_holder)
        other.m_holder->refs.fetch_add(1, std::memory_order_relaxed);
    Reset();
    m_holder = other.m_holder;
    return *this;
}

SharedBSTR::~SharedBSTR()
{
    Reset();
}

// Ownership of text passes with the call, whatever the outcome. The previous holder is given up
// first, so after a failure this object is empty and does not keep its old text.
void SharedBSTR::Attach(BSTR text)
{
    Reset();
    if (!text)
        return;
    // The nothrow form lets the BSTR be freed before the error is raised. A std::bad_alloc would
    // leak it and would also slip past XmlName::makeHolder, which catches _com_error only.
    Holder* holder = new (std::nothrow) Holder;
    if (!holder)
    {
        SysFreeString(text);
        _com_issue_error(E_OUTOFMEMORY);
    }
    holder->text = text;
    m_holder = holder;
}

void SharedBSTR::Reset() noexcept
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last owner. With two
    // copies, the first Reset sees 2 and only lets go, the second sees 1 and frees. The
    // acquire-release order makes the other owners' earlier work on the holder visible before it
    // is deleted.
    if (m_holder && m_holder->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        SysFreeString(m_holder->text);
        // Still null when narrow() was never called, which delete[] accepts.
        delete[] m_holder->narrow.load();
        delete m_holder;
    }
    m_holder = nullptr;
}

BSTR SharedBSTR::bstr() const noexcept
{
    return m_holder ? m_holder->text : nullptr;
}

// Makes the UTF-8 copy at most once per holder without a lock: threads may convert at the same
// time, but only one result is published and all callers get that pointer.
const char* SharedBSTR::narrow() const
{
    if (!m_holder)
        return nullptr;
    // Acquire pairs with the release in the exchange below, so the characters are visible along
    // with the pointer.
    if (char* made = m_holder->narrow.load(std::memory_order_acquire))
        return made;
    // The length comes from the BSTR itself, so the conversion does not stop at an embedded null
    // character.
    const std::string text = win::toUtf8(std::u16string_view(m_holder->text, SysStringLen(m_holder->text)));
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    char* expected = nullptr;
    // Succeeds only while the field is still null. On failure expected receives the pointer the
    // other thread stored, so this thread drops its own copy and returns that one.
    if (!m_holder->narrow.compare_exchange_strong(expected, copy, std::memory_order_acq_rel))
    {
        delete[] copy;
        return expected;
    }
    return copy;
}
} // namespace _xml_util

namespace
{
// Used by both sets, so the two routes write identical namespace text; each set still allocates
// its own BSTR.
constexpr const OLECHAR kReportNamespace[] = u"urn:lumetra-reports:schemas:report";
constexpr const OLECHAR kXsiNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";
constexpr const OLECHAR kXsdNamespace[] = u"http://www.w3.org/2001/XMLSchema";

// Initialised with a constant, so it is already false when the first constructor below runs. The
// constructors only ever set it, so one failure in either set stays recorded.
bool g_allocationFailed = false;

// A constant of the element serializers' set. A failed allocation is recorded, not thrown: an
// exception cannot leave a static initialiser without ending the process.
class SaxName
{
public:
    explicit SaxName(const OLECHAR* text) : m_text(SysAllocString(text)) { g_allocationFailed |= !m_text; }
    // A copy would free the same BSTR a second time in its destructor.
    SaxName(const SaxName&) = delete;
    SaxName& operator=(const SaxName&) = delete;
    ~SaxName() { SysFreeString(m_text); }
    BSTR get() const { return m_text; }

private:
    BSTR m_text;
};

// Wraps a SharedBSTR so that the throwing constructor can be used for a global: a failure leaves
// an empty holder and sets the flag.
class XmlName
{
public:
    explicit XmlName(const OLECHAR* text) : m_text(makeHolder(text)) {}
    const _xml_util::SharedBSTR& get() const { return m_text; }

private:
    static _xml_util::SharedBSTR makeHolder(const OLECHAR* text)
    {
        try
        {
            return _xml_util::SharedBSTR(text);
        }
        catch (const _com_error&)
        {
            g_allocationFailed = true;
            return {};
        }
    }
    _xml_util::SharedBSTR m_text;
};

// Owns a constant in VARIANT form, ready to be passed as an attribute value without building a
// VARIANT for each call.
class XmlValue
{
public:
    explicit XmlValue(const OLECHAR* text)
    {
        VariantInit(&m_value);
        m_value.vt = VT_BSTR;
        m_value.bstrVal = SysAllocString(text);
        // The texts are non-null literals, so a null result can only mean that the allocation
        // failed.
        g_allocationFailed |= !m_value.bstrVal;
    }
    XmlValue(const XmlValue&) = delete;
    XmlValue& operator=(const XmlValue&) = delete;
    // Frees the BSTR, because vt is VT_BSTR; a null bstrVal is harmless.
    ~XmlValue() { VariantClear(&m_value); }
    const VARIANT& get() const { return m_value; }

private:
    VARIANT m_value;
};

// The element serializers' set.
const SaxName s_saxXsiType(u"xsi:type");
const SaxName s_saxXmlnsXsi(u"xmlns:xsi");
const SaxName s_saxXsiNamespace(kXsiNamespace);
const SaxName s_saxXsiNil(u"xsi:nil");
const SaxName s_saxTrue(u"true");
const SaxName s_saxFalse(u"false");
const SaxName s_saxXmlns(u"xmlns");
const SaxName s_saxReportNamespace(kReportNamespace);
const SaxName s_saxXmlnsXsd(u"xmlns:xsd");
const SaxName s_saxXsdNamespace(kXsdNamespace);
const SaxName s_saxXmlnsKts(u"xmlns:kts");
const SaxName s_saxSchemaUrn(u"urn:lumetra-reports:schemas");
const SaxName s_saxId(u"id");
const SaxName s_saxContentId(u"content-id");
const SaxName s_saxVersion(u"version");
const SaxName s_saxEncrAlgo(u"EncrAlgo");
const SaxName s_saxPasswordAlgorithm(u"KK3-LiyhbkpSkmmvnhlWM");
const SaxName s_saxVariantType(u"VariantType");
const SaxName s_saxVariantValue(u"VariantValue");
const SaxName s_saxString(u"String");
const SaxName s_saxInteger(u"Integer");
const SaxName s_saxBoolean(u"Boolean");
const SaxName s_saxDouble(u"Double");
const SaxName s_saxCurrency(u"Currency");
const SaxName s_saxDecimal(u"Decimal");
const SaxName s_saxDateTime(u"DateTime");
const SaxName s_saxObject(u"Object");
const SaxName s_saxNothing(u"Nothing");
const SaxName s_saxNull(u"Null");
const SaxName s_saxDateTimeType(u"dateTime");
const SaxName s_saxDateTimeFormat(u"%d-%u-%uT%u:%u:%u.%u");

// The DOM route's set.
const XmlName s_xmlns(u"xmlns");
const XmlName s_xmlnsKt(u"xmlns:kt");
const XmlValue s_reportNamespace(kReportNamespace);
const XmlName s_xmlnsKts(u"xmlns:kts");
const XmlValue s_schemaUrn(u"urn:lumetra-reports:schemas");
const XmlName s_xmlnsXsd(u"xmlns:xsd");
const XmlValue s_xsdNamespace(kXsdNamespace);
const XmlName s_variantType(u"VariantType");
const XmlName s_variantValue(u"VariantValue");
const XmlName s_xsiType(u"xsi:type");
const XmlName s_xmlnsXsi(u"xmlns:xsi");
const XmlValue s_xsiNamespace(kXsiNamespace);
const XmlName s_xsiNil(u"xsi:nil");
const XmlValue s_true(u"true");
const XmlValue s_false(u"false");
const XmlName s_dateTimeType(u"dateTime");
const XmlName s_dateTimeFormat(u"%d-%u-%uT%u:%u:%u.%u");
const XmlName s_encrAlgo(u"EncrAlgo");
const XmlName s_passwordAlgorithm(u"KK3-LiyhbkpSkmmvnhlWM");
const XmlName s_id(u"id");
const XmlName s_contentId(u"content-id");
const XmlName s_version(u"version");
// Held as a name and not as a VARIANT because ReadVersionInfo needs the plain BSTR as its default
// version.
const XmlName s_versionOne(u"1");
const XmlValue s_string(u"String");
const XmlValue s_integer(u"Integer");
const XmlValue s_boolean(u"Boolean");
const XmlValue s_double(u"Double");
const XmlValue s_currency(u"Currency");
const XmlValue s_decimal(u"Decimal");
const XmlValue s_dateTime(u"DateTime");
const XmlValue s_object(u"Object");
const XmlValue s_nothing(u"Nothing");
const XmlValue s_null(u"Null");
const XmlName s_xmlTarget(u"xml");
// The quotation marks are part of the data: a processing instruction takes this text as one string
// and not as separate attributes.
const XmlName s_xmlDeclarationData(u"version=\"1.0\" encoding=\"UTF-8\"");
} // namespace

namespace _xml_util
{
// These accessors return references to the globals above, so the result lives until unload and
// must not be freed. After a failed allocation bstr() gives null.
const SharedBSTR& XmlnsName() { return s_xmlns.get(); }
const SharedBSTR& XmlnsKtName() { return s_xmlnsKt.get(); }
const VARIANT& ReportNamespaceUri() { return s_reportNamespace.get(); }
const SharedBSTR& XmlnsKtsName() { return s_xmlnsKts.get(); }
const VARIANT& SchemaUrn() { return s_schemaUrn.get(); }
const SharedBSTR& XmlnsXsdName() { return s_xmlnsXsd.get(); }
const VARIANT& XsdNamespaceUri() { return s_xsdNamespace.get(); }
const SharedBSTR& VariantTypeName() { return s_variantType.get(); }
const SharedBSTR& VariantValueName() { return s_variantValue.get(); }
const SharedBSTR& XsiTypeName() { return s_xsiType.get(); }
const SharedBSTR& XmlnsXsiName() { return s_xmlnsXsi.get(); }
const VARIANT& XsiNamespaceUri() { return s_xsiNamespace.get(); }
const SharedBSTR& XsiNilName() { return s_xsiNil.get(); }
const VARIANT& TrueValue() { return s_true.get(); }
const VARIANT& FalseValue() { return s_false.get(); }
const SharedBSTR& DateTimeTypeName() { return s_dateTimeType.get(); }
const SharedBSTR& DateTimeFormat() { return s_dateTimeFormat.get(); }
const SharedBSTR& EncrAlgoName() { return s_encrAlgo.get(); }
const SharedBSTR& PasswordEncryptionAlgorithmId() { return s_passwordAlgorithm.get(); }
const SharedBSTR& IdName() { return s_id.get(); }
const SharedBSTR& ContentIdName() { return s_contentId.get(); }
const SharedBSTR& VersionName() { return s_version.get(); }
const SharedBSTR& VersionOneValue() { return s_versionOne.get(); }

// Meaningful only once static initialisation of this file has finished, since each constructor may
// still set the flag.
bool NameConstantsCreated()
{
    return !g_allocationFailed;
}

// Compares the whole vt, so a type with a flag added, such as VT_BYREF | VT_I4, matches no case
// and raises. Keep the cases in step with _sax_util::VariantTypeToTypeName, or the two routes
// would name the same value differently.
const VARIANT& VariantTypeToName(const VARIANT& value)
{
    switch (value.vt)
    {
    case VT_EMPTY: return s_nothing.get();
    case VT_NULL: return s_null.get();
    // The width and sign are lost here: a VT_UI1 is stored as "Integer" and NameToVariantType
    // turns that into VT_I4.
    case VT_I1: case VT_I2: case VT_I4: case VT_UI1: case VT_UI2: case VT_UI4: return s_integer.get();
    case VT_R4: case VT_R8: return s_double.get();
    case VT_CY: return s_currency.get();
    case VT_DATE: return s_dateTime.get();
    case VT_BSTR: return s_string.get();
    case VT_DISPATCH: case VT_UNKNOWN: return s_object.get();
    case VT_BOOL: return s_boolean.get();
    case VT_DECIMAL: return s_decimal.get();
    default: _com_issue_error(E_UNEXPECTED);
    }
}

// The inverse of VariantTypeToName, but with one type per name: "Double" gives VT_R8 even if a
// VT_R4 was written, and "Object" gives VT_UNKNOWN even for a VT_DISPATCH. A new name has to be
// added to both switches and to this table.
VARTYPE NameToVariantType(const OLECHAR* name)
{
    if (!name)
        _com_issue_error(E_UNEXPECTED);
    // Holds a reference because XmlValue cannot be copied.
    struct Entry { const XmlValue& name; VARTYPE vt; };
    const Entry entries[] = {
        {s_string, VT_BSTR},     {s_integer, VT_I4},     {s_boolean, VT_BOOL}, {s_double, VT_R8},
        {s_currency, VT_CY},     {s_decimal, VT_DECIMAL}, {s_dateTime, VT_DATE}, {s_object, VT_UNKNOWN},
        {s_nothing, VT_EMPTY},   {s_null, VT_NULL},
    };
    for (const Entry& entry : entries)
    {
        // The match ignores case, so "integer" is accepted as well. An entry whose allocation
        // failed is passed over, as its null text cannot be compared.
        if (entry.name.get().bstrVal && _wcsicmp(entry.name.get().bstrVal, name) == 0)
            return entry.vt;
    }
    _com_issue_error(E_UNEXPECTED);
}

void CreateXmlDeclaration(IXMLDOMDocument* document, IXMLDOMProcessingInstruction** instruction)
{
    detail::requirePointer(document, "pXmlDoc != NULL");
    detail::requirePointer(instruction, "ppPI != NULL");
    *instruction = nullptr;
    // Only creates the instruction; placing it in the document is left to the caller.
    const HRESULT hr = document->createProcessingInstruction(s_xmlTarget.get().bstr(), s_xmlDeclarationData.get().bstr(),
                                                             instruction);
    if (FAILED(hr))
        _com_issue_errorex(hr, document, IID_IXMLDOMDocument);
}
} // namespace _xml_util

namespace _sax_util
{
// These return the BSTRs owned by the globals, so callers must not free them. A constant whose
// allocation failed comes back as null.
BSTR XmlnsName() { return s_saxXmlns.get(); }
BSTR ReportNamespaceUri() { return s_saxReportNamespace.get(); }
BSTR XmlnsKtsName() { return s_saxXmlnsKts.get(); }
BSTR SchemaUrn() { return s_saxSchemaUrn.get(); }
BSTR XmlnsXsdName() { return s_saxXmlnsXsd.get(); }
BSTR XsdNamespaceUri() { return s_saxXsdNamespace.get(); }
BSTR VariantTypeName() { return s_saxVariantType.get(); }
BSTR XsiTypeName() { return s_saxXsiType.get(); }
BSTR XmlnsXsiName() { return s_saxXmlnsXsi.get(); }
BSTR XsiNamespaceUri() { return s_saxXsiNamespace.get(); }
BSTR XsiNilName() { return s_saxXsiNil.get(); }
BSTR TrueValue() { return s_saxTrue.get(); }
BSTR FalseValue() { return s_saxFalse.get(); }
BSTR DateTimeTypeName() { return s_saxDateTimeType.get(); }
BSTR EncrAlgoName() { return s_saxEncrAlgo.get(); }
BSTR PasswordEncryptionAlgorithmId() { return s_saxPasswordAlgorithm.get(); }
BSTR IdName() { return s_saxId.get(); }
BSTR ContentIdName() { return s_saxContentId.get(); }
BSTR VersionName() { return s_saxVersion.get(); }

// The same mapping as _xml_util::VariantTypeToName, answered from this set's own BSTRs.
BSTR VariantTypeToTypeName(const VARIANT& value)
{
    switch (value.vt)
    {
    case VT_EMPTY: return s_saxNothing.get();
    case VT_NULL: return s_saxNull.get();
    case VT_I1: case VT_I2: case VT_I4: case VT_UI1: case VT_UI2: case VT_UI4: return s_saxInteger.get();
    case VT_R4: case VT_R8: return s_saxDouble.get();
    case VT_CY: return s_saxCurrency.get();
    case VT_DATE: return s_saxDateTime.get();
    case VT_BSTR: return s_saxString.get();
    case VT_DISPATCH: case VT_UNKNOWN: return s_saxObject.get();
    case VT_BOOL: return s_saxBoolean.get();
    case VT_DECIMAL: return s_saxDecimal.get();
    default: _com_issue_error(E_UNEXPECTED);
    }
}
} // namespace _sax_util

bool IsNullOrEmpty(const OLECHAR* text)
{
    return !text || *text == u'\0';
}

// Works in two passes over the map, one to count and one to copy. The outs stay at 0 and null
// until the array is complete, so a failure never leaves the caller with something to free.
HRESULT CopyInterfaceMapIIDs(const ATL::_ATL_INTMAP_ENTRY* map, ULONG* count, IID** iids)
{
    if (!count || !iids)
        return E_POINTER;
    *count = 0;
    *iids = nullptr;
    if (!map)
        return S_OK;
    ULONG found = 0;
    // A null pFunc ends the map. Entries without an IID are not counted, and the second pass must
    // skip the same ones or it would run past the array.
    for (const ATL::_ATL_INTMAP_ENTRY* entry = map; entry->pFunc; ++entry)
        found += entry->piid ? 1 : 0;
    auto* array = static_cast<IID*>(CoTaskMemAlloc(found * sizeof(IID)));
    // For a count of zero the allocator may return null, which is not an error.
    if (!array && found > 0)
        return E_OUTOFMEMORY;
    ULONG next = 0;
    for (const ATL::_ATL_INTMAP_ENTRY* entry = map; entry->pFunc; ++entry)
    {
        if (entry->piid)
            array[next++] = *entry->piid;
    }
    *count = found;
    *iids = array;
    return S_OK;
}
