// The repository content reader on any bytes: a parse that succeeds or refuses with ContentError, and
// on success every level, description field and instance it names can be looked up.
#include "repository/content.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const repository_content::Content content =
            repository_content::Content::parse(std::string(reinterpret_cast<const char*>(data), size), "/fuzz");
        for (const auto& [cuid, lov] : content.lovs())
        {
            for (const repository_content::Level& level : lov.levels)
            {
                if (!content.findField(level.field))
                    std::abort();
                for (const std::string& described : level.descriptionFields)
                    if (!content.findField(described))
                        std::abort();
            }
            for (const std::string& instance : lov.instances)
                if (!content.findInstance(instance))
                    std::abort();
            content.newestInstance(cuid);
        }
        content.issues(std::string(reinterpret_cast<const char*>(data), size));
    }
    catch (const repository_content::ContentError&)
    {
    }
    return 0;
}
