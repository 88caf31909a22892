// The registry's files in the forms the registry editor reads and writes: UTF-16LE with a byte-order mark
// and CRLF (the editor's own), UTF-8 with and without a byte-order mark, and the older ANSI "REGEDIT4".
#include "test_support.h"

#include "win/codepage.h"
#include "win/errors.h"
#include "win/registry.h"

#include <cstring>
#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::runHelper;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{
// The form decides three things in encode: the width of a unit, the byte-order mark and the line
// ends. Regedit4Crlf gets the same bytes as UTF-8 with CRLF and no mark; its "REGEDIT4" header is
// part of the text a test passes in, not something encode adds.
enum class Form
{
    Utf16Crlf,
    Utf8BomCrlf,
    Utf8Lf,
    Regedit4Crlf,
};

// The tests that loop over the forms take them from here, so a form added to the enum is not
// tested until it is listed here too.
const Form kForms[] = {Form::Utf16Crlf, Form::Utf8BomCrlf, Form::Utf8Lf, Form::Regedit4Crlf};

// The label goes into SCOPED_TRACE, so that a failed expectation inside a loop says which form it
// happened in.
const char* nameOf(Form f)
{
    switch (f)
    {
    case Form::Utf16Crlf:
        return "UTF-16LE";
    case Form::Utf8BomCrlf:
        return "UTF-8 with BOM";
    case Form::Utf8Lf:
        return "UTF-8";
    case Form::Regedit4Crlf:
        return "REGEDIT4";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can still
    // warn about a form left out of the switch.
    return "";
}

// The bytes of a file in a form, from its text written with '\n' line ends.
std::string encode(const std::u16string& text, Form form)
{
    // Line ends are settled on UTF-16 units first, so the byte encodings below need not know about
    // them.
    std::u16string lines;
    for (char16_t c : text)
    {
        // "a\n" becomes "a\r\n" here. The text must come with bare '\n': a "\r\n" in it would turn
        // into "\r\r\n".
        if (c == u'\n' && form != Form::Utf8Lf)
            lines.push_back(u'\r');
        lines.push_back(c);
    }
    // REGEDIT4 text is encoded as UTF-8 because that is the ANSI code page here; the only
    // difference between the two CRLF forms in this branch is the mark.
    if (form != Form::Utf16Crlf)
        return (form == Form::Utf8BomCrlf ? "\xEF\xBB\xBF" : "") + win::toUtf8(lines);
    std::string bytes = "\xFF\xFE";
    for (char16_t c : lines)
    {
        // The low byte goes first, so U+4E2D becomes 2D 4E. Units are split one at a time, which
        // leaves surrogate pairs in their order.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Two lower-case digits a byte with no separators, the same spelling the regdump helper prints, so
// results of both can be compared as strings. No bytes give an empty string.
std::string hexOf(const BYTE* data, DWORD size)
{
    std::string out;
    // Two digits and the terminator snprintf adds.
    char two[3];
    for (DWORD i = 0; i < size; ++i)
    {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}

// Points the registry at files in a temporary directory through environment variables. The test
// framework builds a new fixture object for each test, so no test sees the files of another.
class RegistryForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the path is set; no file is made. A test that writes none itself starts with a hive
        // that does not exist yet.
        m_hklm = m_dir.file("hklm.reg");
        setenv("KTLOV_REGISTRY_HKLM", m_hklm.c_str(), 1);
        // setenv copies the text, so the pointer into the temporary string has to last only for
        // the call.
        setenv("KTLOV_REGISTRY_HKCU", m_dir.file("hkcu.reg").c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so without this the paths of a finished
        // test would stay in force for whatever runs next.
        unsetenv("KTLOV_REGISTRY_HKLM");
        unsetenv("KTLOV_REGISTRY_HKCU");
    }
    // A value's type and bytes, "type:hex", or "error N".
    static std::string value(const char16_t* path, const char16_t* name)
    {
        // The key is opened and closed on each call, so a result reflects the file as it is at
        // that moment and not a handle from before.
        HKEY key;
        LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
        if (rc != ERROR_SUCCESS)
            return "error " + std::to_string(rc);
        BYTE data[1024];
        // cb goes in as the room in data and comes out as the value's size; hexOf then prints just
        // the bytes that belong to the value. A value of more than 1024 bytes would show up as an
        // error.
        DWORD cb = sizeof data, type = 0;
        rc = RegQueryValueExW(key, name, nullptr, &type, data, &cb);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? std::to_string(type) + ":" + hexOf(data, cb) : "error " + std::to_string(rc);
    }

    TempDir m_dir;
    std::string m_hklm;
};
} // namespace

// Writes one set of lines in the four forms and expects the same types and bytes from all of them,
// since what the registry hands out must not depend on how the file was encoded.
TEST_F(RegistryForms, EachFormIsReadAsTheEditorReadsIt)
{
    for (Form form : kForms)
    {
        bool ansi = form == Form::Regedit4Crlf;
        // hex(2) and hex(7) hold UTF-16LE bytes, and in a REGEDIT4 file ANSI bytes.
        std::u16string text =
            std::u16string(ansi ? u"REGEDIT4\n" : u"Windows Registry Editor Version 5.00\n") +
            u"\n"
            u"; a comment line\n"
            u"[HKEY_LOCAL_MACHINE\\Software\\\u4e2d\u6587]\n"
            u"@=\"caf\u00e9 \\\"quoted\\\" C:\\\\dir\"\n"
            u"\"Lines\"=\"one\\ntwo\\rthree\" ; a comment after the value\n"
            u"\"Count\"=dword:0000002A ; forty-two\n" +
            (ansi ? u"\"Path\"=hex(2):25,53,25,5c,78,00\n" : u"\"Path\"=hex(2):25,00,53,00,25,00,5c,00,78,00,00,00\n") +
            (ansi ? u"\"Multi\"=hex(7):61,00,62,63,00,00\n"
                  : u"\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\n") +
            u"\"Wrapped\"=hex:01,02,\\\n"
            u"  03,\\\n"
            u"; a comment inside the continuation\n"
            u"\n"
            u"  04\n"
            u"\"Big\"=hex(b):01,00,00,00,00,00,00,80\n"
            u"\"Gone\"=\"x\"\n"
            u"\"Gone\"=-\n";
        // One path is rewritten for each form within one process, so from the second round on the
        // registry also has to notice that the file changed and drop what it had loaded.
        writeFile(m_hklm, encode(text, form));
        SCOPED_TRACE(nameOf(form));
        const char16_t* key = u"Software\\\u4e2d\u6587";
        const char16_t defaultText[] = u"caf\u00e9 \"quoted\" C:\\dir";
        const char16_t lines[] = u"one\ntwo\rthree";
        // A null name asks for the default value, the "@" line. sizeof counts the literal's
        // terminator, which is part of the stored data as well.
        EXPECT_EQ(value(key, nullptr), "1:" + hexOf(reinterpret_cast<const BYTE*>(defaultText), sizeof defaultText));
        EXPECT_EQ(value(key, u"Lines"), "1:" + hexOf(reinterpret_cast<const BYTE*>(lines), sizeof lines));
        // The digits are a number, not a byte list: 0000002A is 42, stored low byte first as 2a 00
        // 00 00.
        EXPECT_EQ(value(key, u"Count"), "4:2a000000");
        // One expectation serves both spellings: the ANSI list 25,53,25,5c,78,00 is widened on
        // reading, so 25 becomes 25 00 and the final 00 becomes 00 00.
        EXPECT_EQ(value(key, u"Path"), "2:2500530025005c0078000000");
        // Two texts and the end of the list: 61 00, 00 00, then 62 00, 63 00, 00 00, then the
        // closing 00 00. The ANSI list 61,00,62,63,00,00 must widen to the same.
        EXPECT_EQ(value(key, u"Multi"), "7:610000006200630000000000");
        // The comment line and the blank line after the trailing backslash do not end the list, so
        // 04 still belongs to it.
        EXPECT_EQ(value(key, u"Wrapped"), "3:01020304");
        // The number in the brackets is hexadecimal, so hex(b) is type 11, REG_QWORD.
        EXPECT_EQ(value(key, u"Big"), "11:0100000000000080");
        // A later "name"=- line removes the value set above it; error 2 is ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(value(key, u"Gone"), "error 2");
    }
}

TEST_F(RegistryForms, ANewFileIsTheEditorsFormAndAnExistingFileKeepsItsOwn)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Creating Software\New also creates Software, and both get a section of their own, parent
    // first, each followed by a blank line.
    EXPECT_EQ(readFile(m_hklm), encode(u"Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n"
                                       u"[HKEY_LOCAL_MACHINE\\Software\\New]\n\n",
                                       Form::Utf16Crlf));

    // Every type through a write and a read of each form, by a process that reads the file afresh.
    const char16_t multi[] = u"a\0\u00e9\0";
    // Written as hex pairs with commas, forty bytes take 119 characters, enough to bring in any
    // wrapping the writer does and to prove that it is read back.
    const BYTE wide[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                         26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
    // data holds the raw bytes given to RegSetValueExW, and the dump has to show the very same
    // ones.
    struct Item
    {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    auto bytes = [](const void* p, size_t n) {
        return std::vector<BYTE>(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
    };
    // The terminator is taken from one unit past the view's end, which is valid only because the
    // views here are made from literals. Without it "ab" is 4 bytes instead of 6.
    auto text = [&](std::u16string_view s, bool terminated = true) {
        return bytes(s.data(), (s.size() + (terminated ? 1 : 0)) * sizeof(char16_t));
    };
    // Besides the common types this covers data that is easily normalised away: a line break
    // inside a text, a text without its terminator, no data at all and a type number of its own
    // (0x12345, dumped as 74565). The order counts, since the expected dump lists the values as
    // they were written.
    const Item items[] = {
        {u"Sz", REG_SZ, text(u"caf\u00e9 \"q\" \\")},
        {u"SzLine", REG_SZ, text(u"a\r\nb")},
        {u"SzUnterminated", REG_SZ, text(u"ab", false)},
        {u"Expand", REG_EXPAND_SZ, text(u"%HOME%\\\u00e9")},
        {u"Multi", REG_MULTI_SZ, bytes(multi, sizeof multi)},
        {u"Binary", REG_BINARY, bytes(wide, sizeof wide)},
        {u"Empty", REG_BINARY, {}},
        {u"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {u"BigEndian", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
        {u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"None", REG_NONE, {0xAB}},
        {u"Own", 0x12345, {9}},
    };
    for (Form form : kForms)
    {
        SCOPED_TRACE(nameOf(form));
        bool ansi = form == Form::Regedit4Crlf;
        std::u16string header = ansi ? u"REGEDIT4\n\n" : u"Windows Registry Editor Version 5.00\n\n";
        // The key is already in the file, so the writes below update a file of the given form
        // instead of creating one, which would get the editor's form.
        writeFile(m_hklm, encode(header + u"[HKEY_LOCAL_MACHINE\\Software\\Types]\n", form));
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Types", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        std::string expected = "\\Software\n\\Software\\Types\n";
        for (const Item& item : items)
        {
            ASSERT_EQ(RegSetValueExW(key, item.name, 0, item.type, item.data.data(), static_cast<DWORD>(item.data.size())),
                      ERROR_SUCCESS);
            expected += "\\Software\\Types|" + win::toUtf8(item.name) + "|" + std::to_string(item.type) + "|" +
                        hexOf(item.data.data(), static_cast<DWORD>(item.data.size())) + "\n";
        }
        RegCloseKey(key);
        std::string file = readFile(m_hklm);
        // Encoding the header in the same form checks the mark, the header's wording and its line
        // ends in one comparison.
        EXPECT_EQ(file.substr(0, encode(header, form).size()), encode(header, form));
        // With CRLF a blank line is "\r\n\r\n", so two adjacent '\n' bytes betray a bare one. In
        // the '\n' form no '\r' may appear at all, so the one inside SzLine must be written
        // escaped.
        EXPECT_EQ(file.find(form == Form::Utf8Lf ? "\r" : "\n\n"), std::string::npos) << "one kind of line end";
        // The dump comes from another process, so it shows what reached the disk, not what this
        // process holds in memory.
        EXPECT_EQ(runHelper({"regdump", "hklm"}, m_dir), expected);
    }
}

// An unpaired surrogate has no UTF-8 encoding, so the REGEDIT4 file cannot carry it as text. The
// write must succeed all the same, by turning the whole file into UTF-16LE.
TEST_F(RegistryForms, AnAnsiFileThatCannotHoldATextBecomesTheEditorsForm)
{
    writeFile(m_hklm, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Old]\r\n\"a\"=\"b\"\r\n");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Old", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const char16_t lone[] = u"x\xD800";
    ASSERT_EQ(RegSetValueExW(key, u"Lone", 0, REG_SZ, reinterpret_cast<const BYTE*>(lone), sizeof lone), ERROR_SUCCESS);
    RegCloseKey(key);
    // The mark and then 'W' as 57 00, the start of the editor's header. The length is given
    // because the literal holds a null.
    EXPECT_EQ(readFile(m_hklm).substr(0, 4), std::string("\xFF\xFEW\0", 4));
    // The value that was there before the change of form is kept, and the lone unit D800 comes
    // back as 00d8.
    EXPECT_EQ(runHelper({"regdump", "hklm"}, m_dir),
              "\\Software\n\\Software\\Old\n\\Software\\Old|a|1|62000000\n\\Software\\Old|Lone|1|780000d80000\n");
}

// Accepted oddities come first, then one text for each kind of fault. The exact message is
// compared, because it is what someone mending the file by hand has to go by.
TEST_F(RegistryForms, OnlyWhatTheEditorCannotReadIsRefusedWithItsLineAndReason)
{
    const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n";
    struct Case
    {
        std::string text;
        std::string fault; // empty: accepted
    };
    const Case cases[] = {
        {"\n\n" + header + "\"a\"=\"b\"\n", ""},
        {header + "\"a\"=hex:01,\\\n\n  02\n", ""},
        {header + "[HKEY_LOCAL_MACHINE\\Software\\K] ; a comment\n", ""},
        {header + "\"a\"=\"unknown \\t escape\"\n", ""},
        {"; only a comment\n", "the file holds no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\" header"},
        {"REGEDIT5\n[HKEY_LOCAL_MACHINE\\Software]\n",
         "line 1: the file does not start with \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
        {header + "\"n\"=dword:zz\n", "line 4: bad dword"},
        {header + "\"n\"=dword:123456789\n", "line 4: bad dword"},
        {header + "\"a\"=\"b\" c\n", "line 4: text after a quoted value"},
        {header + "\"a\"=hex:01,\\\n  0g\n", "line 4: bad hex byte"},
        {header + "\"a\"=hex:01 02\n", "line 4: expected ',' between hex bytes"},
        {header + "\"a\"=str:x\n", "line 4: unknown value form"},
        {header + "\"a\"=\"open\n", "line 4: unterminated quoted text"},
        {header + "\"a\\nb\"=\"x\"\n", "line 4: a value name with a control character or an unpaired surrogate"},
        {header + "\"a\"=\"caf\xe9\"\n", "line 4: bytes that are not UTF-8"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"a\"=hex(2):63,e9,00\n",
         "line 4: text data in bytes that are not UTF-8"},
        {"Windows Registry Editor Version 5.00\n\"v\"=\"x\"\n", "line 2: a value before the first key"},
        {header + "[HKEY_USERS\\x]\n", "line 4: key outside this hive"},
    };
    for (const Case& c : cases)
    {
        writeFile(m_hklm, c.text);
        HKEY key = nullptr;
        LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key);
        EXPECT_EQ(rc, c.fault.empty() ? ERROR_SUCCESS : ERROR_BADDB) << c.text;
        if (rc == ERROR_SUCCESS)
            RegCloseKey(key);
        // The fault describes the latest load, so it must be empty again after a text that is
        // accepted, even when the case before it was refused.
        EXPECT_EQ(win::registryFileFault(HKEY_LOCAL_MACHINE), c.fault.empty() ? "" : m_hklm + ": " + c.fault)
            << c.text;
    }
}
