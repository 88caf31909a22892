// The serializer's writer: an ISAXElementWriter that writes the document as UTF-8 text while the
// objects save themselves, one element per call, and hands the text to the stream in blocks, so the
// cost of a save grows with its size and nothing but the text is held.
#include "xmlformat.h"

#include "objects.h"

#include <charconv>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace reportengine
{
namespace
{
// Text is handed to the stream whenever this much has gathered.
constexpr size_t kFlushBytes = 1 << 20;

// Encodes one code point in one to four bytes, the first telling the length and each later one
// holding six bits. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, so E2
// 82 AC. Surrogate pairs must be combined before the call.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether every code unit can stand in XML 1.0 text (a carriage return can, as a reference).
bool xmlSafe(std::u16string_view text)
{
    // Walks code units, not characters, because a character above U+FFFF takes two units that are
    // valid only as a pair.
    for (size_t i = 0; i < text.size(); ++i)
    {
        char16_t c = text[i];
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            // The end test comes first, so a high surrogate in last place is refused before the
            // unit after it is read.
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // Steps over the low half just checked; otherwise the next pass would see it alone and
            // refuse the text.
            ++i;
        }
        else if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
    }
    return true;
}

// Escaped for element content or a double-quoted attribute; the text must be xmlSafe.
void appendEscaped(std::string& out, std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        char16_t c = text[i];
        switch (c)
        {
        case u'&':
            out += "&amp;";
            break;
        case u'<':
            out += "&lt;";
            break;
        case u'>':
            out += "&gt;";
            break;
        case u'"':
            out += "&quot;";
            break;
        case u'\r':
            out += "&#13;"; // a parser would otherwise turn it into a line feed
            break;
        default:
            if (c >= 0xD800 && c <= 0xDBFF)
            {
                // Joins the pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. Reading text[i + 1] without a bounds test relies on xmlSafe
                // having found the pair complete.
                appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
                ++i;
            }
            else
                appendUtf8(out, c);
        }
    }
}

// Four digits per UTF-16 unit, high digit first and with no separators, so a reader can cut the
// text every four characters: U+0001 followed by "A" becomes 00010041.
void appendHex(std::string& out, std::u16string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    for (char16_t c : text)
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(c >> shift) & 0xF];
}

