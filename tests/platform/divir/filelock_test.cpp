#include "divir/filelock.h"
#include "divir/filesys.h"
#include "temp_dir.h"
#include "win/file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr DWORD kSharingViolation = 32;
constexpr DWORD kAccessDenied = 5;

// A child process, killed and reaped when the object goes, also when the test fails.
class Child
{
public:
    template <class F> explicit Child(F body)
    {
        m_pid = fork();
        if (m_pid == 0)
            _exit(body());
    }
    ~Child()
    {
        if (m_pid > 0 && !m_reaped)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int exitCode()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void killNow()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_reaped = true;
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};
} // namespace

TEST(SFileLock, RefusedToASecondHolderInThisProcessUntilReleased)
{
    TempDir dir;
    const SWCharString path = SWCharString::fromUtf8((dir.path() / "ktdb_javaserver_1.lck").string());
    SFileLock first(path, 1, 1, true);
    SFileLock second(path, 1, 0, true);
    ASSERT_EQ(first.lock(), 0u);
    EXPECT_EQ(first.lock(), 0u); // already held by this object
    EXPECT_EQ(second.lock(), kSharingViolation);
    EXPECT_FALSE(DeleteFileW(path.c_str())); // a held lock file cannot be removed by a clean-up
    EXPECT_TRUE(SFileSys::exists(path));
    first.unlock();
    EXPECT_FALSE(SFileSys::exists(path)); // removed on release
    EXPECT_EQ(second.lock(), 0u);
}

TEST(SFileLock, RefusedToAChildProcessAndReleasedWhenTheHolderEnds)
{
    TempDir dir;
    const SWCharString path = SWCharString::fromUtf8((dir.path() / "held.lck").string());
    {
        SFileLock held(path, 1, 0, false);
        ASSERT_EQ(held.lock(), 0u);
        Child contender([&] { return SFileLock(path, 1, 0, false).lock() == kSharingViolation ? 0 : 1; });
        EXPECT_EQ(contender.exitCode(), 0);
    }

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Child holder([&] {
        SFileLock lock(path, 1, 0, false);
        if (lock.lock() != 0)
            return 1;
        char c = 'x';
        if (write(ready[1], &c, 1) != 1)
            return 1;
        pause(); // held until killed
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    SFileLock mine(path, 1, 0, false);
    EXPECT_EQ(mine.lock(), kSharingViolation);
    holder.killNow();
    EXPECT_EQ(mine.lock(), 0u); // the lock ended with its holder, the stale file stays usable
}

TEST(SFileLock, RetriesCloseOnExecAndSymbolicLinks)
{
    TempDir dir;
    const SWCharString path = SWCharString::fromUtf8((dir.path() / "retry.lck").string());
    SFileLock held(path, 1, 0, false);
    ASSERT_EQ(held.lock(), 0u);
    SFileLock waiting(path, 2, 1, false);
    EXPECT_EQ(waiting.lock(), kSharingViolation); // two tries, a second apart, both refused

    // A program started while the lock is held does not inherit it: released here, it is free at once.
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    Child program([&] {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        return 127;
    });
    close(started[1]);
    char c = 0;
    EXPECT_EQ(read(started[0], &c, 1), 0); // the write end closed with the exec
    close(started[0]);
    held.unlock();
    EXPECT_EQ(waiting.lock(), 0u);

    const auto target = dir.write("victim.txt", "keep");
    std::filesystem::create_symlink(target, dir.path() / "link.lck");
    SFileLock linked(SWCharString::fromUtf8((dir.path() / "link.lck").string()), 1, 0, true);
    EXPECT_EQ(linked.lock(), kAccessDenied);
    EXPECT_TRUE(std::filesystem::exists(target));
}
