// SFileSys: questions about paths and directory listings, on the Windows layer's file functions. A
// failure other than "not there" throws SFileSysException with the Windows error code.
#pragma once

#include "divir/wcharstring.h"
#include "win/types.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class SFileSysException : public std::runtime_error
{
public:
    SFileSysException(const std::string& what, DWORD code) : std::runtime_error(what), m_code(code) {}
    DWORD code() const { return m_code; }

private:
    DWORD m_code;
};

struct FileProp
{
    SWCharString name; // the entry's name, without its directory
    uint64_t size = 0;
};

template <class T> using SIArray = std::vector<T>;

struct SFileSys
{
    // False for a path that is not there; an empty path or another failure throws.
    static bool exists(const SWCharString& path);
    static bool isFile(const SWCharString& path);
    static bool isDir(const SWCharString& path);
    // Whether the file's owner may run it (there is no such bit on Windows; here it is the file system's).
    static bool HasOwnerExePermission(const SWCharString& path);
    // Whether a file may be trusted as this user's own: a regular file (no symbolic link in its place)
    // that this user owns and that neither its group nor others may write. False for a path that is not
    // there. (On Windows this is a question for the file's ACL.)
    static bool isPrivateFile(const SWCharString& path);
    // The files (not the directories) of dir whose names match pattern without regard to letter case,
    // '*' standing for any run of characters and '?' for one, sorted by name without case. No match gives
    // an empty list; a directory that is not there throws.
    static SIArray<FileProp> listing(const SWCharString& dir, const SWCharString& pattern);
    // The user's own temporary directory, without a trailing separator.
    static SWCharString getTempDirname();
};
