// Documents loaded from any text (UTF-8): a text that loads is saved, and what was saved loads again
// and saves to the same text, so that a document saved never fails to load or comes back another tree.
#include "roundtrip.h"

#include "msxml/dom.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "com/activation.h"
#include "divir/wcharstring.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
CComPtr<IXMLDOMDocument> newDocument()
{
    CComPtr<IXMLDOMDocument> document;
    if (CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                         reinterpret_cast<void**>(&document)) != S_OK)
        std::abort();
    return document;
}

// The saved text of the document text loads to; false when it does not load.
bool loadAndSave(BSTR text, CComBSTR& saved)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (document->loadXML(text, &loaded) != S_OK || loaded != VARIANT_TRUE)
        return false;
    saved.Empty();
    return document->get_xml(&saved) == S_OK;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const SWCharString wide = SWCharString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    CComBSTR text(static_cast<int>(wide.getNChars()), wide.c_str());
    CComBSTR once;
    if (!loadAndSave(text, once))
        return 0;
    CComBSTR twice;
    if (!loadAndSave(once, twice))
        failRoundTrip("what was saved does not load", once, twice);
    if (!(once == twice))
        failRoundTrip("what was saved loads to another text", once, twice);
    return 0;
}