// std::to_chars ignores the locale and gives a floating-point value the shortest text that reads
// back to the same value. The buffer exceeds what any 64-bit integer or shortest double needs, so
// the result's error code is not looked at.
template <class T>
void appendNumber(std::string& out, T value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Currency: the scaled 64-bit integer as a decimal with four places, read back exactly.
void appendCurrency(std::string& out, int64_t scaled)
{
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude, 2^63,
    // does not fit in the signed type.
    uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    // The sign is written apart from the whole part, which may be 0 and would lose it: -5000
    // becomes -0.5000.
    if (scaled < 0)
        out += '-';
    appendNumber(out, magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    out += '.';
    // Restores the leading zeros that to_string drops: a scaled 50 has the fraction "50", padded
    // to "0050", giving 0.0050.
    out.append(4 - fraction.size(), '0');
    out += fraction;
}

// Control alternates between this class and the objects: writeObjectElement opens an element and
// calls the object's Save, which calls the interface methods here for its members, and these may
// lead back to writeObjectElement. m_out, m_open and m_ids are shared by the whole recursion and
// not reset, so one instance serves one document.
class ATL_NO_VTABLE TextWriter : public CComObjectRootEx<CComMultiThreadModel>, public ISAXElementWriter
{
public:
    BEGIN_COM_MAP(TextWriter)
    COM_INTERFACE_ENTRY(ISAXElementWriter)
    END_COM_MAP()

    HRESULT writeDocument(IKTXmlSerialize* root, IStream* stream, LONG options)
    {
        m_stream = stream;
        m_options = options;
        // The extra room lets the element that crosses the flush limit usually fit without the
        // buffer growing.
        m_out.reserve(kFlushBytes + 4096);
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
        m_out += xmlformat::kDocumentElement;
        m_out += " format=\"";
        m_out += xmlformat::kFormatVersion;
        m_out += "\">";
        // The document element's start tag is already in the text, so it is pushed by hand. This
        // gives the root element a parent, which openTag demands, and a depth of one.
        m_open.push_back({xmlformat::kDocumentElementU, true, true});
        // A failure returns without the last flush, but blocks handed over earlier are already in
        // the stream, so the caller must treat its content as incomplete.
        HRESULT hr = writeObjectElement(xmlformat::kRootElementU, root, nullptr);
        if (FAILED(hr))
            return hr;
        m_open.pop_back();
        newLine(0);
        m_out += "</";
        m_out += xmlformat::kDocumentElement;
        m_out += ">\n";
        // Writes what is left below the flush limit; for a small document this is the first and
        // only time text reaches the stream.
        return flush();
    }

    HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }

    // Opens a container without attributes that stays open until EndElement names it, so the
    // values written in between become its children.
    HRESULT STDMETHODCALLTYPE StartElement(LPCOLESTR name, IXmlSerializeContext*, void*) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                HRESULT hr = openTag(name);
                if (FAILED(hr))
                    return hr;
                m_out += '>';
                // Pushed after openTag, which indents by the parent's depth. The name is copied,
                // so the caller's string need not outlive the call, and EndElement compares
                // against the copy.
                m_open.push_back({name, false, false});
                return S_OK;
            });
    }

    // The name must match the innermost open element. An object's own element is refused too, so a
    // Save can close neither the element it is being written into nor a container its owner opened
    // around it.
    HRESULT STDMETHODCALLTYPE EndElement(LPCOLESTR name, IXmlSerializeContext*) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                // Only a container opened by StartElement closes here, and only by its own name.
                if (m_open.empty() || m_open.back().object || !name || m_open.back().name != name)
                    return E_UNEXPECTED;
                closeOpen();
                return flushIfFull();
            });
    }

    // With KTXML_SKIP_EMPTY a null object leaves no trace; without it, an element with the nil
    // attribute is written.
    HRESULT STDMETHODCALLTYPE WriteObject(LPCOLESTR name, IKTXmlSerialize* object, IXmlSerializeContext*,
                                          void*) override
    {
        return guarded([&] { return writeObjectMember(name, object, false); });
    }

    // A nonzero "always" overrides KTXML_SKIP_EMPTY, so a null item still gets its element and the
    // items after it keep their positions.
    HRESULT STDMETHODCALLTYPE WriteObjectItem(LPCOLESTR name, IKTXmlSerialize* object, VARIANT_BOOL always,
                                              IXmlSerializeContext*, void*) override
    {
        return guarded([&] { return writeObjectMember(name, object, always != VARIANT_FALSE); });
    }

    HRESULT STDMETHODCALLTYPE WriteString(LPCOLESTR name, BSTR value, IXmlSerializeContext*, void*) override
    {
        return guarded([&] { return writeString(name, value, false, nullptr); });
    }

    HRESULT STDMETHODCALLTYPE WriteStringItem(LPCOLESTR name, BSTR value, VARIANT_BOOL always,
                                              IXmlSerializeContext*, void*) override
    {
        return guarded([&] { return writeString(name, value, always != VARIANT_FALSE, nullptr); });
    }

    // Follows the rules of WriteString for a null value; any other text goes through
    // xmlformat::mask and is written as hexadecimal.
    HRESULT STDMETHODCALLTYPE WriteEncryptedString(LPCOLESTR name, BSTR plainText, IXmlSerializeContext*,
                                                   void*) override
    {
        return guarded([&] { return writeString(name, plainText, false, xmlformat::kMasked); });
    }

    HRESULT STDMETHODCALLTYPE WriteLong(LPCOLESTR name, LONG value, IXmlSerializeContext*, void*) override
    {
        return guarded([&] { return writeNumber(name, value); });
    }

    HRESULT STDMETHODCALLTYPE WriteULong(LPCOLESTR name, ULONG value, IXmlSerializeContext*, void*) override
    {
        return guarded([&] { return writeNumber(name, value); });
    }

    HRESULT STDMETHODCALLTYPE WriteDouble(LPCOLESTR name, DOUBLE value, IXmlSerializeContext*, void*) override
    {
        return guarded([&] { return writeNumber(name, value); });
    }

    HRESULT STDMETHODCALLTYPE WriteBool(LPCOLESTR name, VARIANT_BOOL value, IXmlSerializeContext*,
                                        void*) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                HRESULT hr = openTag(name);
                if (FAILED(hr))
                    return hr;
                // Any nonzero value counts as true, not just VARIANT_TRUE. The literal ends the
                // start tag and begins the end tag, which closeLeaf completes.
                m_out += value ? ">true</" : ">false</";
                return closeLeaf(name);
            });
    }

    // KTXML_SKIP_EMPTY plays no part here: an empty or null VARIANT still gets an element, since
    // its type is itself information.
    HRESULT STDMETHODCALLTYPE WriteVariant(LPCOLESTR name, const VARIANT* value, IXmlSerializeContext*,
                                           void*) override
    {
        if (!value)
            return E_POINTER;
        return guarded([&] { return writeVariant(name, *value); });
    }

