/*
 * Exercises the in-memory IStream through its interface: writing, seeking, reading, cloning and
 * copying. The stream position is state shared by these calls, so the tests seek back before
 * reading what they wrote. Each interface obtained is released at the end of its test.
 */
#include "com/stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Seek takes its distance as a LARGE_INTEGER; this lets the tests pass plain signed numbers,
// negative ones included.
LARGE_INTEGER offset(int64_t n)
{
    LARGE_INTEGER li;
    li.QuadPart = n;
    return li;
}
} // namespace

TEST(MemoryStream, WriteSeekReadStat)
{
    IStream* stream = nullptr;
    ASSERT_EQ(com::createMemoryStream(&stream), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("hello world", 11, &written), S_OK);
    EXPECT_EQ(written, 11u);

    STATSTG stat;
    // STATFLAG_NONAME asks for no name, so there is no string in stat to free.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 11u);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));

    ULARGE_INTEGER position;
    // Five bytes back from the end at 11 is position 6, where "world" starts.
    ASSERT_EQ(stream->Seek(offset(-5), STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 6u);
    char buffer[16] = {};
    ULONG read = 0;
    // Sixteen bytes are requested and five remain: a short read still succeeds, and the count
    // tells how much arrived. The zeroed buffer supplies the terminator.
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 5u);
    EXPECT_STREQ(buffer, "world");
    // At the end a read gives nothing, and succeeds.
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);

    // A position before the start is refused.
    EXPECT_EQ(stream->Seek(offset(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    stream->Release();
}

TEST(MemoryStream, WritePastTheEndFillsWithZeros)
{
    IStream* stream = nullptr;
    ASSERT_EQ(com::createMemoryStream(&stream), S_OK);
    // Seeking beyond the end of an empty stream is allowed; the gap of bytes 0 to 2 appears with
    // the write that follows.
    ASSERT_EQ(stream->Seek(offset(3), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Write("x", 1, nullptr), S_OK);
    ASSERT_EQ(stream->Seek(offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    char buffer[4];
    ULONG read = 0;
    ASSERT_EQ(stream->Read(buffer, 4, &read), S_OK);
    ASSERT_EQ(read, 4u);
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0x", 4), 0);
    stream->Release();
}

TEST(MemoryStream, ClonesShareBytesNotPositions)
{
    IStream* stream = nullptr;
    ASSERT_EQ(com::createMemoryStream(&stream), S_OK);
    stream->Write("abc", 3, nullptr);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    // Goes to bytes 3 to 5 and moves only the stream's position; the clone stays at 3 and reads
    // these bytes.
    stream->Write("def", 3, nullptr);
    char buffer[8] = {};
    ULONG read = 0;
    clone->Read(buffer, sizeof buffer, &read);
    EXPECT_STREQ(buffer, "def"); // the clone started where the stream was

    ISequentialStream* sequential = nullptr;
    ASSERT_EQ(clone->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&sequential)), S_OK);
    sequential->Release();

    IStream* copy = nullptr;
    ASSERT_EQ(com::createMemoryStream(&copy), S_OK);
    stream->Seek(offset(0), STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER all, got, put;
    all.QuadPart = 100;
    // The limit of 100 exceeds the 6 bytes available, so the copy ends at the end of the source
    // and still succeeds.
    ASSERT_EQ(stream->CopyTo(copy, all, &got, &put), S_OK);
    EXPECT_EQ(got.QuadPart, 6u);
    EXPECT_EQ(put.QuadPart, 6u);
    copy->Release();
    clone->Release();
    stream->Release();
}
