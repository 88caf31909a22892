// The host's context of chosen values: the ILOVContext and ILOVNode objects that GetValues reads.
// Each node is a level's name and the value chosen on it, top level first.
#pragma once

#include "module/lovinterfaces.h"

#include "atl/comptr.h"

#include <string>
#include <utility>
#include <vector>

namespace lovhost
{
using Choice = std::pair<std::u16string, std::u16string>; // level name, chosen value

CComPtr<ILOVContext> makeContext(const std::vector<Choice>& choices);
} // namespace lovhost