private:
    struct Open
    {
        std::u16string name;
        bool object;      // an object's element, closed by the writer itself
        bool hasChildren; // whether its end tag goes on a line of its own
    };

    // Keeps C++ exceptions from crossing the COM boundary. Running out of memory becomes an
    // HRESULT; any other exception meets noexcept and ends the process.
    template <class F>
    static HRESULT guarded(F&& f) noexcept
    {
        try
        {
            return f();
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
    }

    bool indented() const { return (m_options & KTXML_INDENT) != 0; }

    // Two spaces per level: with just the document element open the depth is 1, so the root
    // element is indented by two and its members by four. Without KTXML_INDENT nothing is added.
    void newLine(size_t depth)
    {
        if (!indented())
            return;
        m_out += '\n';
        m_out.append(2 * depth, ' ');
    }

    // "<name" on a line of its own; element names are the objects' member names, never outside text.
    HRESULT openTag(LPCOLESTR name)
    {
        // Both checks come before any text is appended, so a refused name leaves the output and
        // the parent's state as they were.
        if (!name || !*name || !xmlformat::isElementName(name))
            return E_INVALIDARG;
        if (m_open.empty())
            return E_UNEXPECTED; // a value outside any object's element
        // Tells closeOpen to put the parent's end tag on its own line. An element without children
        // keeps both tags together, as in <a></a>.
        m_open.back().hasChildren = true;
        newLine(m_open.size());
        m_out += '<';
        // The start tag is left open here so that callers can add attributes; each must then write
        // ">" or "/>" itself.
        appendEscaped(m_out, name);
        return S_OK;
    }

    // "name>" after "</".
    HRESULT closeLeaf(LPCOLESTR name)
    {
        // The caller has already written "</". With the leaf complete, this is also a point where
        // a full buffer goes to the stream.
        appendEscaped(m_out, name);
        m_out += '>';
        return flushIfFull();
    }

    // Needs a non-empty m_open. The end tag is indented by one less than the stack size, which is
    // the depth its start tag had.
    void closeOpen()
    {
        Open& open = m_open.back();
        if (open.hasChildren)
            newLine(m_open.size() - 1);
        m_out += "</";
        appendEscaped(m_out, open.name);
        m_out += '>';
        // Must come last, as the reference above points into the element removed here.
        m_open.pop_back();
    }

    // Valid only between openTag and the end of the start tag. This overload escapes its value, as
    // it takes text that comes from the objects.
    void attribute(const char* name, std::u16string_view value)
    {
        m_out += ' ';
        m_out += name;
        m_out += "=\"";
        appendEscaped(m_out, value);
        m_out += '"';
    }

    // Copies the value byte for byte, so it suits only constants that need no escaping and are
    // already UTF-8.
    void attribute(const char* name, const char* value)
    {
        m_out += ' ';
        m_out += name;
        m_out += "=\"";
        m_out += value;
        m_out += '"';
    }

    // The text of a string element: as it stands, or, when XML 1.0 cannot carry one of its code
    // units, as hexadecimal UTF-16 under encoding="utf16-hex".
    void textContent(std::u16string_view text)
    {
        // The choice must fall while the start tag is open, because the fallback needs an
        // attribute: a string holding just U+0001 gets the encoding attribute and the content
        // 0001.
        if (xmlSafe(text))
        {
            m_out += '>';
            appendEscaped(m_out, text);
        }
        else
        {
            attribute(xmlformat::kEncodingAttribute, xmlformat::kHexEncoding);
            m_out += '>';
            appendHex(m_out, text);
        }
    }

    HRESULT writeString(LPCOLESTR name, BSTR value, bool always, const char* masked)
    {
        // Only a null BSTR is skipped. An empty but allocated one is written as an element without
        // content, so the two stay distinct.
        if (!value && !always && (m_options & KTXML_SKIP_EMPTY))
            return S_OK;
        HRESULT hr = openTag(name);
        if (FAILED(hr))
            return hr;
        if (masked)
            attribute(xmlformat::kProtectionAttribute, masked);
        if (!value)
        {
            attribute(xmlformat::kNilAttribute, "true");
            m_out += "/>";
            return flushIfFull();
        }
        // The BSTR's own length is used, so text after an embedded zero is kept; the zero itself
        // makes textContent choose the hexadecimal form.
        std::u16string_view text(value, SysStringLen(value));
        if (masked)
        {
            m_out += '>';
            // Masked text is hexadecimal whatever its characters, and the protection attribute
            // alone marks it; no encoding attribute is added.
            appendHex(m_out, xmlformat::mask(text));
        }
        else
            textContent(text);
        m_out += "</";
        return closeLeaf(name);
    }

    template <class T>
    HRESULT writeNumber(LPCOLESTR name, T value)
    {
        HRESULT hr = openTag(name);
        if (FAILED(hr))
            return hr;
        m_out += '>';
        appendNumber(m_out, value);
        m_out += "</";
        return closeLeaf(name);
    }

    HRESULT writeObjectMember(LPCOLESTR name, IKTXmlSerialize* object, bool always)
    {
        if (!object && !always && (m_options & KTXML_SKIP_EMPTY))
            return S_OK;
        return writeObjectElement(name, object, nullptr);
    }

    // An object's element: "type", "version" and, when objects are shared, "id"; a reference to an
    // object written before (and closed) as "ref" alone; a null object as nil="true". vt is written
    // first when the object is a VARIANT's.
    HRESULT writeObjectElement(LPCOLESTR name, IKTXmlSerialize* object, const char* vt)
    {
        // From here on a failure can leave a half-written tag in m_out, so the error has to travel
        // up through every Save to writeDocument, which then skips the final flush.
        HRESULT hr = openTag(name);
        if (FAILED(hr))
            return hr;
        if (vt)
            attribute(xmlformat::kVariantTypeAttribute, vt);
        if (!object)
        {
            attribute(xmlformat::kNilAttribute, "true");
            m_out += "/>";
            return flushIfFull();
        }
        // COM guarantees equal pointers for the same object only when IUnknown is asked for, so
        // cycles and shared objects are recognised by this pointer rather than by the one passed
        // in.
        CComPtr<IUnknown> identity;
        if (FAILED(hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
            return hr;
        // An object inside itself would make a cycle that no reader could release: refused.
        for (IUnknown* open : m_writing)
            if (open == identity.p)
                return E_INVALIDARG;
        // Looked up after the cycle test on purpose: an object still being saved already has its
        // id, and would otherwise be written as a reference to its own unfinished element.
        const bool share = (m_options & KTXML_SHARE_OBJECTS) != 0;
        if (share)
        {
            auto known = m_ids.find(identity.p);
            if (known != m_ids.end())
            {
                m_out += ' ';
                m_out += xmlformat::kRefAttribute;
                m_out += "=\"";
                appendNumber(m_out, known->second);
                m_out += "\"/>";
                return flushIfFull();
            }
        }
        // Counts nested objects, not containers. A reference has returned by now, so it is allowed
        // even at the limit, since it adds no recursion.
        if (m_writing.size() >= xmlformat::kMaxObjectDepth)
            return E_INVALIDARG;
        CComBSTR className, version;
        if (FAILED(hr = object->GetClassName(&className)))
            return hr;
        if (className.Length() == 0)
            return E_UNEXPECTED; // an object without a type could not be read back
        if (FAILED(hr = object->GetVersion(&version)))
            return hr;
        attribute(xmlformat::kTypeAttribute, std::u16string_view(className.m_str, className.Length()));
        if (version.Length() != 0)
            attribute(xmlformat::kVersionAttribute, std::u16string_view(version.m_str, version.Length()));
        if (share)
        {
            // Ids start at 1 and are given before Save runs, so they rise in document order: the
            // root gets 1 and the first object inside it 2.
            const LONG id = static_cast<LONG>(m_ids.size()) + 1;
            m_ids.emplace(identity.p, id);
            m_kept.push_back(identity); // an id names one object for the whole document
            m_out += ' ';
            m_out += xmlformat::kIdAttribute;
            m_out += "=\"";
            appendNumber(m_out, id);
            m_out += '"';
        }
        m_out += '>';
        // Marked as an object's element so that EndElement refuses it; closeOpen below removes it
        // once Save has returned.
        m_open.push_back({name, true, false});
        // A plain pointer suffices, as the local identity holds a reference until the entry is
        // popped after Save.
        m_writing.push_back(identity.p);
        // Taken after the push, so a Save that ends every container it started comes back to
        // exactly this size.
        const size_t depth = m_open.size();
        hr = object->Save(this, nullptr);
        if (SUCCEEDED(hr) && m_open.size() != depth)
            hr = E_UNEXPECTED; // a container was started and not ended
        m_writing.pop_back();
        if (FAILED(hr))
            return hr;
        closeOpen();
        return flushIfFull();
    }

    HRESULT writeVariant(LPCOLESTR name, const VARIANT& value)
    {
        // Looked up before openTag, so a type without a name is refused with nothing written.
        const char* vt = xmlformat::variantTypeName(value.vt);
        if (!vt)
            return DISP_E_BADVARTYPE; // no written form for this type
        if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH)
        {
            IUnknown* unknown = value.vt == VT_UNKNOWN ? value.punkVal : value.pdispVal;
            CComPtr<IKTXmlSerialize> serializable;
            // A null pointer skips the query and goes on to become a nil element. The query comes
            // before openTag, so a refusal leaves no partial tag.
            if (unknown && FAILED(unknown->QueryInterface(IID_IKTXmlSerialize,
                                                          reinterpret_cast<void**>(&serializable))))
                return E_NOINTERFACE; // an object that cannot save itself is refused, not lost
            // The same path as for ordinary members, so cycle detection, sharing and the depth
            // limit hold for objects inside VARIANTs too.
            return writeObjectElement(name, serializable, vt);
        }
        HRESULT hr = openTag(name);
        if (FAILED(hr))
            return hr;
        attribute(xmlformat::kVariantTypeAttribute, vt);
        switch (value.vt)
        {
        // There is no content; the type attribute alone tells the two apart.
        case VT_EMPTY:
        case VT_NULL:
            m_out += "/>";
            return flushIfFull();
        case VT_BSTR:
            // The nil attribute separates a null BSTR from an empty string, which gets an element
            // without content.
            if (!value.bstrVal)
            {
                attribute(xmlformat::kNilAttribute, "true");
                m_out += "/>";
                return flushIfFull();
            }
            textContent(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
            break;
        case VT_BOOL:
            // Unlike in WriteBool, the literals stop before "</", because the common code after
            // the switch writes it for every case that breaks.
            m_out += value.boolVal ? ">true" : ">false";
            break;
        case VT_I1:
            m_out += '>', appendNumber(m_out, static_cast<int>(value.cVal));
            break;
        case VT_UI1:
            m_out += '>', appendNumber(m_out, static_cast<unsigned>(value.bVal));
            break;
        case VT_I2:
            m_out += '>', appendNumber(m_out, value.iVal);
            break;
        case VT_UI2:
            m_out += '>', appendNumber(m_out, value.uiVal);
            break;
        case VT_I4:
        case VT_INT:
            // VT_INT shares this case because its member lies over lVal in the union with the same
            // 32 bits.
            m_out += '>', appendNumber(m_out, value.lVal);
            break;
        case VT_UI4:
        case VT_UINT:
            m_out += '>', appendNumber(m_out, value.ulVal);
            break;
        case VT_I8:
            m_out += '>', appendNumber(m_out, value.llVal);
            break;
        case VT_UI8:
            m_out += '>', appendNumber(m_out, value.ullVal);
            break;
        case VT_R4:
            // Passed as a float, not widened, so 0.1f is written as 0.1 rather than as the longer
            // digits of its double value.
            m_out += '>', appendNumber(m_out, value.fltVal);
            break;
        case VT_R8:
            m_out += '>', appendNumber(m_out, value.dblVal);
            break;
        case VT_DATE:
            // A DATE is a double counting days from 30 December 1899, with the time as the
            // fraction; it is written as that number, so no date format or locale is involved.
            m_out += '>', appendNumber(m_out, value.date);
            break;
        case VT_CY:
            m_out += '>', appendCurrency(m_out, value.cyVal.int64);
            break;
        case VT_DECIMAL:
        {
            CComVariant text;
            // Converting with a fixed locale keeps the decimal separator independent of the user's
            // settings.
            if (FAILED(hr = VariantChangeTypeEx(&text, &value, xmlformat::kNumberLocale, 0, VT_BSTR)))
                return hr;
            m_out += '>';
            appendEscaped(m_out, std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
            break;
        }
        default:
            // Catches a type that variantTypeName knows but this switch does not; a type added
            // there needs a case here.
            return DISP_E_BADVARTYPE;
        }
        m_out += "</";
        return closeLeaf(name);
    }

    HRESULT flushIfFull() { return m_out.size() >= kFlushBytes ? flush() : S_OK; }

    HRESULT flush()
    {
        const char* data = m_out.data();
        size_t left = m_out.size();
        while (left > 0)
        {
            // Write takes a 32-bit count, while the buffer's size may be 64-bit, so one call is
            // given at most 1 GiB.
            ULONG chunk = left > 0x40000000u ? 0x40000000u : static_cast<ULONG>(left);
            ULONG written = 0;
            HRESULT hr = m_stream->Write(data, chunk, &written);
            if (FAILED(hr))
                return hr;
            // A successful call that takes no bytes would make this loop run forever, so it is
            // reported as a full medium.
            if (written == 0)
                return STG_E_MEDIUMFULL;
            // A stream may accept less than it was given; the next pass goes on from the first
            // byte not taken.
            data += written;
            left -= written;
        }
        // Reached only when everything has been written; the cleared string normally keeps its
        // capacity for the next block.
        m_out.clear();
        return S_OK;
    }

    // Borrowed without a reference: the caller must keep the stream alive until writeDocument
    // returns.
    IStream* m_stream = nullptr;
    LONG m_options = 0;
    std::string m_out;
    std::vector<Open> m_open;                 // the elements not yet closed, outermost first
    std::vector<IUnknown*> m_writing;         // identities of the objects being written, outermost first
    std::unordered_map<IUnknown*, LONG> m_ids; // with KTXML_SHARE_OBJECTS: the id of every object written
    std::vector<CComPtr<IUnknown>> m_kept;    // holds those objects, so no address is reused meanwhile
};
} // namespace

// Makes a new writer for each call, so ids and open elements do not carry over from one document
// to the next.
HRESULT writeXmlDocument(IKTXmlSerialize* root, IStream* stream, LONG options)
{
    CComObject<TextWriter>* writer = nullptr;
    HRESULT hr = CComObject<TextWriter>::CreateInstance(&writer);
    if (FAILED(hr))
        return hr;
    // CreateInstance hands the object over with a reference count of zero. This takes the first
    // reference, so the writer survives AddRef and Release calls made during Save and is destroyed
    // on return.
    CComPtr<ISAXElementWriter> hold(writer);
    try
    {
        // writeDocument is not run through guarded, so an allocation failing in its own code, such
        // as the first reserve, is caught here.
        return writer->writeDocument(root, stream, options);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}
} // namespace reportengine
