// The document classes in the process class table. They are registered when the library is loaded
// and revoked when it is unloaded, so that CoCreateInstance finds them in any process that links or
// loads this library.
#include "msxml/document.h"

#include "com/activation.h"
#include "com/classfactory.h"

namespace msxml
{
void linkDocumentClasses() {}

namespace
{
// One factory serves every document class; it lives as long as the library.
com::StaticClassFactory g_documentFactory(createDocument);

const CLSID* const g_documentClasses[] = {
    &CLSID_DOMDocument40, &CLSID_FreeThreadedDOMDocument40,
    &CLSID_DOMDocument30, &CLSID_FreeThreadedDOMDocument30,
    &CLSID_DOMDocument26, &CLSID_FreeThreadedDOMDocument26,
    &CLSID_DOMDocument,   &CLSID_FreeThreadedDOMDocument,
};

__attribute__((constructor)) void registerDocumentClasses()
{
    for (const CLSID* clsid : g_documentClasses)
        com::registerProcessClass(*clsid, &g_documentFactory);
}

__attribute__((destructor)) void revokeDocumentClasses()
{
    for (const CLSID* clsid : g_documentClasses)
        com::revokeProcessClass(*clsid);
}
} // namespace
} // namespace msxml
