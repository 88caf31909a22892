/*
 * Exercises SFile and SFileSys against real files that a TempDir creates for each test. Content is
 * written as raw bytes and paths are converted from UTF-8, so the reading side must handle byte
 * order marks, line ends and name matching itself. Failures are expected as exceptions from SFile
 * and from listing, while isPrivateFile answers false for a missing or empty path.
 */
#include "divir/file.h"
#include "divir/filesys.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(SFile, ReadsLinesInEitherEncoding)
{
    TempDir dir;
    // The literal is split before "e" because a hex escape takes every hex digit that follows it,
    // so \x9F and e would merge.
    const auto utf8 = dir.write("a.ini", "\xEF\xBB\xBF[Section]\r\nkey=Gr\xC3\xBC\xC3\x9F" "e\n\nlast");
    SFile file(SWCharString::fromUtf8(utf8.string()), SFile::OpenMode::ReadOnly);
    // The length counts bytes on disk, byte order mark included: 3 + 11 + 11 + 2 + 4 = 31, with ü
    // and ß taking two bytes each.
    EXPECT_EQ(file.length(), 31);
    SWCharString line;
    std::vector<std::u16string> lines;
    while (file.readLine(line))
        lines.push_back(line.str());
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"[Section]", u"key=Grüße", u"", u"last"}));

    // The size is passed explicitly because the text holds zero bytes: a two-byte mark and six
    // UTF-16 little-endian units make 14. The bytes AC 20 are U+20AC, the euro sign.
    const std::string utf16("\xFF\xFE" "a\0=\0\xAC\x20\r\0\n\0b\0", 14);
    const auto wide = dir.write("w.ini", utf16);
    SFile w(SWCharString::fromUtf8(wide.string()), SFile::OpenMode::ReadOnly);
    ASSERT_TRUE(w.readLine(line));
    EXPECT_EQ(line, u"a=€");
    ASSERT_TRUE(w.readLine(line));
    EXPECT_EQ(line, u"b");
    EXPECT_FALSE(w.readLine(line));
}

TEST(SFile, FailuresThrowWithTheErrorCode)
{
    TempDir dir;
    const SWCharString missing = SWCharString::fromUtf8((dir.path() / "missing.ior").string());
    try
    {
        SFile file(missing, SFile::OpenMode::ReadOnly);
        FAIL() << "opened a missing file";
    }
    catch (const SFileException& e)
    {
        EXPECT_EQ(e.code(), static_cast<DWORD>(2)); // ERROR_FILE_NOT_FOUND
        EXPECT_EQ(e.path(), missing);
    }
    SFile closed;
    EXPECT_THROW(closed.length(), SFileException);

    SFile created(SWCharString::fromUtf8((dir.path() / "new.ior").string()), SFile::OpenMode::Create);
    created.write(SWCharString(u"IOR:0001"));
    EXPECT_EQ(created.length(), 8);
    const auto bytes = created.readAll();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "IOR:0001");
}

TEST(SFileSys, ListingMatchesWithoutRegardToCase)
{
    TempDir dir;
    dir.write("4711.IOR", "x");
    dir.write("0815.ior", "yy");
    dir.write("ktdb_javaserver_1.lck", "");
    dir.write("notes.iort", "");
    std::filesystem::create_directory(dir.path() / "sub.ior");
    const SWCharString d = SWCharString::fromUtf8(dir.path().string());

    // Matching covers the whole name, so notes.iort is left out, and so is the directory sub.ior.
    // 0815.ior is expected first although 4711.IOR was written before it.
    const SIArray<FileProp> iors = SFileSys::listing(d, u"*.ior");
    ASSERT_EQ(iors.size(), 2u);
    EXPECT_EQ(iors[0].name, u"0815.ior");
    EXPECT_EQ(iors[0].size, 2u);
    EXPECT_EQ(iors[1].name, u"4711.IOR");
    EXPECT_EQ(SFileSys::listing(d + u"\\", u"*.LCK").size(), 1u);
    EXPECT_TRUE(SFileSys::listing(d, u"*.xyz").empty());
    EXPECT_THROW(SFileSys::listing(d + u"/missing", u"*"), SFileSysException);
}

TEST(SFileSys, PathQuestions)
{
    TempDir dir;
    const auto script = dir.write("run.sh", "#!/bin/sh\n");
    const auto data = dir.write("data.txt", "");
    ::chmod(script.c_str(), 0700);
    ::chmod(data.c_str(), 0600);
    const SWCharString d = SWCharString::fromUtf8(dir.path().string());
    const SWCharString s = SWCharString::fromUtf8(script.string());

    EXPECT_TRUE(SFileSys::exists(d));
    EXPECT_TRUE(SFileSys::isDir(d));
    EXPECT_FALSE(SFileSys::isFile(d));
    EXPECT_TRUE(SFileSys::isFile(s));
    EXPECT_FALSE(SFileSys::exists(d + u"\\nothing"));
    EXPECT_FALSE(SFileSys::isDir(d + u"\\nothing"));
    EXPECT_TRUE(SFileSys::HasOwnerExePermission(s));
    EXPECT_FALSE(SFileSys::HasOwnerExePermission(SWCharString::fromUtf8(data.string())));
    // The directory carries its owner's execute bit too, so the answer depends on being a regular
    // file as well as on the mode.
    EXPECT_FALSE(SFileSys::HasOwnerExePermission(d));
    EXPECT_THROW(SFileSys::exists(u""), SFileSysException);

    const SWCharString temp = SFileSys::getTempDirname();
    EXPECT_FALSE(temp.isEmpty());
    EXPECT_NE(temp.last(), u'/');
    EXPECT_TRUE(SFileSys::isDir(temp));
}

TEST(SFileSys, PrivateFileIsARegularFileOfThisUserThatOnlyItsOwnerWrites)
{
    TempDir dir;
    // The modes are set by chmod after writing, because those of new files depend on the umask.
    // 0664 adds write for the group, 0602 for others; either one is enough for a refusal.
    const auto own = dir.write("own.IOR", "IOR:00");
    const auto groupWritable = dir.write("group.IOR", "IOR:00");
    const auto worldWritable = dir.write("world.IOR", "IOR:00");
    ::chmod(own.c_str(), 0644);
    ::chmod(groupWritable.c_str(), 0664);
    ::chmod(worldWritable.c_str(), 0602);
    // The link points to own.IOR, which passes by itself, so the refusal comes from the link and
    // not from its target.
    const auto link = dir.path() / "link.IOR";
    ASSERT_EQ(::symlink(own.c_str(), link.c_str()), 0);

    EXPECT_TRUE(SFileSys::isPrivateFile(SWCharString::fromUtf8(own.string())));
    EXPECT_FALSE(SFileSys::isPrivateFile(SWCharString::fromUtf8(groupWritable.string())));
    EXPECT_FALSE(SFileSys::isPrivateFile(SWCharString::fromUtf8(worldWritable.string())));
    EXPECT_FALSE(SFileSys::isPrivateFile(SWCharString::fromUtf8(link.string()))) << "a link is never trusted";
    EXPECT_FALSE(SFileSys::isPrivateFile(SWCharString::fromUtf8(dir.path().string())));
    EXPECT_FALSE(SFileSys::isPrivateFile(SWCharString::fromUtf8((dir.path() / "missing").string())));
    EXPECT_FALSE(SFileSys::isPrivateFile(u""));
}
