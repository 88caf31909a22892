// Registration scripts of any content, registered and then unregistered against the run's own
// registry (scripts/fuzz.sh points the hive files into the build): refused or run, never a crash.
#include "atl/comptr.h"
#include "atl/registrar.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every byte a character, so that any text of the script language can be reached.
    std::u16string script(data, data + size);
    CComPtr<IRegistrar> registrar;
    if (AtlCreateRegistrar(&registrar) != S_OK)
        return 0;
    registrar->AddReplacement(u"CLSID", u"{6F1C51A0-0000-4000-8000-0000000000C1}");
    registrar->AddReplacement(u"Module", u"/opt/test/libserver.so");
    registrar->AddReplacement(u"Tricky", u"it's { = } %");
    registrar->StringRegister(script.c_str());
    registrar->StringUnregister(script.c_str());
    return 0;
}
