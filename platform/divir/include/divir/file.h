// SFile: one open file of the Windows layer, closed when the object goes. Every failure throws
// SFileException with the Windows error code and the path.
#pragma once

#include "divir/wcharstring.h"
#include "win/types.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class SFileException : public std::runtime_error
{
public:
    SFileException(const std::string& what, DWORD code, const SWCharString& path)
        : std::runtime_error(what), m_code(code), m_path(path)
    {
    }
    DWORD code() const { return m_code; }
    const SWCharString& path() const { return m_path; }

private:
    DWORD m_code;
    SWCharString m_path;
};

class SFile
{
public:
    enum class OpenMode
    {
        ReadOnly,  // an existing file
        ReadWrite, // an existing file
        Create,    // a new or emptied file, for writing
        Append     // created when missing; writes go to its end
    };
    // What other openers, in this process or another, may do while this file is open.
    enum class ShareMode
    {
        DenyNone,
        DenyWrite,
        DenyAll
    };

    SFile() = default;
    SFile(const SWCharString& path, OpenMode mode, ShareMode share = ShareMode::DenyNone);
    ~SFile();
    SFile(const SFile&) = delete;
    SFile& operator=(const SFile&) = delete;

    void open(const SWCharString& path, OpenMode mode, ShareMode share = ShareMode::DenyNone);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    const SWCharString& path() const { return m_path; }

    int64_t length() const;
    // Up to bytes bytes at the current position; 0 at the end.
    size_t read(void* buffer, size_t bytes);
    // The whole file from its start.
    std::vector<uint8_t> readAll();
    // The next line without its line break ("\n" or "\r\n"); false at the end of the file. The text is
    // UTF-16 when the file starts with its byte-order mark, else UTF-8 (a UTF-8 byte-order mark is
    // skipped).
    bool readLine(SWCharString& line);
    void write(const void* data, size_t bytes);
    void write(const SWCharString& text); // as UTF-8

private:
    [[noreturn]] void fail(const char* what) const;
    bool fillBuffer();

    HANDLE m_handle = nullptr;
    SWCharString m_path;
    std::vector<uint8_t> m_buffer; // read ahead by readLine
    size_t m_bufferPos = 0;
    bool m_encodingKnown = false;
    bool m_utf16 = false;
};
