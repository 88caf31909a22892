/*
 * Keeps the arguments after the program name, converted from UTF-8, skipping null entries; an
 * index out of range reads as empty.
 */
#include "divir/paramline.h"

CParamLineArgs::CParamLineArgs(int argc, const char* const* argv)
{
    for (int i = 1; argv && i < argc; ++i)
        if (argv[i])
            m_args.push_back(SWCharString::fromUtf8(argv[i]));
}

SWCharString CParamLineArgs::get(int index) const
{
    if (index < 0 || index >= getCount())
        return SWCharString();
    return m_args[static_cast<size_t>(index)];
}
