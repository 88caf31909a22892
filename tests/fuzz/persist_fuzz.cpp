// Stored documents read by both persistence routes (the element map and the DOM), into the test
// records of the persistence tests: a document that loads is saved, what was saved loads again, and
// from the second save on the text stays the same.
#include "fixture.h"
#include "roundtrip.h"

#include "divir/wcharstring.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
// The saved text of the object xml loads to; false when it does not load.
bool loadAndSave(BSTR xml, hostxml::Route route, ULONG flags, CComBSTR& saved)
{
    CComPtr<IUnknown> loaded;
    if (hostxml::loadObjectXml(xml, route, testContext(flags), nullptr, &loaded) != S_OK || !loaded)
        return false;
    saved.Empty();
    return hostxml::saveObjectXml(loaded, route, testContext(flags), &saved) == S_OK;
}
} // namespace

// The first byte chooses the route and the context's flags; the rest is the document, in UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const hostxml::Route route = data[0] & 1 ? hostxml::Route::Dom : hostxml::Route::ElementMap;
    const ULONG flags = data[0] >> 1;
    const SWCharString text = SWCharString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    CComBSTR xml(static_cast<int>(text.getNChars()), text.c_str());
    CComBSTR once;
    if (!loadAndSave(xml, route, flags, once))
        return 0;
    CComBSTR twice;
    if (!loadAndSave(once, route, flags, twice))
        failRoundTrip("what was saved does not load", once, twice);
    // The first save may settle the document: under the flags that skip empty values a null text is
    // not written, and its absence reads back as an empty text. From then on the text is fixed.
    CComBSTR thrice;
    if (!loadAndSave(twice, route, flags, thrice))
        failRoundTrip("what was saved does not load", twice, thrice);
    if (!(twice == thrice))
        failRoundTrip("what was saved loads to another text", twice, thrice);
    return 0;
}
