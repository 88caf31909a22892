// CParamLineArgs: an argument list in the form a program receives it (the program name not included),
// kept as UTF-16 texts and handed out in either form.
#pragma once

#include "divir/wcharstring.h"

#include <string>
#include <vector>

class CParamLineArgs
{
public:
    CParamLineArgs() = default;
    // argv[0], the program, is left out.
    CParamLineArgs(int argc, const char* const* argv);

    void add(const SWCharString& argument) { m_args.push_back(argument); }
    int getCount() const { return static_cast<int>(m_args.size()); }
    bool isEmpty() const { return m_args.empty(); }
    // Empty for an index outside the list.
    SWCharString get(int index) const;

private:
    std::vector<SWCharString> m_args;
};
