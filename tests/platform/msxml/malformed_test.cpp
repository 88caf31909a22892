// Malformed and hostile input: a parse error with its line, load reporting failure, an empty document
// afterwards, nothing fetched from a file or the network on the document's behalf, and the entity
// expansion of a billion-laughs document stopped.
#include "dom_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace domtest;

namespace
{
// Feeds broken or unwelcome XML to `loadXML` and `load` and checks how the failure is reported. A
// failed load answers S_FALSE and sets its flag to false, which are not COM failures, so the
// details are read afterwards through `failureOf`. `expectEmpty` checks that no partial tree
// remains, and `Listener` shows whether a load opened a connection. The last test fixes the exact
// nesting depth at which loading stops.
struct ParseFailure
{
    LONG code = 0;
    LONG line = 0;
    LONG linepos = 0;
    std::string reason;
    std::string srcText;
};

// Copies the parse error of the document's latest load into plain values. Call it before loading
// again into the same document.
ParseFailure failureOf(IXMLDOMDocument* document)
{
    ParseFailure failure;
    CComPtr<IXMLDOMParseError> error;
    EXPECT_EQ(document->get_parseError(&error), S_OK);
    error->get_errorCode(&failure.code);
    error->get_line(&failure.line);
    error->get_linepos(&failure.linepos);
    CComBSTR reason, source;
    error->get_reason(&reason);
    error->get_srcText(&source);
    failure.reason = utf8(reason);
    failure.srcText = utf8(source);
    return failure;
}

void expectEmpty(IXMLDOMDocument* document)
{
    // Starts as true, so the check also fails if the call leaves the flag untouched.
    VARIANT_BOOL has = VARIANT_TRUE;
    document->hasChildNodes(&has);
    EXPECT_EQ(has, VARIANT_FALSE) << "a failed load leaves the document empty";
}

// A listening socket on the loopback; a document that names it must not make us connect.
class Listener
{
public:
    Listener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which asks the system for any free port;
        // `getsockname` then tells which one it chose. Tests running side by side therefore do not
        // compete for a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 4);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Without this, `accept` in `wasContacted` would wait forever in the expected case, where
        // nobody connects.
        fcntl(m_socket, F_SETFL, O_NONBLOCK);
    }
    ~Listener() { close(m_socket); }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool wasContacted() const
    {
        // The system completes connections into the listen queue by itself, so one made during an
        // earlier load is still found here. Each call takes at most one connection off the queue.
        int connection = accept(m_socket, nullptr, nullptr);
        if (connection < 0)
            return false;
        close(connection);
        return true;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

std::u16string wide(const std::string& text)
{
    // Widens byte by byte, which is correct for ASCII only: a two-byte UTF-8 character would turn
    // into two UTF-16 units. The texts passed here are all ASCII.
    return std::u16string(text.begin(), text.end());
}
} // namespace

TEST(DomMalformed, BrokenDocumentsGiveAParseErrorWithTheirLine)
{
    struct Case
    {
        const char* name;
        std::string xml;
        HRESULT code;
        LONG line;
    };
    const std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
        " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
        " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
        " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
        " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
        " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
        " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
        " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
        " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
        " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
        "]>\n<lolz>&lol9;</lolz>\n";
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    deep += "\n";
    const Case cases[] = {
        {"nesting deeper than a stack takes", deep, XML_E_LIMIT_EXCEEDED, 1},
        {"unclosed element", "<a>\n  <b>\n</a>\n", XML_E_PARSE_FAILED, 3},
        {"end of input inside an element", "<a>\n<b>text</b>\n", XML_E_PARSE_FAILED, 3},
        {"two document elements", "<a/>\n<b/>\n", XML_E_PARSE_FAILED, 2},
        {"unquoted attribute", "<a\n x=1/>", XML_E_PARSE_FAILED, 2},
        {"undefined entity", "<a>\n&nope;</a>", XML_E_PARSE_FAILED, 2},
        {"no document element", "<?xml version=\"1.0\"?>\n<!-- only a comment -->\n", XML_E_MISSINGROOT, 3},
        {"empty text", "", XML_E_MISSINGROOT, 0},
        {"declaration whose version swallows its end", "<?xml version=\"1.?>\n<x \" encoding=\"UTF-8\"?>\n<a/>",
         XML_E_PARSE_FAILED, 1},
        {"billion laughs", laughs, XML_E_LIMIT_EXCEEDED, 14},
        {"external entity from a file",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<a>&x;</a>",
         XML_E_RESOURCE_REFUSED, 3},
    };
    for (const Case& c : cases)
    {
        CComPtr<IXMLDOMDocument> document = newDocument();
        // Starts as true, so the later check proves that the failed load wrote false.
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(document->loadXML(CComBSTR(wide(c.xml).c_str()), &ok), S_FALSE) << c.name;
        EXPECT_EQ(ok, VARIANT_FALSE) << c.name;
        ParseFailure failure = failureOf(document);
        EXPECT_EQ(failure.code, c.code) << c.name << ": " << failure.reason;
        EXPECT_EQ(failure.line, c.line) << c.name << ": " << failure.reason;
        EXPECT_FALSE(failure.reason.empty()) << c.name;
        // "root:" is how an entry of the password file would begin, so finding it in the reason
        // would mean the external entity had been read.
        EXPECT_EQ(failure.reason.find("root:"), std::string::npos)
            << "the file was not read: " << failure.reason;
        expectEmpty(document);
    }
}

TEST(DomMalformed, ParseErrorNamesTheLineAndColumnAndShowsTheLine)
{
    CComPtr<IXMLDOMDocument> document = newDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    document->loadXML(CComBSTR(u"<a>\n  <b></c>\n</a>"), &ok);
    ParseFailure failure = failureOf(document);
    EXPECT_EQ(failure.line, 2);
    EXPECT_GT(failure.linepos, 0);
    EXPECT_EQ(failure.srcText, "  <b></c>");
}

TEST(DomMalformed, ExternalDtdAndEntitiesOnTheNetworkAreNeverFetched)
{
    Listener listener;
    // Three ways to name an outside resource: the external DTD subset, a general entity used in
    // the content, and a parameter entity used inside the DTD.
    const std::string documents[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"" + listener.url("/a.dtd") + "\">\n<a/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x SYSTEM \"" + listener.url("/x") +
            "\">]>\n<a>&x;</a>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + listener.url("/p") +
            "\"> %p;]>\n<a/>",
    };
    for (const std::string& xml : documents)
    {
        CComPtr<IXMLDOMDocument> document = newDocument();
        // Switched on deliberately: even a document that asks for externals to be resolved must
        // not cause a connection.
        document->put_resolveExternals(VARIANT_TRUE);
        VARIANT_BOOL ok = VARIANT_FALSE;
        // The result of the load is not checked, because this loop is only about whether the
        // listener was contacted.
        document->loadXML(CComBSTR(wide(xml).c_str()), &ok);
        EXPECT_FALSE(listener.wasContacted()) << xml;
    }

    CComPtr<IXMLDOMDocument> document = newDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    // The same refusal holds when the URL is the document to load and not merely something
    // mentioned inside one.
    EXPECT_EQ(document->load(CComVariant(wide(listener.url("/doc.xml")).c_str()), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(failureOf(document).code, XML_E_RESOURCE_REFUSED);
    EXPECT_FALSE(listener.wasContacted());
}

TEST(DomMalformed, BytesThatAreNotTheirDeclaredEncodingFailWithTheirLine)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::string bytes;
        LONG line;
    };
    const Case cases[] = {
        {"invalid UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n\xC3\x28 bad</a>\n", 3},
        {"truncated UTF-8 sequence", "<?xml version=\"1.0\"?>\n<a>\xE4\xB8</a>\n", 2},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?>\n<a/>\n", 1},
    };
    for (const Case& c : cases)
    {
        std::filesystem::path file = dir.path("bad.xml");
        // Binary mode writes the bytes exactly as listed. Each case overwrites the same file, and
        // the temporary stream is closed before the load begins.
        std::ofstream(file, std::ios::binary) << c.bytes;
        CComPtr<IXMLDOMDocument> document = newDocument();
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(document->load(CComVariant(file.u16string().c_str()), &ok), S_FALSE) << c.name;
        EXPECT_EQ(ok, VARIANT_FALSE) << c.name;
        ParseFailure failure = failureOf(document);
        // Only a nonzero code is required, so which error a decoding failure gives is left open;
        // the line is what is fixed.
        EXPECT_NE(failure.code, 0) << c.name;
        EXPECT_EQ(failure.line, c.line) << c.name << ": " << failure.reason;
        expectEmpty(document);
    }
}

TEST(DomMalformed, AMissingFileIsAParseErrorNotACrash)
{
    TempDir dir;
    CComPtr<IXMLDOMDocument> document = newDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    // The directory was created just now and is empty, so the name cannot exist.
    EXPECT_EQ(document->load(CComVariant(dir.path("none.xml").u16string().c_str()), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // The system's "file not found" reaches the caller as the parse error's code, while `load`
    // itself still answers S_FALSE.
    EXPECT_EQ(failureOf(document).code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(DomMalformed, NestingLimitIsAThousandElements)
{
    auto nested = [](int levels)
    {
        std::u16string xml;
        for (int i = 0; i < levels; ++i)
            xml += u"<a>";
        for (int i = 0; i < levels; ++i)
            xml += u"</a>";
        return xml;
    };
    CComPtr<IXMLDOMDocument> document = newDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The limit is inclusive: 1000 nested elements load and 1001 do not. Both texts are well
    // formed, so depth is the only thing that can make the second one fail.
    EXPECT_EQ(document->loadXML(CComBSTR(nested(1000).c_str()), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // The flag still holds true from the first load, so the next check shows that this call reset
    // it.
    EXPECT_EQ(document->loadXML(CComBSTR(nested(1001).c_str()), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(failureOf(document).code, XML_E_LIMIT_EXCEEDED);
}
