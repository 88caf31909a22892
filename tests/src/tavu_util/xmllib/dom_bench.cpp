// The DOM and the DOM route at scale, side by side with Xerces-C's own DOM on the same text: a parse,
// a walk of N siblings by nextSibling, the release of a parsed document, and an object read through
// the DOM route from a document whose root holds N siblings before its members (so that each member
// lookup walks past them), against the parse of that text alone. Runs are interleaved (the order
// alternates) and the medians compared. Not run by ctest; build it in release:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target bench_dom && build/release/bin/bench_dom [repetitions [only [large]]]
// ("release" runs only the release of a document, "route" only the parse and the persistence load).
#include "fixture.h"

#include "tavu_util/xmllib/xmlutil.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace xc = XERCES_CPP_NAMESPACE;

namespace
{
using Clock = std::chrono::steady_clock;

// Times one run only: whatever the callable creates and destroys inside itself counts, and what
// its caller prepared beforehand does not.
double millisecondsOf(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. With an even count it averages the
// middle two: 4, 1, 3, 2 gives 2.5. The list must not be empty, which main ensures by running at
// least once.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the two sides `repetitions` times, alternating which goes first, and returns both medians.
std::pair<double, double> interleaved(int repetitions, const std::function<double()>& ours,
                                      const std::function<double()>& peer)
{
    std::vector<double> a, b;
    for (int i = 0; i < repetitions; ++i)
    {
        // Even passes start with our side and odd ones with the peer, so an effect of going first
        // does not always fall on the same side.
        if (i % 2 == 0)
        {
            a.push_back(ours());
            b.push_back(peer());
        }
        else
        {
            b.push_back(peer());
            a.push_back(ours());
        }
    }
    return {median(a), median(b)};
}

std::u16string siblings(size_t count)
{
    std::u16string xml = u"<Items>";
    for (size_t i = 0; i < count; ++i)
        xml += u"<Item>x</Item>";
    return xml + u"</Items>";
}

// A stored record whose root holds `count` elements it does not read, before its own members (each
// member lookup walks past them) or after them.
std::u16string storedRecord(size_t count, bool before)
{
    CComPtr<ISPersistXml> record;
    DomRecord::create(IID_ISPersistXml, reinterpret_cast<void**>(&record));
    DomRecord::of(record)->name = u"name";
    CComBSTR xml;
    _xml_util::SaveObjectToXmlString(record, testContext(0), &xml);
    std::u16string text(xml.m_str, xml.Length());
    // The filler goes right behind the root's start tag, or right before its end tag. The first
    // search looks for the root's name and only then for the ">", so anything ahead of the root is
    // skipped.
    const size_t at = before ? text.find(u'>', text.find(u"<DomRecord")) + 1 : text.rfind(u"</DomRecord>");
    std::u16string filler;
    for (size_t i = 0; i < count; ++i)
        filler += u"<Item>x</Item>";
    return text.insert(at, filler);
}

CComPtr<IXMLDOMDocument> ourParse(const CComBSTR& xml)
{
    CComPtr<IXMLDOMDocument> document;
    _xml_util::CreateXmlDocument(&document);
    VARIANT_BOOL ok = VARIANT_FALSE;
    document->loadXML(xml, &ok);
    // Ends the program, since a document that failed to load would otherwise be timed as a very
    // fast parse.
    if (ok != VARIANT_TRUE)
    {
        std::fprintf(stderr, "the benchmark's document did not load\n");
        std::exit(1);
    }
    return document;
}

// A parsed Xerces document that can be released apart from its parser. It owns the document until
// the pointer is set to null, which tells the destructor that the release has already happened.
struct XercesDocument
{
    explicit XercesDocument(const std::u16string& text)
    {
        // The size is in bytes, two for each UTF-16 unit. The source reads the caller's text in
        // place, so the text has to live until the parse is done.
        xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size() * 2, u"bench");
        // The text carries no byte order mark, so the encoding is stated.
        source.setEncoding(u"UTF-16LE");
        parser.setDoNamespaces(true);
        parser.parse(source);
        // Adopting takes the document away from the parser, which would otherwise free it itself,
        // and makes this struct responsible for the release.
        document = parser.adoptDocument();
    }
    ~XercesDocument()
    {
        if (document)
            document->release();
    }
    xc::XercesDOMParser parser;
    xc::DOMDocument* document = nullptr;
};

void row(const char* what, size_t n, std::pair<double, double> medians, const char* peer)
{
    // The ratio is ours over the peer's, so a value above 1 means ours is slower: 30 ms against 20
    // ms prints 1.50.
    std::printf("%-34s %8zu  ours %9.2f ms  %-8s %9.2f ms  ratio %5.2f\n", what, n, medians.first, peer,
                medians.second, medians.first / medians.second);
}

// The growth of a cost per tenfold of the work, from two sizes.
double perTenfold(double small, double large, double sizeRatio)
{
    // Scales the measured growth to a size step of ten. From 10000 to 200000 siblings is a ratio
    // of 20: a cost that grows 20 times gives 20 to the power of 1/1.301, which is 10, and one
    // that grows 400 times gives 100.
    return std::pow(large / small, 1.0 / std::log10(sizeRatio));
}
} // namespace

