// IOR texts: any text is refused with a system exception or read; what is read is written back and
// reads again to the same text.
#include "orb/corba.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
CORBA_ORB_ptr theOrb()
{
    static CORBA_ORB_ptr orb = [] {
        int argc = 0;
        return CORBA_ORB_init(argc, nullptr);
    }();
    return orb;
}

std::string written(CORBA_Object_ptr object)
{
    char* text = theOrb()->object_to_string(object);
    std::string result(text);
    CORBA_string_free(text);
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CORBA_Object_var object;
    try
    {
        object = theOrb()->string_to_object(text.c_str());
    }
    catch (const CORBA_SystemException&)
    {
        return 0;
    }
    const std::string once = written(object);
    CORBA_Object_var again = theOrb()->string_to_object(once.c_str());
    if (written(again) != once)
        std::abort();
    return 0;
}
