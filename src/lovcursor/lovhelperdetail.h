// What the LOV helpers' files share: their source name, their messages and error information, and
// the guard that stops a walk of a cyclic LOV field tree.
#pragma once

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "reportengine/lovfield.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace lovhelper
{
// Every trace line and run-time message of the helpers names this source.
inline constexpr char kSource[] = "lovhelper";

// Objects the helpers create are created for any server context.
inline constexpr DWORD kCreateContext = CLSCTX_ALL;

// A run-time message at level 1.
void runtimeError(int line, const std::u16string& text);

// Posts error information "lovhelper <message>" with the repository source's CLSID and hr.
void postError(HRESULT hr, const std::u16string& message);

// A text of a BSTR, empty for null.
inline std::u16string textOf(BSTR text)
{
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// Every node a walk reaches passes here; a node met before throws E_INVALIDARG with error
// information naming the walk, since a cyclic tree would never end it. Nodes are compared by their
// COM identity.
class CycleGuard
{
public:
    explicit CycleGuard(const char16_t* walk) : m_walk(walk) {}
    void visit(ILOVField* node);

private:
    static constexpr size_t kSmall = 16; // short chains are scanned; longer ones hashed
    const char16_t* m_walk;
    std::vector<CComPtr<IUnknown>> m_seen;
    std::unordered_set<IUnknown*> m_index;
};
} // namespace lovhelper
