// What the DOM tests share: a document made through activation, a temporary directory of the test's
// own, and an independent reader (Python's minidom, run as a child process) of what was saved.
#pragma once

#include "msxml/dom.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "com/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace domtest
{
// Helpers shared by the DOM tests, all defined inline in the header. A test takes a document from
// `newDocument`, puts its files in a `TempDir`, and turns the UTF-16 strings the interfaces return
// into UTF-8 for comparison and messages. To check a saved file without the DOM under test,
// `runPython` runs a script such as `kDescribeTree` on it and hands back the printed text.
inline std::string utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        // A surrogate pair becomes one code point, and `++i` consumes its second half: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate at the very end has no
        // partner and is encoded as it stands.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        // The thresholds choose one to four bytes. U+00E9 falls in the second case and gives C3
        // A9.
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        else
            out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

inline std::string utf8(BSTR text)
{
    // A null BSTR counts as the empty string. The length comes from the BSTR itself, so an
    // embedded null character does not cut the text short.
    return text ? utf8(std::u16string(text, SysStringLen(text))) : std::string();
}

inline CComPtr<IXMLDOMDocument> newDocument(REFCLSID clsid = CLSID_DOMDocument40)
{
    CComPtr<IXMLDOMDocument> document;
    // A failed activation is recorded but does not stop the test, so the caller can get an empty
    // pointer back.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)),
              S_OK);
    return document;
}

class TempDir
{
public:
    TempDir()
    {
        // `mkdtemp` overwrites the six X characters in place, which is why the pattern is a
        // writable string and is read again afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "ktlov-dom-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::filesystem::path path(const char* name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Runs python3 on `script` with the file as its argument and returns what it printed.
inline std::string runPython(const std::string& script, const std::filesystem::path& file)
{
    std::filesystem::path scriptFile = file.parent_path() / "check.py";
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before Python opens it.
    std::ofstream(scriptFile) << script;
    // Output is forced to UTF-8 whatever the locale, and stderr is merged in, so a Python
    // traceback shows up in the compared text.
    std::string command =
        "PYTHONIOENCODING=utf-8 python3 '" + scriptFile.string() + "' '" + file.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Prints the parsed tree one node a line: elements with their namespace and attributes in document
// order, texts and CDATA with their data.
inline const char* kDescribeTree = R"PY(
import sys
from xml.dom import minidom, Node
doc = minidom.parse(sys.argv[1])
def walk(node, depth):
    pad = '  ' * depth
    for child in node.childNodes:
        if child.nodeType == Node.ELEMENT_NODE:
            attrs = ' '.join('%s=%r' % (a.name, a.value) for a in child.attributes.values())
            print('%s<%s ns=%r> %s' % (pad, child.tagName, child.namespaceURI, attrs))
            walk(child, depth + 1)
        elif child.nodeType == Node.TEXT_NODE:
            print('%stext %r' % (pad, child.data))
        elif child.nodeType == Node.CDATA_SECTION_NODE:
            print('%scdata %r' % (pad, child.data))
        elif child.nodeType == Node.COMMENT_NODE:
            print('%scomment %r' % (pad, child.data))
        elif child.nodeType == Node.PROCESSING_INSTRUCTION_NODE:
            print('%spi %s %r' % (pad, child.target, child.data))
walk(doc, 0)
)PY";
} // namespace domtest
