// Finding files by Windows names, shared by the module loader and process creation.
// Keeps no state: each call reads the directory afresh.
#pragma once

#include <string>

namespace win::detail
{
// dir + "/" + the entry of dir whose name equals name (exactly, else without case, since Windows names
// are case-blind) and that is a regular file; empty when there is none.
std::string findNoCase(const std::string& dir, const std::string& name);
} // namespace win::detail
