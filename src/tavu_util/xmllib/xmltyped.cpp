// VARIANTs with their type name ("VariantType", or "xsi:type" "dateTime" for dates), enumeration tags
// and type names from ProgIDs.
#include "tavu_util/xmllib/domcalls.h"

#include "tavu_util/lib/tokeniterator.h"
#include "com/activation.h"
#include "win/codepage.h"
#include "win/wide.h"

#include <cstdio>
#include <string>

namespace _xml_util
{
using namespace detail;

namespace
{
// Writing and reading must convert in the same locale, or a stored number or currency text could
// be read back as another value or fail.
constexpr LCID kValueLocale = 2057;
// Longest date text that is written; the buffer has one more char for the terminator, and snprintf
// cuts off anything longer.
constexpr size_t kDateTextLength = 64;

// Gives the one format shared by the date writer and reader, so that the two stay in step. A null
// format becomes an empty string, because the C functions must not get a null pointer.
std::string narrowFormat()
{
    const char* format = DateTimeFormat().narrow();
    return format ? format : "";
}

// Expects value to be empty on entry. Without a text child it returns at once and value stays
// empty, so a date element without text is read as VT_EMPTY, not as an error.
void readDate(IXMLDOMElement* element, VARIANT* value)
{
    CComPtr<IXMLDOMText> text = firstTextChild(element);
    if (!text)
        return;
    CComBSTR data;
    check(text->get_data(&data), text, IID_IXMLDOMText);
    const std::string textUtf8 = win::toUtf8(std::u16string_view(data.m_str ? data.m_str : u"", data.Length()));
    // The types and their order must match the conversions in the format: one int, then six
    // unsigned. Fields the text does not reach keep their zero, so a text that ends after the day
    // means midnight.
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
    std::sscanf(textUtf8.c_str(), narrowFormat().c_str(), &year, &month, &day, &hour, &minute, &second, &milliseconds);
    SYSTEMTIME time{};
    // A negative year survives as its 16-bit pattern: -5 is stored as 65531, and the writer's cast
    // through SHORT turns that back into -5.
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    time.wMilliseconds = static_cast<WORD>(milliseconds);
    DOUBLE date = 0;
    // A text that is no date fails the read (DISP_E_TYPEMISMATCH) rather than giving an arbitrary date.
    if (!SystemTimeToVariantTime(&time, &date))
        _com_issue_error(DISP_E_TYPEMISMATCH);
    // Set only after the conversion has succeeded, so a failed read never leaves a half-filled
    // variant.
    value->vt = VT_DATE;
    value->date = date;
}

// Takes the text as a string first and lets the platform convert it in place: "42" with target
// VT_I4 ends as the integer 42. Without a text child the empty variant itself is converted to
// target.
void readText(IXMLDOMElement* element, VARIANT* value, VARTYPE target)
{
    if (CComPtr<IXMLDOMText> text = firstTextChild(element))
    {
        CComBSTR data;
        check(text->get_data(&data), text, IID_IXMLDOMText);
        value->vt = VT_BSTR;
        // Detach hands the string to the variant; otherwise both data and the variant would free
        // it.
        value->bstrVal = data.Detach();
    }
    if (value->vt != target)
        check(VariantChangeTypeEx(value, value, kValueLocale, 0, target));
}
} // namespace

// Chooses one of three forms by the variant's type: objects write themselves into the element,
// dates use the shared format, and all other types become text beside their type name.
void WriteTypedVariant(IXMLDOMElement* element, const VARIANT& value, IUnknown* context)
{
    requirePointer(element, "pEl");
    guarded([&] {
        if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH)
        {
            setAttribute(element, VariantTypeName().bstr(), VariantTypeToName(value));
            IUnknown* object = value.vt == VT_UNKNOWN ? value.punkVal : value.pdispVal;
            // Stays null both for a null object and for one without this interface. The assertion
            // below separates them: the null object still goes to WriteObject, the other does not.
            CComPtr<ISPersistXml> persist;
            if (object)
            {
                // Only E_NOINTERFACE means that the object cannot persist itself; another failure
                // is a real error and is thrown.
                const HRESULT hr = object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist));
                if (hr != E_NOINTERFACE)
                    check(hr);
            }
            // An object that cannot persist itself is left out, which only the log tells.
            if (checkAssertion(object == nullptr || persist != nullptr, kXmlUtilSource, __LINE__,
                               "V_UNKNOWN(&vt) == NULL"))
                WriteObject(element, persist, context);
            return;
        }
        if (value.vt == VT_DATE)
        {
            SYSTEMTIME time{};
            VariantTimeToSystemTime(value.date, &time);
            char text[kDateTextLength + 1] = {};
            // Variadic arguments are not converted to what the format expects, hence the explicit
            // int and unsigned. They follow the order in which readDate scans them.
            std::snprintf(text, sizeof text, narrowFormat().c_str(), static_cast<int>(static_cast<SHORT>(time.wYear)),
                          unsigned{time.wMonth}, unsigned{time.wDay}, unsigned{time.wHour}, unsigned{time.wMinute},
                          unsigned{time.wSecond}, unsigned{time.wMilliseconds});
            // Dates carry no VariantType attribute; ReadTypedVariant looks at this one only when
            // VariantType is absent.
            setAttribute(element, XsiTypeName().bstr(), CComVariant(DateTimeTypeName().bstr()));
            CComBSTR wide(text);
            appendText(element, wide);
            return;
        }
        // Stays empty for VT_EMPTY and VT_NULL, which are then written with a null text. The type
        // name below is taken from the original value, not from this string.
        CComVariant text;
        if (value.vt != VT_EMPTY && value.vt != VT_NULL)
            check(VariantChangeTypeEx(&text, &value, kValueLocale, 0, VT_BSTR));
        const VARIANT& typeName = VariantTypeToName(value);
        setAttribute(element, VariantTypeName().bstr(), typeName);
        appendText(element, text.vt == VT_BSTR ? text.bstrVal : nullptr);
    });
}

