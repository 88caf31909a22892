/*
 * Reads and writes files through one handle, as raw bytes or as lines of text, and turns failures
 * into SFileException by way of fail. readLine reads ahead in blocks, so the handle's own position
 * may be past what the caller has had; m_buffer from m_bufferPos on holds that surplus, and read
 * hands it out before it asks the handle for more. close drops the surplus and the detected
 * encoding, and open calls it first, so an object can be opened again.
 */
#include "divir/file.h"

#include "win/errors.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/lasterror.h"

#include <cstring>

SFile::SFile(const SWCharString& path, OpenMode mode, ShareMode share) { open(path, mode, share); }

SFile::~SFile() { close(); }

void SFile::fail(const char* what) const
{
    // Taken before the message is built, as later calls could change the last error. Methods that
    // find no open file set ERROR_INVALID_HANDLE first so that it is picked up here.
    const DWORD code = GetLastError();
    throw SFileException(std::string(what) + " " + m_path.toUtf8() + " (error " + std::to_string(code) + ")", code, m_path);
}

void SFile::open(const SWCharString& path, OpenMode mode, ShareMode share)
{
    close();
    m_path = path;
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // ReadOnly and ReadWrite need an existing file; Create empties one that is there; Append keeps
    // its content and makes the file when there is none.
    switch (mode)
    {
    case OpenMode::ReadOnly:
        break;
    case OpenMode::ReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    case OpenMode::Create:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    case OpenMode::Append:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
    }
    DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // DenyWrite also withholds deletion, since only the read flag is left.
    if (share == ShareMode::DenyWrite)
        shareMode = FILE_SHARE_READ;
    else if (share == ShareMode::DenyAll)
        shareMode = 0;
    HANDLE h = CreateFileW(path.c_str(), access, shareMode, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail("cannot open");
    m_handle = h;
    if (mode == OpenMode::Append && SetFilePointer(m_handle, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
        GetLastError() != static_cast<DWORD>(ERROR_SUCCESS))
        fail("cannot seek in");
}

void SFile::close()
{
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
    m_buffer.clear();
    m_bufferPos = 0;
    m_encodingKnown = false;
    m_utf16 = false;
}

int64_t SFile::length() const
{
    if (!m_handle)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        fail("no open file");
    }
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(m_handle, &high);
    // 0xFFFFFFFF is also a possible low half of a real size, so it counts as a failure only with
    // an error set; hence the reset before the call. With high = 1 and low = 0 the result is
    // 4294967296.
    if (low == INVALID_FILE_SIZE && GetLastError() != static_cast<DWORD>(ERROR_SUCCESS))
        fail("cannot take the length of");
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

size_t SFile::read(void* buffer, size_t bytes)
{
    if (!m_handle)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        fail("no open file");
    }
    // Bytes that readLine read ahead come first.
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (m_bufferPos < m_buffer.size())
    {
        done = std::min(bytes, m_buffer.size() - m_bufferPos);
        std::memcpy(out, m_buffer.data() + m_bufferPos, done);
        m_bufferPos += done;
    }
    // One ReadFile may give fewer bytes than asked, so the loop runs until the request is filled
    // or the file ends. With 10 bytes buffered and 100 asked for, 10 are copied and up to 90 read.
    while (done < bytes)
    {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(m_handle, out + done, chunk, &got, nullptr))
            fail("cannot read");
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

std::vector<uint8_t> SFile::readAll()
{
    // Starts at the first byte wherever earlier reads stopped, and drops the read-ahead, which
    // belongs to the old position. A byte order mark stays in the result.
    if (SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != static_cast<DWORD>(ERROR_SUCCESS))
        fail("cannot seek in");
    m_buffer.clear();
    m_bufferPos = 0;
    std::vector<uint8_t> all;
    uint8_t chunk[65536];
    for (;;)
    {
        const size_t n = read(chunk, sizeof chunk);
        if (n == 0)
            return all;
        all.insert(all.end(), chunk, chunk + n);
    }
}

bool SFile::fillBuffer()
{
    // Moves the unread bytes to the front, which shifts the indexes into m_buffer; readLine
    // therefore starts its search again from m_bufferPos after a call.
    if (m_bufferPos > 0)
    {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_bufferPos));
        m_bufferPos = 0;
    }
    uint8_t chunk[8192];
    DWORD got = 0;
    if (!ReadFile(m_handle, chunk, sizeof chunk, &got, nullptr))
        fail("cannot read");
    m_buffer.insert(m_buffer.end(), chunk, chunk + got);
    return got > 0;
}

bool SFile::readLine(SWCharString& line)
{
    line.clear();
    if (!m_handle)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        fail("no open file");
    }
    if (!m_encodingKnown)
    {
        // The longest mark has 3 bytes and a read may deliver fewer, so this fills until 3 are
        // there or the file ends. FF FE means UTF-16 little endian; without a mark the text is
        // taken as UTF-8.
        while (m_buffer.size() - m_bufferPos < 3 && fillBuffer())
        {
        }
        const uint8_t* b = m_buffer.data() + m_bufferPos;
        const size_t avail = m_buffer.size() - m_bufferPos;
        if (avail >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        {
            m_utf16 = true;
            m_bufferPos += 2;
        }
        else if (avail >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
            m_bufferPos += 3;
        m_encodingKnown = true;
    }
    const size_t unit = m_utf16 ? 2 : 1;
    for (;;)
    {
        // Look for the line feed in what is buffered, in whole units.
        size_t end = m_bufferPos;
        bool found = false;
        for (; end + unit <= m_buffer.size(); end += unit)
        {
            const bool lf = m_utf16 ? (m_buffer[end] == 0x0A && m_buffer[end + 1] == 0) : m_buffer[end] == 0x0A;
            if (lf)
            {
                found = true;
                break;
            }
        }
        if (found || !fillBuffer())
        {
            // Only a file with nothing left gives false. A last line without a line feed is still
            // returned: "a\r\nb" yields "a", then "b", then false.
            if (!found && m_bufferPos >= m_buffer.size())
                return false;
            const size_t stop = found ? end : m_buffer.size();
            if (m_utf16)
            {
                std::u16string text((stop - m_bufferPos) / 2, u'\0');
                std::memcpy(text.data(), m_buffer.data() + m_bufferPos, text.size() * 2);
                line = SWCharString(std::move(text));
            }
            else
                line = SWCharString::fromUtf8(std::string_view(reinterpret_cast<const char*>(m_buffer.data() + m_bufferPos), stop - m_bufferPos));
            if (line.last() == u'\r')
                line.erase(line.getNChars() - 1);
            m_bufferPos = found ? end + unit : m_buffer.size();
            return true;
        }
    }
}

void SFile::write(const void* data, size_t bytes)
{
    if (!m_handle)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        fail("no open file");
    }
    const auto* in = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < bytes)
    {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes - done, 1u << 30));
        DWORD written = 0;
        // Zero bytes written counts as failure, or the loop might never end.
        if (!WriteFile(m_handle, in + done, chunk, &written, nullptr) || written == 0)
            fail("cannot write");
        done += written;
    }
}

void SFile::write(const SWCharString& text)
{
    const std::string utf8 = text.toUtf8();
    write(utf8.data(), utf8.size());
}
