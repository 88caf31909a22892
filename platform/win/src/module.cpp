// Modules on the dynamic loader. g_moduleLock guards g_references: the references this layer gave out
// (LoadLibrary, GetModuleHandleEx), so that FreeLibrary drops only a reference it gave and never passes
// an unknown pointer to dlclose.
#include "win/module.h"

#include "os_path.h"

#include "win/codepage.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/wide.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex g_moduleLock;
// A count of 0 marks a module that GetModuleHandleW found: isKnownModule accepts it, FreeLibrary
// refuses it.
std::map<void*, long> g_references; // guarded by g_moduleLock
std::atomic<UINT> g_errorMode{0};

std::string executablePath()
{
    std::vector<char> buf(PATH_MAX + 1);
    // readlink writes no terminator, so the string takes its length from n. A failure gives an
    // empty string.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool endsWithNoCase(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

bool isFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files a module name may stand for, in the order they are tried; a bare name ("" directory) goes to
// the loader's own search.
std::vector<std::string> candidatesFor(const std::string& given)
{
    std::string name = given;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    size_t slash = name.rfind('/');
    // A file directly under the root keeps "/" as its directory: "/a.dll" splits into "/" and
    // "a.dll".
    std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // "Foo.dll" becomes "Foo.so" and "foo" becomes "foo.so"; "foo.so.1" has a dot already and
    // stays as it is.
    if (endsWithNoCase(base, ".dll"))
        base = base.substr(0, base.size() - 4) + ".so";
    else if (base.find('.') == std::string::npos)
        base += ".so";
    std::vector<std::string> bases = {base};
    // "foo.so" is followed by "libfoo.so"; a base that begins with "lib" gets no second prefix.
    if (base.compare(0, 3, "lib") != 0)
        bases.push_back("lib" + base);
    std::vector<std::string> out;
    if (!dir.empty())
    {
        for (const std::string& b : bases)
        {
            std::string f = win::detail::findNoCase(dir, b);
            // Without a match on disk the literal path stands in, with no doubled slash when the
            // directory is the root.
            out.push_back(f.empty() ? (dir == "/" ? "/" : dir + "/") + b : f);
        }
        return out;
    }
    // A bare name is looked for beside the executable before the loader's search. Here only files
    // that were found enter the list.
    std::string exeDir = directoryOf(executablePath());
    for (const std::string& b : bases)
    {
        std::string f = win::detail::findNoCase(exeDir, b);
        if (!f.empty())
            out.push_back(f);
    }
    // These hold no slash, which is what makes dlopen search its library path instead of opening a
    // file directly.
    for (const std::string& b : bases)
        out.push_back(b);
    return out;
}

void addReference(void* handle)
{
    std::lock_guard<std::mutex> guard(g_moduleLock);
    ++g_references[handle];
}

void* mainProgram() { return ::dlopen(nullptr, RTLD_LAZY); }

// The loader's handle of the object that contains address, with a reference the caller owns.
void* handleFromAddress(const void* address)
{
    Dl_info info;
    struct link_map* map = nullptr;
    if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return nullptr;
    // The loader lists the main program under an empty name, so it is opened through the null name
    // instead.
    if (!map->l_name || !*map->l_name)
        return mainProgram();
    // RTLD_NOLOAD only takes another reference on the object that is loaded already; it never
    // brings in a new one.
    return ::dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD);
}

// The file name of a loaded object, absolute.
std::string fileNameOf(HMODULE module)
{
    if (!module)
        return executablePath();
    struct link_map* map = nullptr;
    // An empty result tells the callers that the loader could not name the module.
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    if (!map->l_name || !*map->l_name)
        return executablePath();
    char resolved[PATH_MAX];
    // A relative name is resolved against the current directory; if that fails, the loader's own
    // name is returned.
    if (map->l_name[0] != '/' && ::realpath(map->l_name, resolved))
        return resolved;
    return map->l_name;
}

bool isKnownModule(HMODULE module)
{
    // The main program counts as known without an entry in g_references. dlopen gives the same
    // handle for the same object, so comparing pointers is enough.
    if (module == reinterpret_cast<HMODULE>(mainProgram()))
        return true;
    std::lock_guard<std::mutex> guard(g_moduleLock);
    return g_references.count(module) != 0;
}

void* loadModule(const std::string& name, int flags)
{
    // The first candidate that dlopen accepts wins. With RTLD_NOLOAD in flags this only finds
    // modules that are loaded already.
    for (const std::string& candidate : candidatesFor(name))
        if (void* h = ::dlopen(candidate.c_str(), flags))
            return h;
    return nullptr;
}
} // namespace

namespace win
{
HMODULE moduleFromAddress(const void* address)
{
    void* h = handleFromAddress(address);
    if (h)
    {
        addReference(h);
        ::dlclose(h); // the loaded object stays: it holds this very address
    }
    return reinterpret_cast<HMODULE>(h);
}
} // namespace win

