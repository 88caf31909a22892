/*
 * Saves a byte string by filling a new file in the target's directory and renaming it over the
 * target, then clears away leftovers. The steps form a chain in which the first failure deletes
 * the new file and leaves the target as it was. The temporary name carries the process id and a
 * counter, and the sweep parses that same pattern to tell dead savers from live ones, so both
 * functions must agree on it.
 */
#include "filewrite.h"

#include <atomic>
#include <cerrno>
#include <limits>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace msxml
{
namespace
{
// Removes the temporary files beside `path` that savers left when they were killed mid-save: those
// named as writeFileAtomically names them whose process no longer runs. Best effort: a file that
// cannot be removed stays for a later save.
void sweepAbandonedTemporaries(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // For /data/a.xml this gives the directory /data and the prefix a.xml.tmp; /a.xml gives / and
    // a.xml gives the current directory.
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        const std::string_view rest = name.substr(prefix.size());
        const size_t dash = rest.find('-');
        // Eighteen digits always fit a long long, so stoll below cannot overflow.
        auto digits = [](std::string_view text)
        { return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos; };
        if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
            continue;
        const long long pid = std::stoll(std::string(rest.substr(0, dash)));
        // Zero would make kill address a process group, and this process may be saving in another
        // thread.
        if (pid <= 0 || pid == getpid() || pid > std::numeric_limits<pid_t>::max())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // still running, or not ours to judge
        ::unlinkat(::dirfd(listing), std::string(name).c_str(), 0);
    }
    ::closedir(listing);
}
} // namespace

HRESULT writeFileAtomically(const std::string& path, const std::string& bytes)
{
    static std::atomic<unsigned> s_counter{0};
    struct stat existing;
    const bool replacing = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt)
    {
        temporary = path + ".tmp" + std::to_string(static_cast<long>(getpid())) + "-" +
                    std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed));
        // O_EXCL refuses a name already taken; EEXIST then moves on to the next counter value.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return E_ACCESSDENIED;
    }
    if (fd < 0)
        return E_ACCESSDENIED;
    bool ok = !replacing || ::fchmod(fd, existing.st_mode & 07777) == 0;
    for (size_t done = 0; ok && done < bytes.size();)
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure, which also keeps the loop from spinning.
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    if (!ok)
    {
        ::unlink(temporary.c_str());
        return STG_E_WRITEFAULT;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return E_ACCESSDENIED;
    }
    sweepAbandonedTemporaries(path);
    return S_OK;
}
} // namespace msxml
