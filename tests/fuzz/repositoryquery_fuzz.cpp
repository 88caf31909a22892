// The repository's query parser on any bytes: it parses a whole query or refuses with
// invalid_argument, and a query it accepts names a table and at least one property.
#include "query.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const repository::Query query = repository::parseQuery(std::string(reinterpret_cast<const char*>(data), size));
        if (query.table.empty() || query.properties.empty())
            std::abort();
        for (const repository::Condition& condition : query.conditions)
            if (condition.property.empty() || condition.values.empty())
                std::abort();
    }
    catch (const std::invalid_argument&)
    {
    }
    return 0;
}
