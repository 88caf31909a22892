// The sample lists of values over the databases in samples/: each a query definition (its tables and
// their connections, without logons) and the tree of its levels.
#pragma once

#include "reportengine/lovfield.h"
#include "reportengine/querydefinition.h"

#include "atl/comptr.h"

#include <string>
#include <vector>

namespace lovhost
{
struct SampleLov
{
    std::u16string name;
    std::u16string description;
    CComPtr<IVELQueryDefinition> definition;
    CComPtr<ILOVField> schema;
    // Per level, top first: the level's name and the names of its description fields.
    std::vector<std::vector<std::u16string>> levels;
};

// The names the host knows, for --help.
const char* sampleNames();

// The level names of an LOV tree (the Child chain, each with its Sibling chain), as SampleLov::levels.
std::vector<std::vector<std::u16string>> levelsOf(ILOVField* root);

// The sample of that name, reading its databases from the folder. Throws std::runtime_error for an
// unknown name or a failed engine call.
SampleLov makeSample(const std::string& name, const std::string& folder);
} // namespace lovhost
