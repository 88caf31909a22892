// Text helpers of the driver-API record library: LIKE patterns, host and port, password masking,
// placeholders, tokens, rounding, and the duplicates through which every owned text of the library is
// made. A text returned by a Dup or New function belongs to the caller, who releases it with delete[];
// every one is null for a null source or a failed allocation. Nothing here keeps state between calls.
#pragma once

#include "divir/wcharstring.h"
#include "win/types.h"

#include <cstdint>
#include <vector>

// LIKE: `single` matches one character, `multi` any run of characters (none too), and `escape` makes
// the next pattern character literal. Time grows with the text's length times the pattern's, whatever
// the number of multi wildcards.
int16_t MatchLikePattern(const char16_t* text, const char16_t* pattern, int16_t caseSensitive, char16_t single,
                         char16_t multi, char16_t escape);
bool MatchesAnyPattern(const SWCharString& text, const std::vector<SWCharString>& patterns, bool caseSensitive,
                       char16_t single, char16_t multi, char16_t escape);

bool StartsWith(const SString_t& text, const SString_t& prefix, bool caseSensitive);
// The last occurrence, overlaps counted; end() when there is none.
SString_t::iterator FindLastSubstring(const SWCharString& text, const SWCharString& substring);
// The first (forward) or last occurrence of ch outside every bracket pair; a pair is the opening and
// the closing character at the same index of the two texts. end() when there is none.
SString_t::iterator FindCharOutsideBrackets(const SWCharString& text, char16_t ch, SWCharString opening,
                                            SWCharString closing, bool forward);
// "host:port", "[v6 address]:port" or a bare sixth-version address; the port is "-1" when the text has
// none. False for an unbalanced bracket (host and port are set all the same).
BOOL SplitHostAndPort(const SWCharString& text, SWCharString& host, SWCharString& port);

// The connection string with the values of its PWD, PASSWD and PASSWORD assignments masked.
SWCharString& MaskConnectionStringPasswords(SWCharString& out, const SWCharString& connectionString);
// One '*' per character.
SWCharString& MaskText(SWCharString& out, const SWCharString& text);
// Advances past space, tab, line feed and carriage return, never beyond end.
void SkipBlanks(SString_t::iterator& it, SString_t::iterator end);
// Item i (from 1) replaces the first "%i" of the message, the highest number first.
void ReplacePlaceholders(SWCharString& message, const std::vector<SWCharString>& items);
void ReplacePlaceholder(SWCharString& message, const SWCharString& item);
void TokenizeToList(const SWCharString& text, const SWCharString& delimiters, std::vector<SWCharString>& list);
// 7 significant digits for a float, 15 for a double.
double RoundToSignificantDigits(float value);
double RoundToSignificantDigits(double value);

char16_t* DupWideString(const char16_t* text);
char* DupNarrowString(const char* text);
// Through the run time's mbstowcs; a text that cannot be converted becomes an empty text. errno is kept.
char16_t* DupNarrowToWideString(const char* text);
// Null also for an empty text and for a failed conversion.
char16_t* MultiByteToNewWideString(UINT codePage, const char* text);
char16_t* NewWideStringFromMultiByte(const char* text, UINT codePage);

// Copies whole characters (a double-byte one never split) while they fit before the terminator, which
// is always stored. Null for a null destination or a size of 0.
char* CopyStringBounded(char* destination, const char* source, size_t size);
// The start of the appended part; null when the destination is null or already fills its size.
char* AppendStringBounded(char* destination, const char* source, size_t size);
// Unsigned bytes; null is empty. -1, 0 or 1.
int32_t CompareNarrowStrings(const char* a, const char* b);
size_t NarrowStringLength(const char* text);

// The run time's bounded forms. They never write past a size: a part that does not fit is cut, and the
// string ones then return ERANGE instead of 0.
int SplitPathWideCompat(const char16_t* path, char16_t* drive, size_t driveSize, char16_t* dir, size_t dirSize,
                        char16_t* fname, size_t fnameSize, char16_t* ext, size_t extSize);
int SplitPathCompat(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize, char* fname,
                    size_t fnameSize, char* ext, size_t extSize);
int AppendStringCompat(char* destination, size_t size, const char* source);
int CopyStringCompat(char* destination, size_t size, const char* source);
// The count converted by mbstowcs plus the terminator (unless the conversion failed with EINVAL), and
// the conversion's error number as the result. At most size characters are written.
int MultiByteToWideCompat(size_t* count, char16_t* destination, size_t size, const char* source, size_t maxCount);

// An owned byte block and its two sizes. `reserved` is the record's first member, which clear leaves.
struct ByteBuffer
{
    uint64_t reserved = 0;
    BYTE* data = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { clear(); }
    int clear();
};