int main(int argc, char** argv)
{
    // An argument that is no number reads as 0 and is raised to 1, so each median has at least one
    // value.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Xerces must be initialized before its first parser is made, and COM before the first
    // document is created.
    xc::XMLPlatformUtils::Initialize();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const size_t small = 10000, large = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200000;
    std::printf("medians of %d interleaved runs\n", repetitions);

    // A word other than the two tested below limits nothing, which allows a large size to be given
    // as the third argument while everything still runs.
    const std::string only = argc > 2 ? argv[2] : "";
    const bool onlyRelease = only == "release", onlyRoute = only == "route";
    double walkSmall = 0, walkLarge = 0, routeSmall = 0, routeLarge = 0;
    for (size_t n : {small, large})
    {
        if (onlyRelease)
            break;
        const std::u16string text = siblings(n);
        const CComBSTR xml(static_cast<int>(text.size()), text.data());
        // Both sides build and free their document within the timed call, so this row includes the
        // release as well as the parse.
        row("parse", n,
            interleaved(
                repetitions, [&] { return millisecondsOf([&] { ourParse(xml); }); },
                [&] { return millisecondsOf([&] { XercesDocument peer(text); }); }),
            "xerces");

        // These two documents are parsed once, outside the timing, and shared by all the save and
        // walk runs of this size.
        CComPtr<IXMLDOMDocument> ours = ourParse(xml);
        XercesDocument peer(text);
        if (!onlyRoute)
        {
            static const XMLCh ls[] = u"LS";
            xc::DOMLSSerializer* serializer =
                xc::DOMImplementationRegistry::getDOMImplementation(ls)->createLSSerializer();
            // Each side produces the whole text in memory and frees it again within the timing.
            row("save (the xml text)", n,
                interleaved(
                    repetitions,
                    [&]
                    {
                        return millisecondsOf(
                            [&]
                            {
                                CComBSTR saved;
                                ours->get_xml(&saved);
                            });
                    },
                    [&]
                    {
                        return millisecondsOf(
                            [&]
                            {
                                // The string returned belongs to the caller and has to go back
                                // through XMLString::release.
                                XMLCh* saved = serializer->writeToString(peer.document);
                                xc::XMLString::release(&saved);
                            });
                    }),
                "xerces");
            serializer->release();
        }
        size_t seen = 0;
        // With "route" the walk still runs, but only once: its row is left out, while the growth
        // line at the end still prints its figure.
        auto walk = interleaved(
            onlyRoute ? 1 : repetitions,
            [&]
            {
                return millisecondsOf(
                    [&]
                    {
                        CComPtr<IXMLDOMElement> root;
                        ours->get_documentElement(&root);
                        CComPtr<IXMLDOMNode> node;
                        root->get_firstChild(&node);
                        while (node)
                        {
                            ++seen;
                            // A new pointer for each step, because writing through the address of
                            // one that still holds a node would lose its reference. The move then
                            // hands the sibling over without counting it again, and a null sibling
                            // ends the loop.
                            CComPtr<IXMLDOMNode> next;
                            node->get_nextSibling(&next);
                            node = std::move(next);
                        }
                    });
            },
            [&]
            {
                return millisecondsOf(
                    [&]
                    {
                        for (xc::DOMNode* node = peer.document->getDocumentElement()->getFirstChild(); node;
                             node = node->getNextSibling())
                            ++seen;
                    });
            });
        if (!onlyRoute)
            row("sibling walk", n, walk, "xerces");
        (n == small ? walkSmall : walkLarge) = walk.first;

        // Compares loading an object from the stored text with merely parsing that text, so the
        // ratio tells what the load costs as a multiple of the parse.
        auto routeOver = [&](const std::u16string& stored)
        {
            // Made once, outside the timing, so that neither side pays for the conversion.
            const CComBSTR storedXml(static_cast<int>(stored.size()), stored.data());
            return interleaved(
                repetitions,
                [&]
                {
                    return millisecondsOf(
                        [&]
                        {
                            CComPtr<ISPersistXml> object;
                            _xml_util::CreateObjectFromXmlString(storedXml, nullptr, testContext(0), &object);
                            // Makes sure the load really produced a DomRecord and read it exactly
                            // once; otherwise the figures would describe something else.
                            if (!DomRecord::of(object) || DomRecord::of(object)->loads != 1)
                                std::exit(1);
                        });
                },
                [&] { return millisecondsOf([&] { ourParse(storedXml); }); });
        };
        // Only this form, with the siblings ahead of the members, feeds the growth figure. The row
        // after it shows the same load without those siblings in the way of the lookups.
        const auto route = routeOver(storedRecord(n, true));
        row("persistence load (vs its parse)", n, route, "parse");
        row("  the siblings after the members", n, routeOver(storedRecord(n, false)), "parse");
        (n == small ? routeSmall : routeLarge) = route.first;
    }
    if (!onlyRelease)
        std::printf("growth per tenfold: sibling walk %.1f, persistence load %.1f (linear: 10.0)\n",
                    perTenfold(walkSmall, walkLarge, double(large) / small),
                    perTenfold(routeSmall, routeLarge, double(large) / small));

    // Release of a document of about 10 MB (and one of 1 MB for the growth).
    double releaseSmall = 0, releaseLarge = 0;
    // The sizes are exactly ten times apart, so the growth printed below is simply the large time
    // over the small one.
    for (size_t n : {35000u, 350000u})
    {
        if (onlyRoute)
            break;
        std::u16string text = u"<Items xmlns=\"urn:lumetra-reports:schemas:report\">";
        // Each element is 30 characters long, so 350000 of them make about 10.5 million; the id
        // runs through the digits 0 to 9.
        for (size_t i = 0; i < n; ++i)
            text += u"<Item id=\"" + std::u16string(1, char16_t(u'0' + i % 10)) + u"\">some value</Item>";
        text += u"</Items>";
        const CComBSTR xml(static_cast<int>(text.size()), text.data());
        auto release = interleaved(
            repetitions,
            [&]
            {
                CComPtr<IXMLDOMDocument> document = ourParse(xml);
                // The parse above stays outside the timing. This drops the only reference held
                // here, so the cost of letting the document go falls into the measured call.
                return millisecondsOf([&] { document.Release(); });
            },
            [&]
            {
                XercesDocument peer(text);
                return millisecondsOf(
                    [&]
                    {
                        peer.document->release();
                        // Without this the destructor of the peer would release the same document
                        // a second time. The parser itself is destroyed after the timing has
                        // ended.
                        peer.document = nullptr;
                    });
            });
        char what[64];
        // The text is plain ASCII, so its count of characters equals its size in UTF-8 bytes.
        std::snprintf(what, sizeof what, "release (%.1f MB of UTF-8)", text.size() / 1e6);
        row(what, n, release, "xerces");
        (n == 35000u ? releaseSmall : releaseLarge) = release.first;
    }
    if (!onlyRoute)
        std::printf("growth per tenfold: release %.1f\n", perTenfold(releaseSmall, releaseLarge, 10));
    return 0;
}
