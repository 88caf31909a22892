// Hive files (.reg text in any of the editor's forms) of any content: a file that parses is written in
// its own form, and what was written parses again, in the same form, and is written the same.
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
    win::registry::FileForm form;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!win::registry::parseRegFile(bytes, localMachineRoots(), root, form).empty())
        return 0;
    std::string once;
    win::registry::formatRegFile(root, u"HKEY_LOCAL_MACHINE", form, once);
    win::registry::Key again;
    win::registry::FileForm againForm;
    if (!win::registry::parseRegFile(once, localMachineRoots(), again, againForm).empty())
        std::abort();
    std::string twice;
    win::registry::formatRegFile(again, u"HKEY_LOCAL_MACHINE", againForm, twice);
    if (againForm.encoding != form.encoding || againForm.crlf != form.crlf || againForm.regedit4 != form.regedit4 ||
        twice != once)
        std::abort();
    return 0;
}
