// Hive files: where they live, when they are read again, and how a change replaces one whole.
#include "registry_hive.h"

#include "win/errors.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::registry
{
namespace
{
std::atomic<RegistryFaultObserver> g_faultObserver{nullptr};

Hive g_localMachine{HiveId::LocalMachine, u"HKEY_LOCAL_MACHINE"};
Hive g_currentUser{HiveId::CurrentUser, u"HKEY_CURRENT_USER"};

const std::vector<std::u16string> kClassesPrefix = {u"Software", u"Classes"};

std::string configDirectory()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/ktlov";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
    {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/";
    }
    return std::string(home) + "/.config/ktlov";
}

std::vector<RootName> rootNamesOf(const Hive& hive)
{
    if (hive.id == HiveId::LocalMachine)
        return {{u"HKEY_LOCAL_MACHINE", {}}, {u"HKEY_CLASSES_ROOT", kClassesPrefix}};
    return {{u"HKEY_CURRENT_USER", {}}};
}

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

bool readWholeFile(const std::string& path, std::string& bytes, struct stat& st, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = errno;
        return false;
    }
    bool ok = ::fstat(fd, &st) == 0;
    bytes.clear();
    if (ok && st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (ok)
    {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    error = ok ? 0 : errno;
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void makeDirectories(const std::string& dir)
{
    if (dir.empty())
        return;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0)
        return;
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0)
        makeDirectories(dir.substr(0, slash));
    ::mkdir(dir.c_str(), 0700);
}

void closeLock(Hive& hive)
{
    if (hive.lockFd >= 0)
        ::close(hive.lockFd);
    hive.lockFd = -1;
    hive.lockWritable = false;
}

// Whether the descriptor kept is still of the file at the lock's path: one that was removed or replaced
// meanwhile would hold another generation and another lock than every other process.
bool lockIsCurrent(const Hive& hive)
{
    struct stat atPath, open;
    return ::stat((hive.path + ".lock").c_str(), &atPath) == 0 && ::fstat(hive.lockFd, &open) == 0 &&
           atPath.st_ino == open.st_ino && atPath.st_dev == open.st_dev;
}

// The lock file, opened for reading its generation or (writable) for taking its lock.
bool openLock(Hive& hive, bool writable)
{
    if (hive.lockFd >= 0 && (hive.lockWritable || !writable) && lockIsCurrent(hive))
        return true;
    std::string lockPath = hive.path + ".lock";
    int fd = writable ? ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                      : ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    closeLock(hive);
    hive.lockFd = fd;
    hive.lockWritable = writable;
    return true;
}

uint64_t readGeneration(Hive& hive)
{
    if (!openLock(hive, false))
        return 0;
    unsigned char b[8] = {};
    if (::pread(hive.lockFd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b))
        return 0;
    uint64_t g = 0;
    for (int i = 7; i >= 0; --i)
        g = g << 8 | b[i];
    return g;
}

bool writeGeneration(Hive& hive, uint64_t g)
{
    unsigned char b[8];
    for (unsigned char& c : b)
    {
        c = static_cast<unsigned char>(g);
        g >>= 8;
    }
    return ::pwrite(hive.lockFd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b);
}

// Removes the temporary files that writers of this target left when they died mid-save
// ("<file>.tmp.<pid>.<n>" of a process that no longer runs).
void sweepTemporaries(const std::string& target)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp.";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent* e = ::readdir(d))
    {
        std::string_view name = e->d_name;
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        std::string_view rest = name.substr(prefix.size());
        size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string_view::npos)
            continue;
        pid_t pid = 0;
        bool digits = true;
        for (char c : rest.substr(0, dot))
        {
            digits = digits && c >= '0' && c <= '9' && pid < 100000000;
            pid = pid * 10 + (c - '0');
        }
        if (!digits || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Writes the hive's tree over its file: a temporary file in the same directory, flushed, then renamed
// over the old one, so that a reader sees either file whole.
LONG writeHive(Hive& hive)
{
    FileForm form = hive.stamp.exists ? hive.form : kNewFileForm;
    std::string& text = hive.writeBuffer;
    formatRegFile(*hive.root, hive.rootName, form, text);
    // A file that is a link is replaced where it points, and keeps its permissions.
    std::string target = hive.path;
    char resolved[PATH_MAX];
    struct stat old;
    bool existed = ::stat(hive.path.c_str(), &old) == 0;
    if (existed && ::realpath(hive.path.c_str(), resolved))
        target = resolved;
    sweepTemporaries(target);
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::random_device random;
    std::string temp = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(random());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return ERROR_CANTWRITE;
    if (existed)
        ::fchmod(fd, old.st_mode & 07777);
    struct stat st;
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    hive.stamp = stampOf(st);
    hive.form = form;
    if (text.capacity() > 2 * text.size() + 65536)
        text = std::string(); // a hive that shrank much does not keep its old size
    return ERROR_SUCCESS;
}
} // namespace

std::string faultText(const Hive& hive)
{
    return hive.fault == ERROR_SUCCESS ? std::string() : hive.path + ": " + hive.faultDetail.text();
}

void tellFault(const Hive& hive)
{
    if (RegistryFaultObserver observer = g_faultObserver.load())
        observer(faultText(hive));
}

void setFaultObserver(RegistryFaultObserver observer) { g_faultObserver.store(observer); }

Hive& hiveOf(HiveId id) { return id == HiveId::LocalMachine ? g_localMachine : g_currentUser; }

std::string hivePath(HiveId id)
{
    const char* variable = id == HiveId::LocalMachine ? "KTLOV_REGISTRY_HKLM" : "KTLOV_REGISTRY_HKCU";
    if (const char* set = std::getenv(variable); set && *set)
        return set;
    return configDirectory() + (id == HiveId::LocalMachine ? "/hklm.reg" : "/hkcu.reg");
}

void refresh(Hive& hive)
{
    std::string path = hivePath(hive.id);
    if (path != hive.path)
    {
        closeLock(hive);
        hive.path = path;
        hive.loaded = false;
    }
    // The generation first: a writer increments it after its rename, so a file read after a generation
    // is at least that new.
    uint64_t generation = readGeneration(hive);
    struct stat st;
    FileStamp now;
    if (::stat(path.c_str(), &st) == 0)
        now = stampOf(st);
    if (hive.loaded && generation == hive.generation && now == hive.stamp)
        return;
    hive.loaded = true;
    hive.generation = generation;
    hive.stamp = now;
    hive.fault = ERROR_SUCCESS;
    hive.faultDetail = {};
    std::string bytes;
    int error = 0;
    if (now.exists && !readWholeFile(path, bytes, st, error) && error != ENOENT)
    {
        hive.fault = ERROR_CANTREAD;
        hive.faultDetail = ParseFault{0, std::string("cannot be read: ") + std::strerror(error)};
        tellFault(hive);
        return;
    }
    if (bytes.empty() && error == ENOENT)
        hive.stamp = FileStamp{};
    else if (now.exists)
        hive.stamp = stampOf(st);
    Key fresh;
    FileForm form = kNewFileForm;
    ParseFault fault = parseRegFile(bytes, rootNamesOf(hive), fresh, form);
    if (!fault.empty())
    {
        hive.fault = ERROR_BADDB;
        hive.faultDetail = fault;
        tellFault(hive);
        return;
    }
    hive.form = form;
    hive.root->reconcile(fresh);
}

LONG changeHive(Hive& hive, const std::function<LONG()>& change)
{
    std::string path = hivePath(hive.id);
    if (path != hive.path)
        refresh(hive);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        makeDirectories(path.substr(0, slash));
    // Locked is the file at the lock's path, or the lock is taken again (it was replaced while we waited).
    int lockFd = -1;
    for (;;)
    {
        if (!openLock(hive, true))
            return ERROR_CANTWRITE;
        lockFd = hive.lockFd;
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
        if (lockIsCurrent(hive))
            break;
        ::flock(lockFd, LOCK_UN);
        closeLock(hive);
    }
    refresh(hive);
    LONG rc = hive.fault;
    if (rc == ERROR_SUCCESS)
        rc = change();
    if (rc == ERROR_SUCCESS)
    {
        rc = writeHive(hive);
        if (rc == ERROR_SUCCESS && !writeGeneration(hive, hive.generation + 1))
            rc = ERROR_CANTWRITE; // the file is written, but others may not read it again: so may we not
        if (rc == ERROR_SUCCESS)
            ++hive.generation;
        else
            hive.loaded = false; // the tree may hold a change that did not reach the file: read it again
    }
    ::flock(lockFd, LOCK_UN);
    return rc;
}
} // namespace win::registry
