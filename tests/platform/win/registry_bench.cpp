// The registry's cost against the plain file operations it is built on, side by side and interleaved.
// Not run by ctest; from a release build:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target bench_platform_win_registry
//   build/release/bin/bench_platform_win_registry [rounds]
// For hives of 1,000, 10,000 and 20,000 keys (each with a string and a DWORD value, in the editor's form):
//   first read   open + query of the last key's value in a new process, against reading the file's bytes
//   write        one RegSetValueExW on a hive loaded before, against writing the same bytes to a new file,
//                flushing it and renaming it over the old one (the same durable replace the registry does)
//   values       the first read of the last value of one key that holds 1,000, 10,000 and 20,000 values
// Medians of the rounds, each round running the two in alternating order; the ratio is ours / plain.
#include "win/codepage.h"
#include "win/errors.h"
#include "win/registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void appendUtf16(std::string& out, const std::string& ascii)
{
    for (char c : ascii)
    {
        out.push_back(c);
        out.push_back('\0');
    }
}

// One key holding that many values.
std::string wideKeyBytes(int values)
{
    std::string out = "\xFF\xFE";
    appendUtf16(out, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wide]\r\n");
    for (int i = 0; i < values; ++i)
        appendUtf16(out, "\"Value" + std::to_string(i) + "\"=\"value " + std::to_string(i) + "\"\r\n");
    return out;
}

std::string hiveBytes(int keys)
{
    std::string out = "\xFF\xFE";
    appendUtf16(out, "Windows Registry Editor Version 5.00\r\n\r\n");
    for (int i = 0; i < keys; ++i)
    {
        char section[256];
        std::snprintf(section, sizeof section,
                      "[HKEY_LOCAL_MACHINE\\Software\\Bench\\Group%d\\Key%d]\r\n\"Name\"=\"value of key %d\"\r\n"
                      "\"Count\"=dword:%08x\r\n\r\n",
                      i / 100, i, i, i);
        appendUtf16(out, section);
    }
    return out;
}

bool writeFile(const std::string& path, const std::string& bytes, bool durable)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (durable)
        ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string readFile(const std::string& path)
{
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

// The plain replace: a new file beside the target, flushed, renamed over it, the directory flushed.
void plainReplace(const std::string& target, const std::string& bytes)
{
    std::string temp = target + ".plain";
    writeFile(temp, bytes, true);
    ::rename(temp.c_str(), target.c_str());
    int dir = ::open(std::filesystem::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

// A first read in a child process that has never touched the registry; the child sends its time back.
double firstReadInNewProcess(const std::u16string& lastKey, const std::u16string& valueName = u"Name")
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0)
    {
        Clock::time_point start = Clock::now();
        HKEY key = nullptr;
        char16_t buf[64];
        DWORD cb = sizeof buf;
        LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, lastKey.c_str(), 0, KEY_READ, &key);
        if (rc == ERROR_SUCCESS)
            rc = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
        double us = rc == ERROR_SUCCESS ? microsSince(start) : -1;
        (void)!::write(fds[1], &us, sizeof us);
        ::_exit(0);
    }
    ::close(fds[1]);
    double us = -1;
    (void)!::read(fds[0], &us, sizeof us);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return us;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    std::string dir = std::filesystem::temp_directory_path() / ("ktlov-regbench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::printf("%-7s %-10s %12s %12s %7s\n", "keys", "case", "ours (us)", "plain (us)", "ratio");
    for (int keys : {1000, 10000, 20000})
    {
        std::string hive = dir + "/hklm-" + std::to_string(keys) + ".reg";
        std::string bytes = hiveBytes(keys);
        writeFile(hive, bytes, false);
        ::setenv("KTLOV_REGISTRY_HKLM", hive.c_str(), 1);
        std::u16string lastKey = win::fromUtf8("Software\\Bench\\Group" + std::to_string((keys - 1) / 100) +
                                               "\\Key" + std::to_string(keys - 1));
        std::vector<double> ours, plain;
        for (int r = 0; r < rounds; ++r)
        {
            auto plainRead = [&] {
                Clock::time_point start = Clock::now();
                std::string read = readFile(hive);
                plain.push_back(read.size() == bytes.size() ? microsSince(start) : -1);
            };
            if (r % 2)
                plainRead();
            ours.push_back(firstReadInNewProcess(lastKey));
            if (!(r % 2))
                plainRead();
        }
        double o = median(ours), p = median(plain);
        std::printf("%-7d %-10s %12.0f %12.0f %7.2f\n", keys, "first read", o, p, o / p);

        // Writes on a hive loaded in a process of their own (so that this one never holds a tree that a
        // later first read would have to take down); each round changes one value to a text of the same size.
        std::fflush(stdout);
        pid_t writer = ::fork();
        if (writer == 0)
        {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, lastKey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
                _exit(1);
            std::string written = readFile(hive);
            std::string peerTarget = dir + "/plain-" + std::to_string(keys) + ".reg";
            writeFile(peerTarget, written, false);
            ours.clear();
            plain.clear();
            for (int r = 0; r < rounds; ++r)
            {
                auto ourWrite = [&] {
                    char16_t text[] = u"round 000";
                    text[6] = static_cast<char16_t>(u'0' + r / 100 % 10);
                    text[7] = static_cast<char16_t>(u'0' + r / 10 % 10);
                    text[8] = static_cast<char16_t>(u'0' + r % 10);
                    Clock::time_point start = Clock::now();
                    LONG rc = RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
                    ours.push_back(rc == ERROR_SUCCESS ? microsSince(start) : -1);
                };
                auto plainWrite = [&] {
                    Clock::time_point start = Clock::now();
                    plainReplace(peerTarget, written);
                    plain.push_back(microsSince(start));
                };
                if (r % 2)
                {
                    plainWrite();
                    ourWrite();
                }
                else
                {
                    ourWrite();
                    plainWrite();
                }
            }
            RegCloseKey(key);
            o = median(ours);
            p = median(plain);
            std::printf("%-7d %-10s %12.0f %12.0f %7.2f   (%zu bytes)\n", keys, "write", o, p, o / p, written.size());
            std::fflush(stdout);
            ::_exit(0);
        }
        ::waitpid(writer, nullptr, 0);
    }
    // A key with many values: the last value's first read.
    for (int values : {1000, 10000, 20000})
    {
        std::string hive = dir + "/wide-" + std::to_string(values) + ".reg";
        std::string bytes = wideKeyBytes(values);
        writeFile(hive, bytes, false);
        ::setenv("KTLOV_REGISTRY_HKLM", hive.c_str(), 1);
        std::u16string last = win::fromUtf8("Value" + std::to_string(values - 1));
        std::vector<double> ours, plain;
        for (int r = 0; r < rounds; ++r)
        {
            Clock::time_point start = Clock::now();
            std::string read = readFile(hive);
            plain.push_back(read.size() == bytes.size() ? microsSince(start) : -1);
            ours.push_back(firstReadInNewProcess(u"Software\\Wide", last));
        }
        double o = median(ours), p = median(plain);
        std::printf("%-7d %-10s %12.0f %12.0f %7.2f\n", values, "values", o, p, o / p);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
