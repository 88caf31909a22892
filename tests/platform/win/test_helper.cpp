// A peer process for the platform tests: each command does one thing through the layer (or through the
// operating system, to see what a child was given) and prints what it found.
//   regdump hklm|hkcu            every key and value, one per line
//   regset hklm|hkcu KEY COUNT   creates KEY\k0 .. KEY\k<COUNT-1>, each with a DWORD value
//   regsz hklm|hkcu KEY NAME TEXT  creates KEY and sets its REG_SZ value NAME to TEXT
//   regdeltree hklm|hkcu KEY     deletes KEY with everything below it
//   fdsto FILE                   writes the numbers of its open descriptors to FILE
//   stdio                        writes what descriptors 0, 1 and 2 are to $KTLOV_HELPER_OUT
//   holdopen PATH ACCESS SHARE MS  CreateFileW(OPEN_EXISTING) and holds the handle MS milliseconds; the
//                                result ("ok" or "error N") goes to PATH.result first
//   args                         writes its arguments, one per line, to $KTLOV_HELPER_OUT
//   exit N                       ends with status N
//   sleep MS                     sleeps
#include "win/codepage.h"
#include "win/lasterror.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/registry.h"
#include "win/wide.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
void dumpKey(HKEY key, const std::string& path)
{
    for (DWORD i = 0;; ++i)
    {
        char16_t name[256];
        DWORD cch = 256;
        BYTE data[4096];
        DWORD cb = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &cch, nullptr, &type, data, &cb) != ERROR_SUCCESS)
            break;
        std::printf("%s|%s|%u|", path.c_str(), win::toUtf8(name).c_str(), type);
        for (DWORD b = 0; b < cb; ++b)
            std::printf("%02x", data[b]);
        std::printf("\n");
    }
    for (DWORD i = 0;; ++i)
    {
        char16_t name[256];
        DWORD cch = 256;
        if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::string sub = path + "\\" + win::toUtf8(name);
        std::printf("%s\n", sub.c_str());
        HKEY child;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS)
        {
            dumpKey(child, sub);
            RegCloseKey(child);
        }
    }
}

HKEY hiveNamed(const char* name) { return std::strcmp(name, "hkcu") == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string command = argv[1];
    if (command == "regdump" && argc == 3)
    {
        HKEY hive = hiveNamed(argv[2]);
        DWORD subkeys = 0;
        LONG rc = RegQueryInfoKeyW(hive, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
        {
            std::printf("error %d\n", rc);
            return 1;
        }
        dumpKey(hive, "");
        return 0;
    }
    if (command == "regset" && argc == 5)
    {
        HKEY hive = hiveNamed(argv[2]);
        std::u16string base = win::fromUtf8(argv[3]);
        int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i)
        {
            HKEY key;
            std::u16string name = base + u"\\k" + win::fromUtf8(std::to_string(i));
            if (RegCreateKeyExW(hive, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
                return 1;
            DWORD v = static_cast<DWORD>(i);
            if (RegSetValueExW(key, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) != ERROR_SUCCESS)
                return 1;
            RegCloseKey(key);
        }
        return 0;
    }
    if (command == "regsz" && argc == 6)
    {
        HKEY key;
        std::u16string path = win::fromUtf8(argv[3]), name = win::fromUtf8(argv[4]), text = win::fromUtf8(argv[5]);
        if (RegCreateKeyExW(hiveNamed(argv[2]), path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return 1;
        LONG rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : 1;
    }
    if (command == "regdeltree" && argc == 4)
        return RegDeleteTreeW(hiveNamed(argv[2]), win::fromUtf8(argv[3]).c_str()) == ERROR_SUCCESS ? 0 : 1;
    if (command == "stdio")
    {
        const char* out = std::getenv("KTLOV_HELPER_OUT");
        if (!out)
            return 1;
        std::ofstream f(out);
        for (int fd = 0; fd < 3; ++fd)
        {
            char link[64], target[256];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            ssize_t n = readlink(link, target, sizeof target - 1);
            target[n > 0 ? n : 0] = 0;
            f << target << "\n";
        }
        return 0;
    }
    if (command == "fdsto" && argc == 3)
    {
        std::fflush(stdout);
        FILE* f = std::fopen(argv[2], "we");
        if (!f)
            return 1;
        DIR* dir = opendir("/proc/self/fd");
        int own = dirfd(dir);
        while (dirent* e = readdir(dir))
        {
            if (e->d_name[0] == '.')
                continue;
            int fd = std::atoi(e->d_name);
            if (fd != own && fd != fileno(f))
                std::fprintf(f, "%d\n", fd);
        }
        closedir(dir);
        std::fclose(f);
        return 0;
    }
    if (command == "holdopen" && argc == 6)
    {
        std::u16string path = win::fromUtf8(argv[2]);
        DWORD access = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));
        DWORD share = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0));
        HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string result = h == INVALID_HANDLE_VALUE ? "error " + std::to_string(GetLastError()) : "ok";
        std::string report = std::string(argv[2]) + ".result";
        {
            std::ofstream f(report + ".tmp");
            f << result << "\n";
        }
        std::rename((report + ".tmp").c_str(), report.c_str()); // the test sees the report whole
        usleep(static_cast<useconds_t>(std::atoi(argv[5])) * 1000);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return 0;
    }
    if (command == "args")
    {
        const char* out = std::getenv("KTLOV_HELPER_OUT");
        if (!out)
            return 1;
        std::ofstream f(out);
        for (int i = 2; i < argc; ++i)
            f << argv[i] << "\n";
        return 0;
    }
    if (command == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (command == "sleep" && argc == 3)
    {
        usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    return 2;
}
