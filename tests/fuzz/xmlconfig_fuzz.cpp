// The configuration-file reader on any bytes: a load that fails or succeeds, and the configuration's
// lookups on whatever it loaded, never crash.
#include "javadbdll/common/src/xmlconfigreader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/ktlov-xmlconfig-fuzz-" + std::to_string(getpid()) + ".xml";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    XmlConfigReader reader(SWCharString::fromUtf8(path));
    if (reader.Load())
    {
        xercesc::DOMNode* root = reader.FindElement(nullptr, u"Javaserver-configuration");
        xercesc::DOMNode* section = reader.FindElement(root, u"DataDriverCommon");
        reader.GetElementText(reader.FindElement(section, u"JavaDir64"));
        for (xercesc::DOMNode* n = reader.GetFirstChildElement(root); n; n = reader.GetNextSiblingElement(n))
            reader.GetElementName(n);
    }
    return 0;
}
