// A temporary directory of the test's own and an independent reader (Python's minidom, as a child
// process) that prints a saved document one element a line, with its attributes in document order.
#pragma once

#include "test_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Owns a uniquely named directory and removes it with all its contents at the end of the scope.
// Pass it by reference, since the destructor of a copy would delete the same directory.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ktlov-host-XXXXXX").string();
        // When the constructor throws, the destructor does not run, so nothing is removed.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::filesystem::path path(const char* name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Returns whatever the child process printed. A document that does not parse gives Python's error
// text, which then shows up in the failing comparison.
inline std::string describeWithMinidom(const std::filesystem::path& file)
{
    // Prints only the text directly inside an element, indented two spaces a level; nested text
    // appears on the child's own line.
    static const char* const script = R"PY(
import sys
from xml.dom import minidom, Node
doc = minidom.parse(sys.argv[1])
def walk(node, depth):
    for child in node.childNodes:
        if child.nodeType == Node.ELEMENT_NODE:
            attrs = ' '.join('%s=%s' % (a.name, a.value) for a in child.attributes.values())
            text = ''.join(t.data for t in child.childNodes if t.nodeType == Node.TEXT_NODE)
            print('%s%s [%s] %s' % ('  ' * depth, child.tagName, attrs, text))
            walk(child, depth + 1)
walk(doc, 0)
)PY";
    std::filesystem::path scriptFile = file.parent_path() / "describe.py";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before python3 starts.
    std::ofstream(scriptFile) << script;
    // The encoding is fixed so that non-ASCII text comes through the pipe as UTF-8 in any locale.
    // The paths are in single quotes and must not contain one.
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
