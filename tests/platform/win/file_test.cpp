/*
 * Exercises the Windows file calls on real files in temporary directories: sharing, deleting,
 * creating, moving, searching and the temporary path. Paths start as UTF-8 strings and are widened
 * just before a call; results are checked through returned values, the last error and the files'
 * contents read back separately. Sharing is tested twice, between handles of this process and
 * against a helper process that holds the file open and reports its outcome in a file beside it.
 * The last error is shared state, so it has to be read before another Windows call can change it.
 */
#include "test_support.h"

#include "win/codepage.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/wide.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>

using testsupport::TempDir;

namespace
{
// Passed as the requested access in the sharing table, where it conflicts with a first handle that
// does not share deleting.
constexpr DWORD kDelete = 0x00010000;

std::u16string wide(const std::string& s) { return win::fromUtf8(s); }

// Opens with no security attributes and no template file. The caller must close the handle, and a
// failure comes back as INVALID_HANDLE_VALUE with the last error left for the test to check.
HANDLE open(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING, DWORD flags = 0)
{
    return CreateFileW(wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// A helper process that holds a file open; it is ended when the test ends, also when it fails.
class Holder
{
public:
    // Returns once the helper's report exists, or after about 5 seconds (500 waits of 10 ms), so
    // tests check result() to learn whether the file is really held. An earlier report is removed
    // first, since two holders on the same path share one report name and the old file would end
    // the wait at once.
    Holder(const std::string& path, DWORD access, DWORD share) : m_report(path + ".result")
    {
        ::unlink(m_report.c_str());
        m_pid = testsupport::startHelper({"holdopen", path, std::to_string(access), std::to_string(share), "20000"});
        for (int i = 0; i < 500 && ::access(m_report.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Holder() { stop(); }
    std::string result() const { return testsupport::readFile(m_report); }
    // Waits for the killed process as well, so that it has ended by the time this returns and a
    // following open can rely on its locks being gone. Resetting the pid makes a second call, such
    // as the one from the destructor, do nothing.
    void stop()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            testsupport::waitHelper(m_pid);
            m_pid = -1;
        }
    }

private:
    std::string m_report;
    // A value of 0 or less means there is no process to stop; this matters because kill() treats
    // such pids as process groups.
    pid_t m_pid = -1;
};
} // namespace

TEST(Files, ShareModesBetweenHandlesOfOneProcess)
{
    TempDir dir;
    std::string path = dir.file("shared.dat");
    testsupport::writeFile(path, "data");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                SD = FILE_SHARE_DELETE;
    // Two opens agree only if each one's access is covered by what the other shares. For {R, SR,
    // W, SR | SW} the second shares reading, which suits the first, but it asks for writing, which
    // the first does not share, so it is refused.
    struct Case
    {
        DWORD access1, share1, access2, share2;
        bool secondOpens;
    };
    const Case cases[] = {
        {R, SR, R, SR, true},
        {R, SR, W, SR | SW, false},          // the first does not share writing
        {W, 0, R, SR | SW, false},           // nor anything
        {R, SR | SW, R, SR, true},           // the second refuses writing, and the first does not write
        {R | W, SR | SW, R, SR, false},      // the second refuses writing, and the first writes
        {R, SR | SW | SD, kDelete, SR | SW | SD, true},
        {R, SR, kDelete, SR | SW | SD, false}, // the first does not share deleting
        {0, 0, R | W, 0, true},              // a handle without access neither conflicts nor is conflicted with
        {R, SR, R | W, SR | SW, false},
    };
    for (const Case& c : cases)
    {
        HANDLE first = open(path, c.access1, c.share1);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = open(path, c.access2, c.share2);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.access1 << "/" << c.share1 << " then "
                                                                 << c.access2 << "/" << c.share2;
        // A refusal has to come from the sharing rule, so the error is checked too; another
        // failure, such as a missing file, would otherwise pass as a conflict.
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        else
            CloseHandle(second);
        // The first handle must be closed before the next case, or its share mode would affect
        // that case as well.
        CloseHandle(first);
    }
    // Closing a handle ends what it refused.
    HANDLE exclusive = open(path, R | W, 0);
    // With a share mode of 0 even a reader that shares reading and writing is refused while this
    // handle is open.
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(path, R, SR | SW), INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
    HANDLE again = open(path, R, SR | SW);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST(Files, ShareModesBetweenProcesses)
{
    TempDir dir;
    std::string path = dir.file("peer.dat");
    testsupport::writeFile(path, "data");
    {
        // The other process reads and shares only reading, so here writing and deleting must fail
        // while another reader gets in.
        Holder reader(path, GENERIC_READ, FILE_SHARE_READ);
        ASSERT_EQ(reader.result(), "ok\n");
        EXPECT_EQ(open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFileW(wide(path).c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        HANDLE alsoReading = open(path, GENERIC_READ, FILE_SHARE_READ);
        EXPECT_NE(alsoReading, INVALID_HANDLE_VALUE);
        CloseHandle(alsoReading);
        reader.stop(); // its locks end with it
        // This open shares nothing, so it also shows that no trace of the reader or of the handle
        // closed above is left.
        HANDLE writer = open(path, GENERIC_WRITE, 0);
        EXPECT_NE(writer, INVALID_HANDLE_VALUE);
        CloseHandle(writer);
    }
    // Now the roles are turned round: this process holds the file with no sharing and the helper
    // is the one refused. Its report carries the number of ERROR_SHARING_VIOLATION, 32.
    HANDLE mine = open(path, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    Holder peer(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(peer.result(), "error 32\n");
    CloseHandle(mine);
}

TEST(Files, DeleteIsRefusedWhileHeldWithoutDeleteSharing)
{
    TempDir dir;
    std::string path = dir.file("held.txt");
    testsupport::writeFile(path, "x");
    HANDLE h = open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(wide(path).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Moving takes the old name away, so it needs delete sharing just as deleting does.
    EXPECT_FALSE(MoveFileExW(wide(path).c_str(), wide(dir.file("moved.txt")).c_str(), 0));
    CloseHandle(h);
    h = open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    // The handle is still open here; because it shares deleting, the name can be removed under it.
    EXPECT_TRUE(DeleteFileW(wide(path).c_str()));
    CloseHandle(h);
    EXPECT_FALSE(DeleteFileW(wide(path).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A missing directory on the way gives a different error from a missing file in an existing
    // directory.
    EXPECT_FALSE(DeleteFileW(wide(dir.file("no-dir/x")).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Files, CreateDispositionsAndData)
{
    TempDir dir;
    std::string path = dir.path() + "\\sub\\data.bin"; // '\' separates as '/' does
    ASSERT_TRUE(CreateDirectoryW(wide(dir.file("sub")).c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(wide(dir.file("sub")).c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(open(path, GENERIC_READ, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The OPEN_EXISTING attempt above created nothing, so CREATE_NEW finds the name free.
    HANDLE h = open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    // Offset 6 is just past "hello ", so the read asks for 16 bytes but gets the 5 of "world".
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u); // at the end: success with nothing read
    // The position is 11 after the reads, so moving by -20 would lead to -9, before the start of
    // the file.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(GetFileSize(h, nullptr), 11u);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    // Closing twice must be reported as an invalid handle, not accepted silently.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    EXPECT_EQ(open(path, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // OPEN_ALWAYS succeeds on an existing file and still sets ERROR_ALREADY_EXISTS, which is how a
    // caller learns that nothing was created. This handle stays open through the next checks: it
    // may not write, and as it shares only reading it makes the CREATE_ALWAYS below fail.
    h = open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A refused CREATE_ALWAYS leaves the file as it was.
    EXPECT_EQ(open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(testsupport::readFile(dir.file("sub/data.bin")), "hello world");
    CloseHandle(h);
    // With the reader closed the same call succeeds and empties the file, although nothing is
    // written through the handle.
    h = open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    CloseHandle(h);
    EXPECT_EQ(testsupport::readFile(dir.file("sub/data.bin")), "");

    std::string temp = dir.file("temp.bin");
    h = open(temp, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The name stays visible while the handle is open; only the close removes it.
    EXPECT_NE(GetFileAttributesW(wide(temp).c_str()), INVALID_FILE_ATTRIBUTES);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(wide(temp).c_str()), INVALID_FILE_ATTRIBUTES);

    // The directory still holds data.bin, and only an empty one can be removed.
    EXPECT_FALSE(RemoveDirectoryW(wide(dir.file("sub")).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
}

TEST(Files, AttributesMoveAndShortNames)
{
    TempDir dir;
    std::string file = dir.file("a.txt");
    testsupport::writeFile(file, "a");
    EXPECT_EQ(GetFileAttributesW(wide(dir.path()).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(wide(file).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    ::chmod(file.c_str(), 0444);
    // Read-only is derived from the permission bits, and it replaces FILE_ATTRIBUTE_NORMAL instead
    // of being added to it. The mode is put back afterwards so that the file is writable again.
    EXPECT_EQ(GetFileAttributesW(wide(file).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(GetFileAttributesW(wide(dir.file("none")).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    std::string other = dir.file("b.txt");
    testsupport::writeFile(other, "b");
    // Without the replace flag an existing target stops the move and both files stay; the next
    // call then finds its source still there.
    EXPECT_FALSE(MoveFileExW(wide(file).c_str(), wide(other).c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExW(wide(file).c_str(), wide(other).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(testsupport::readFile(other), "a");

    std::u16string path = wide(dir.path() + "\\b.txt");
    char16_t buf[512];
    DWORD n = GetShortPathNameW(path.c_str(), buf, 512);
    // The short form equals the path that was given. On success the count leaves out the
    // terminator; with a buffer of 3 units it is the size needed, one more.
    EXPECT_EQ(n, path.size());
    EXPECT_EQ(std::u16string(buf), path);
    EXPECT_EQ(GetShortPathNameW(path.c_str(), buf, 3), path.size() + 1);
    EXPECT_EQ(GetShortPathNameW(wide(dir.file("gone")).c_str(), buf, 512), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Files, FindMatchesPatternsWithoutCase)
{
    TempDir dir;
    for (const char* name : {"x.ior", "Y.IOR", "z.txt", "ab.ior.bak", "long.ior"})
        testsupport::writeFile(dir.file(name), "");
    // Collects the names in a set because the order in which a search delivers them is not part of
    // the check. When nothing is found it returns at once with the last error untouched, so that
    // the caller can check why.
    auto find = [&](const std::string& pattern) {
        std::set<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(wide(pattern).c_str(), &data);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        // The first match is already in data when the search opens, so it is stored before the
        // next one is asked for.
        do
            names.insert(win::toUtf8(data.cFileName));
        while (FindNextFileW(h, &data));
        // This error marks a normal end; any other would mean that the search broke off early.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    // A pattern has to cover the whole name, so "ab.ior.bak" does not match although it contains
    // ".ior".
    EXPECT_EQ(find(dir.path() + "\\*.IOR"), (std::set<std::string>{"x.ior", "Y.IOR", "long.ior"}));
    // The question mark stands for one character, which leaves out "long.ior".
    EXPECT_EQ(find(dir.path() + "/?.ior"), (std::set<std::string>{"x.ior", "Y.IOR"}));
    EXPECT_EQ(find(dir.path() + "/Z.TXT"), (std::set<std::string>{"z.txt"}));
    EXPECT_EQ(find(dir.path() + "/*.*").size(), 7u); // with "." and ".."
    EXPECT_TRUE(find(dir.path() + "/*.doc").empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(find(dir.path() + "/missing/*").empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // A directory found by a search on its own path.
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(wide(dir.path()).c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    FindClose(h);
}

TEST(Files, TempPathIsPrivateAndEndsWithASeparator)
{
    TempDir dir;
    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv; later the pointer
    // is only compared with null, to tell an unset variable from an empty one.
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    char16_t buf[512];
    DWORD n = GetTempPathW(512, buf);
    // The directory is named after the user id, so users who share one TMPDIR get different
    // directories.
    std::string expected = dir.path() + "/ktlov-" + std::to_string(getuid()) + "/";
    EXPECT_EQ(win::toUtf8(buf), expected);
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(GetTempPathW(3, buf), expected.size() + 1);
    struct stat st;
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    // The call has created the directory, and only its owner has any rights in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A name taken by a link or by a directory open to others is not used.
    TempDir other;
    setenv("TMPDIR", other.path().c_str(), 1);
    std::string squatted = other.path() + "/ktlov-" + std::to_string(getuid());
    // The link leads to an existing directory, so the refusal is about the link and not about a
    // missing target.
    ASSERT_EQ(::symlink(dir.path().c_str(), squatted.c_str()), 0);
    EXPECT_EQ(GetTempPathW(512, buf), 0u);
    ::unlink(squatted.c_str());
    ::mkdir(squatted.c_str(), 0777);
    ::chmod(squatted.c_str(), 0777);
    // The mode was set again with chmod because the umask can take bits away from the one given to
    // mkdir.
    EXPECT_EQ(GetTempPathW(512, buf), 0u);
    // The environment belongs to the whole process, so later tests would otherwise see a TMPDIR
    // that is deleted with this test.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