extern "C" HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE, DWORD dwFlags)
{
    if (!lpLibFileName || !*lpLibFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = win::toUtf8(lpLibFileName);
    // A library is read only when loaded, so LOAD_LIBRARY_AS_DATAFILE loads it too: one that is loaded
    // already (the usual case, a module reading its own resources) only gets another reference.
    void* h = (dwFlags & LOAD_LIBRARY_AS_DATAFILE) ? loadModule(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) : nullptr;
    if (!h)
        h = loadModule(name, RTLD_NOW | RTLD_LOCAL);
    if (!h)
    {
        // A candidate that is a file on disk but would not load gives ERROR_BAD_EXE_FORMAT;
        // otherwise the module counts as not found. Bare names were left to the loader's search,
        // so there is no path to check for them.
        bool exists = false;
        for (const std::string& c : candidatesFor(name))
            exists = exists || (c.find('/') != std::string::npos && isFile(c));
        SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The reference from dlopen now belongs to the caller, who gives it back with one FreeLibrary
    // for each successful load.
    addReference(h);
    return reinterpret_cast<HMODULE>(h);
}

extern "C" HMODULE LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

extern "C" HMODULE LoadLibraryA(LPCSTR lpLibFileName)
{
    if (!lpLibFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(win::fromUtf8(lpLibFileName).c_str(), nullptr, 0);
}

extern "C" BOOL FreeLibrary(HMODULE hLibModule)
{
    {
        // The lock ends before dlclose, which may run the library's destructors. If one of them
        // called back into this layer, it would wait forever on a mutex its own thread holds.
        std::lock_guard<std::mutex> guard(g_moduleLock);
        auto it = g_references.find(hLibModule);
        if (it == g_references.end() || it->second <= 0)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // After the last reference the module is unknown again, so GetProcAddress refuses its
        // handle until it is handed out anew.
        if (--it->second == 0)
            g_references.erase(it);
    }
    ::dlclose(hLibModule);
    return TRUE;
}

extern "C" FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    // Windows passes an ordinal as a pointer value below 0x10000: ordinal 5 arrives as address 5
    // and must not be read as a string.
    if (!lpProcName || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000)
    {
        SetLastError(ERROR_PROC_NOT_FOUND); // no exports by ordinal here
        return nullptr;
    }
    void* module = hModule ? static_cast<void*>(hModule) : mainProgram();
    // dlsym would take an unknown pointer for a loader handle and read through it, so such a
    // pointer is turned away first.
    if (!isKnownModule(reinterpret_cast<HMODULE>(module)))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(module, lpProcName);
    if (!symbol)
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

namespace
{
// Returns the length without the terminator when the name fits, else nSize. A name of 10
// characters needs nSize 11; with nSize 10, 9 characters and a terminator are written and 10 is
// returned.
template <class Char> DWORD copyFileName(const std::basic_string<Char>& name, Char* buffer, DWORD nSize)
{
    if (!buffer || nSize == 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() >= nSize)
    {
        std::memcpy(buffer, name.data(), (nSize - 1) * sizeof(Char));
        buffer[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(buffer, name.data(), name.size() * sizeof(Char));
    buffer[name.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(name.size());
}
} // namespace

extern "C" DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    // Null stands for the main program and needs no entry.
    if (hModule && !isKnownModule(hModule))
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string name = fileNameOf(hModule);
    if (name.empty())
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return copyFileName(win::fromUtf8(name), lpFilename, nSize);
}

extern "C" DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    if (hModule && !isKnownModule(hModule))
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string name = fileNameOf(hModule);
    if (name.empty())
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // A cut name ends at a whole UTF-8 character.
    if (lpFilename && nSize > 0 && name.size() >= nSize)
    {
        // UTF-8 continuation bytes have the form 10xxxxxx. Take a two-byte character at offsets 4
        // and 5 and nSize 6: cut starts at 5, on the second byte, and steps back to 4, so the
        // whole character is left out.
        size_t cut = nSize - 1;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        std::memcpy(lpFilename, name.data(), cut);
        lpFilename[cut] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        // The result is nSize even when fewer bytes were written, since that value is the sign of
        // a cut name.
        return nSize;
    }
    return copyFileName(name, lpFilename, nSize);
}

extern "C" HMODULE GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (!lpModuleName)
        return reinterpret_cast<HMODULE>(mainProgram());
    // A hit raises the loader's count even with RTLD_NOLOAD, hence the dlclose further down.
    void* h = loadModule(win::toUtf8(lpModuleName), RTLD_LAZY | RTLD_NOLOAD);
    if (!h)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    {
        // Known to this layer from now on, with no reference of ours; the loader's count stays as it was.
        std::lock_guard<std::mutex> guard(g_moduleLock);
        // try_emplace leaves an existing count alone, so references given out earlier stay
        // releasable.
        g_references.try_emplace(h, 0);
    }
    ::dlclose(h);
    return reinterpret_cast<HMODULE>(h);
}

extern "C" BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    if (!phModule)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    void* h = nullptr;
    // With this flag lpModuleName is not a string but an address inside the wanted module.
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
        h = handleFromAddress(reinterpret_cast<const void*>(lpModuleName));
    else if (!lpModuleName)
        h = mainProgram();
    else
        h = loadModule(win::toUtf8(lpModuleName), RTLD_LAZY | RTLD_NOLOAD);
    if (!h)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // RTLD_NODELETE keeps the object mapped even when its count falls to 0, so later FreeLibrary
    // calls cannot unload it.
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN)
        ::dlopen(fileNameOf(reinterpret_cast<HMODULE>(h)).c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    {
        std::lock_guard<std::mutex> guard(g_moduleLock);
        // The lookup creates a missing entry with 0, so the module becomes known even when the
        // caller asked for no reference. In that case the reference taken above is closed again
        // below.
        long& count = g_references[h];
        if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
            ++count;
    }
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)
        ::dlclose(h);
    *phModule = reinterpret_cast<HMODULE>(h);
    return TRUE;
}

// The dynamic loader does not call into libraries when threads start or end, so there is nothing
// to turn off.
extern "C" BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

// One atomic step stores the new mode and returns the previous one.
extern "C" UINT SetErrorMode(UINT uMode) { return g_errorMode.exchange(uMode); }

extern "C" UINT GetErrorMode() { return g_errorMode.load(); }