// Clears value before anything can fail, so the caller must pass an initialised variant. The new
// value is built in a local and copied at the end; after an exception value is normally still
// empty.
void ReadTypedVariant(IXMLDOMElement* element, VARIANT* value, IVELObjectCreator* factory, IUnknown* context)
{
    requirePointer(value, "pValue");
    check(VariantClear(value));
    requirePointer(element, "pEl");
    guarded([&] {
        CComVariant result;
        const CComVariant typeName = getAttribute(element, VariantTypeName().bstr());
        // Remains the target when the element has no VariantType and its xsi:type is not the date
        // type.
        VARTYPE target = VT_NULL;
        bool date = false;
        if (typeName.vt == VT_BSTR)
        {
            target = NameToVariantType(typeName.bstrVal);
            if (target == VT_UNKNOWN)
            {
                CComPtr<ISPersistXml> object;
                ReadObject(element, &object, factory, context);
                if (object)
                {
                    CComPtr<IUnknown> unknown;
                    // The object is stored through its IUnknown, as VT_UNKNOWN requires. Detach
                    // moves that reference into result, VariantCopy adds one for the caller, and
                    // result releases its own.
                    check(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
                    result.vt = VT_UNKNOWN;
                    result.punkVal = unknown.Detach();
                }
                check(VariantCopy(value, &result));
                return;
            }
            // A date marked by VariantType instead of xsi:type is parsed with the same date
            // format.
            date = target == VT_DATE;
        }
        else
        {
            const CComVariant xsiType = getAttribute(element, XsiTypeName().bstr());
            date = isNonNullString(xsiType) && _wcsicmp(xsiType.bstrVal, DateTimeTypeName().bstr()) == 0;
        }
        if (date)
            readDate(element, &result);
        else
            readText(element, &result, target);
        check(VariantCopy(value, &result));
    });
}

// The child joins the parent only after its content is written, so an exception leaves the parent
// without a partial element.
void WriteTypedVariantElement(IXMLDOMElement* parent, const OLECHAR* name, const VARIANT& value, IUnknown* context)
{
    requirePointer(parent, "pEl");
    requirePointer(name, "pwzName");
    guarded([&] {
        CComPtr<IXMLDOMElement> child = createElement(ownerDocument(parent), name);
        WriteTypedVariant(child, value, context);
        appendChild(parent, child);
    });
}

// A missing child is no error: value has been cleared and stays VT_EMPTY.
void ReadTypedVariantElement(IXMLDOMElement* parent, const OLECHAR* name, VARIANT* value, IVELObjectCreator* factory,
                             IUnknown* context)
{
    requirePointer(value, "pValue");
    check(VariantClear(value));
    CComPtr<IXMLDOMElement> child;
    FindChildElement(parent, name, &child);
    if (child)
        ReadTypedVariant(child, value, factory, context);
}

// Cuts the ProgID before its second dot: in "App.Shape.2" the dots are at 3 and 9, so resize(9)
// leaves "App.Shape". With fewer than two dots the name stays whole. Failures are returned as
// HRESULTs, not thrown.
HRESULT GetTypeNameFromCLSID(REFCLSID clsid, std::u16string* typeName)
{
    if (!checkAssertion(typeName != nullptr, kXmlUtilSource, __LINE__, "pwsTypeName != NULL"))
        return E_POINTER;
    LPOLESTR progId = nullptr;
    const HRESULT hr = ProgIDFromCLSID(clsid, &progId);
    if (FAILED(hr))
        return hr;
    try
    {
        std::u16string text = progId;
        const size_t first = text.find(u'.');
        const size_t second = first == std::u16string::npos ? first : text.find(u'.', first + 1);
        if (second != std::u16string::npos)
            text.resize(second);
        *typeName = std::move(text);
    }
    catch (...)
    {
        // COM allocated the ProgID, so it must be freed with CoTaskMemFree on this path as well as
        // on the normal one.
        CoTaskMemFree(progId);
        return E_OUTOFMEMORY;
    }
    CoTaskMemFree(progId);
    return S_OK;
}

// A second tag for the same value replaces the first. If the check returns, a null tag is stored
// too, which is why the searches test each entry before comparing.
void CEnumXmlTag::AddTag(LONG value, const OLECHAR* tag)
{
    checkAssertion(tag != nullptr, kXmlUtilSource, __LINE__, "pwszTag != NULL");
    guarded([&] { m_mapTags[value] = tag; });
}

// Compares with case, in ascending order of value, so the lowest value wins when two share a tag.
// The caller's fallback counts only if the table has no default tag.
LONG CEnumXmlTag::TagToValue(const OLECHAR* tag, LONG fallback) const
{
    if (tag)
    {
        for (const auto& [value, entryTag] : m_mapTags)
        {
            if (entryTag && wcscmp(entryTag, tag) == 0)
                return value;
        }
    }
    return m_pwszDefaultTag ? m_nDefaultValue : fallback;
}

// An unknown value gets the default tag. The result is a new string for the caller; what *tag held
// before is not freed.
void CEnumXmlTag::ValueToTag(LONG value, BSTR* tag) const
{
    requirePointer(tag, "pbstr != NULL");
    guarded([&] {
        const auto found = m_mapTags.find(value);
        const OLECHAR* text = found != m_mapTags.end() ? found->second : m_pwszDefaultTag;
        CComBSTR copy(text);
        *tag = copy.Detach();
    });
}

// Walks the entries in ascending order and takes each whose bits are all still unclaimed. With 1
// "A", 2 "B" and 3 "C", flags 3 gives "A, B": nothing remains when 3 would be reached. Bits that
// no entry covers are not written.
void CEnumXmlTag::FlagsToTags(LONG flags, BSTR* tags) const
{
    requirePointer(tags, "pbstr != NULL");
    guarded([&] {
        std::u16string result;
        ULONG remaining = static_cast<ULONG>(flags);
        for (const auto& [value, tag] : m_mapTags)
        {
            const ULONG bits = static_cast<ULONG>(value);
            if ((bits & remaining) != bits)
                continue;
            remaining &= ~bits;
            if (!result.empty())
                result += u", ";
            if (tag)
                result += tag;
            if (remaining == 0)
                break;
        }
        CComBSTR text;
        if (!result.empty())
            text = result.c_str();
        else
            text = m_pwszDefaultTag;
        *tags = text.Detach();
    });
}

// Combines the values of all known tags, so "A, B" with values 1 and 2 gives 3. Unknown tags are
// passed over.
LONG CEnumXmlTag::TagsToFlags(const OLECHAR* text) const
{
    return guarded([&] {
        ULONG result = 0;
        // Tells a matched tag of value 0 from no match at all; only the latter yields the default.
        bool found = false;
        if (text)
        {
            TokenIterator tokens;
            tokens.SetText(text);
            tokens.m_vecSeparators.push_back(u",");
            std::u16string token;
            bool separator = false;
            // Once all 32 bits are set, further tags cannot change the result.
            while (result != 0xFFFFFFFFu && tokens.NextToken(&token, &separator))
            {
                if (separator)
                    continue;
                // FlagsToTags puts a space after each comma, which must go before the exact
                // comparison.
                const std::u16string name = TokenIterator::Trim(token);
                for (const auto& [value, tag] : m_mapTags)
                {
                    if (tag && name == tag)
                    {
                        result |= static_cast<ULONG>(value);
                        found = true;
                        break;
                    }
                }
            }
        }
        if (found)
            return static_cast<LONG>(result);
        return m_pwszDefaultTag ? m_nDefaultValue : 0;
    });
}
} // namespace _xml_util
