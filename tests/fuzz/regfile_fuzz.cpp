// Hive files (.reg text, UTF-8 or UTF-16LE with its byte-order mark) of any content: a file that
// parses is written, and what was written parses again and is written the same.
#include "registry_tree.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
const std::vector<win::registry::RootName>& localMachineRoots()
{
    static const std::vector<win::registry::RootName> roots = {
        {u"HKEY_LOCAL_MACHINE", {}}, {u"HKEY_CLASSES_ROOT", {u"Software", u"Classes"}}};
    return roots;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    win::registry::Key root;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!win::registry::parseRegFile(bytes, localMachineRoots(), root).empty())
        return 0;
    const std::string once = win::registry::formatRegFile(root, u"HKEY_LOCAL_MACHINE");
    win::registry::Key again;
    if (!win::registry::parseRegFile(once, localMachineRoots(), again).empty() ||
        win::registry::formatRegFile(again, u"HKEY_LOCAL_MACHINE") != once)
        std::abort();
    return 0;
}
