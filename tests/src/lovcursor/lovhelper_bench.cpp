// Benchmark, not a test (ctest does not run it). Build it in a release tree and run it:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release -j 6 --target bench_lovcursor_lovhelper
//   build/release/bin/bench_lovcursor_lovhelper
// Two workloads, each at three sizes growing tenfold, each beside a peer that does the least the same
// job needs, run interleaved in fresh processes (so each reports its own peak memory), seven rounds:
// - paths: group paths and rowset metadata for a five-level tree, one request per chosen-value
//   combination (buildGroupPaths with four chosen values, buildRowsetMeta for the fifth level's field
//   and its description); peer: the same element texts built as plain strings.
// - rowset: serialize and deSerialize of a rowset of one record batch with N rows (a city and its
//   code); peer: Xerces-C's SAX parser reading the same octets with a handler that does nothing.
// It prints the median time per round, the cost per row and the peak resident memory of each.
#include "lovcontext.h"

#include "lovcursor/lovhelper.h"

#include "atl/object.h"
#include "atl/variant.h"
#include "reportengine/classes.h"
#include "reportengine/rowset.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char16_t* const kLevels[] = {u"Country", u"Region", u"City", u"District", u"Street"};
const char16_t* const kCodes[] = {u"CountryCode", u"RegionCode", u"CityCode", u"DistrictCode", u"StreetCode"};

template <class I>
CComPtr<I> make(REFCLSID clsid)
{
    CComPtr<I> object;
    if (FAILED(object.CoCreateInstance(clsid, nullptr, CLSCTX_ALL)))
        std::abort();
    return object;
}

CComPtr<IVELDBField> field(const char16_t* name)
{
    CComPtr<IVELDBField> f = make<IVELDBField>(CLSID_VELDBField);
    f->put_Name(CComBSTR(name));
    f->put_TableName(CComBSTR(u"c"));
    return f;
}

// The chosen values of combination i: four digits of i, one per level above the fifth.
std::u16string choice(size_t i, int level)
{
    for (int l = 0; l < level; ++l)
        i /= 10;
    std::string text = "value " + std::to_string(i % 10);
    return std::u16string(text.begin(), text.end());
}

void runPaths(size_t combinations)
{
    CComPtr<ILOVField> root, previous;
    CComPtr<IVELDatabase> database = make<IVELDatabase>(CLSID_VELDatabase);
    CComPtr<IVELTables> tables;
    database->get_Tables(&tables);
    CComPtr<IVELTable> table = make<IVELTable>(CLSID_VELTable);
    table->put_Alias(CComBSTR(u"c"));
    CComPtr<IVELFields> tableFields;
    table->get_Fields(&tableFields);
    tables->Add(table);
    for (int l = 0; l < 5; ++l)
    {
        CComPtr<ILOVField> node = make<ILOVField>(CLSID_LOVField), code = make<ILOVField>(CLSID_LOVField);
        node->put_Name(CComBSTR(kLevels[l]));
        node->put_Field(field(kLevels[l]));
        code->put_Name(CComBSTR(kCodes[l]));
        code->put_Field(field(kCodes[l]));
        node->put_Sibling(code);
        tableFields->Add(field(kLevels[l]));
        tableFields->Add(field(kCodes[l]));
        if (previous)
            previous->put_Child(node);
        else
            root = node;
        previous = node;
    }
    CComPtr<IVELStrings> names = make<IVELStrings>(CLSID_VELStrings);
    names->Add(CComBSTR(kLevels[4]));
    names->Add(CComBSTR(kCodes[4]));
    GroupPathList paths;
    paths.reserve(combinations);
    std::vector<CComPtr<IVELRowsetMetaData>> metas;
    metas.reserve(combinations);
    for (size_t i = 0; i < combinations; ++i)
    {
        std::vector<std::pair<const char16_t*, CComVariant>> chosen;
        for (int l = 0; l < 4; ++l)
            chosen.emplace_back(kLevels[l], CComVariant(choice(i, l).c_str()));
        CComPtr<ILOVContext> hold = makeContext(chosen);
        buildGroupPaths(hold, root, paths);
        CComPtr<IVELRowsetMetaData> meta = make<IVELRowsetMetaData>(CLSID_VELRowsetMetaData);
        buildRowsetMeta(database, names, root, meta, true);
        metas.push_back(meta);
    }
    if (paths.size() != combinations)
        std::abort();
}

void runPathsPeer(size_t combinations)
{
    std::vector<std::vector<std::u16string>> paths;
    paths.reserve(combinations);
    std::vector<std::vector<std::u16string>> metas;
    metas.reserve(combinations);
    for (size_t i = 0; i < combinations; ++i)
    {
        std::vector<std::u16string> path;
        for (int l = 0; l < 4; ++l)
            path.push_back(reportengine::groupPathElement(kLevels[l], choice(i, l)));
        paths.push_back(std::move(path));
        metas.push_back({kLevels[4], kCodes[4]});
    }
}

// A rowset of one record batch with N rows of two columns: a city and its code.
CComPtr<IVELRowset> rows(size_t count)
{
    CComPtr<IVELRecordBatch> batch = make<IVELRecordBatch>(CLSID_VELRecordBatch);
    CComPtr<IVELFields> columns = make<IVELFields>(CLSID_VELFields);
    columns->Add(field(u"City"));
    columns->Add(field(u"CityCode"));
    batch->put_Fields(columns);
    for (size_t i = 0; i < count; ++i)
    {
        std::string city = "City " + std::to_string(i);
        std::string code = "C" + std::to_string(i * 7919 % 100000);
        CComVariant row[2] = {CComVariant(std::u16string(city.begin(), city.end()).c_str()),
                              CComVariant(std::u16string(code.begin(), code.end()).c_str())};
        batch->AppendRow(2, row);
    }
    CComPtr<IVELRowset> rowset = make<IVELRowset>(CLSID_VELRowset);
    CComPtr<IVELRecordBatches> batches;
    rowset->get_RecordBatches(&batches);
    batches->Add(batch);
    return rowset;
}

void runRowset(size_t count)
{
    CComPtr<IVELRowset> rowset = rows(count);
    ZMA_ZMAktlov_SeqOctet octets;
    serialize(rowset, &octets);
    CComPtr<IUnknown> back;
    deSerialize(&octets, &back);
    CComPtr<IVELRowset> loaded;
    back->QueryInterface(IID_IVELRowset, reinterpret_cast<void**>(&loaded));
    CComPtr<IVELRecordBatches> batches;
    loaded->get_RecordBatches(&batches);
    CComPtr<IVELRecordBatch> batch;
    batches->get_Item(0, &batch);
    LONG n = 0;
    batch->get_RecordCount(&n);
    if (static_cast<size_t>(n) != count)
        std::abort();
}

// The rowset's octets as a file, for the peer to read.
std::string documentPath(size_t count)
{
    return "/tmp/bench_lovhelper_rowset_" + std::to_string(getuid()) + "_" + std::to_string(count) + ".xml";
}

void writeDocument(size_t count)
{
    CComPtr<IVELRowset> rowset = rows(count);
    ZMA_ZMAktlov_SeqOctet octets;
    serialize(rowset, &octets);
    FILE* file = std::fopen(documentPath(count).c_str(), "wb");
    if (!file || std::fwrite(octets.get_buffer(), 1, octets.length(), file) != octets.length())
        std::abort();
    std::fclose(file);
}

std::string g_document;

void runRowsetPeer(size_t)
{
    xercesc::XMLPlatformUtils::Initialize();
    std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
    xercesc::DefaultHandler handler;
    reader->setContentHandler(&handler);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(g_document.data()), g_document.size(), u"");
    reader->parse(source);
}

// One measured run in this process: "<seconds> <peak KiB>".
int child(const std::string& workload, size_t size)
{
    reportengine::linkReportEngineClasses();
    bool peer = workload.ends_with("-peer");
    void (*run)(size_t) = workload.starts_with("paths") ? (peer ? runPathsPeer : runPaths)
                                                        : (peer ? runRowsetPeer : runRowset);
    if (workload == "rowset-document")
    {
        writeDocument(size);
        std::printf("0 0\n");
        return 0;
    }
    if (workload == "rowset-peer")
    {
        FILE* file = std::fopen(documentPath(size).c_str(), "rb");
        if (!file)
            std::abort();
        char block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
            g_document.append(block, n);
        std::fclose(file);
    }
    auto start = std::chrono::steady_clock::now();
    run(size);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
    return 0;
}

struct Sample
{
    double seconds;
    long peakKiB;
};

Sample measure(const char* self, const std::string& workload, size_t size)
{
    std::string command = std::string(self) + " " + workload + " " + std::to_string(size);
    FILE* pipe = popen(command.c_str(), "r");
    Sample sample{0, 0};
    if (!pipe || std::fscanf(pipe, "%lf %ld", &sample.seconds, &sample.peakKiB) != 2)
        std::fprintf(stderr, "run failed: %s\n", command.c_str());
    if (pipe)
        pclose(pipe);
    return sample;
}

template <class T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3)
        return child(argv[1], std::strtoull(argv[2], nullptr, 10));
    const int rounds = 7;
    struct Workload
    {
        const char* name;
        std::vector<size_t> sizes;
        const char* unit;
    };
    const Workload workloads[] = {{"paths", {1000, 10000, 100000}, "request"}, {"rowset", {1000, 10000, 100000}, "row"}};
    for (const Workload& w : workloads)
    {
        std::printf("%s (median of %d interleaved rounds)\n", w.name, rounds);
        std::printf("  %8s  %10s %10s %12s %12s %10s %10s %7s\n", "size", "ours ms", "peer ms", "ours us/", "peer us/",
                    "ours MiB", "peer MiB", "ratio");
        for (size_t size : w.sizes)
        {
            if (std::string(w.name) == "rowset")
                measure(argv[0], "rowset-document", size);
            std::vector<double> ours, peer;
            std::vector<long> oursMem, peerMem;
            for (int r = 0; r < rounds; ++r)
            {
                Sample a = measure(argv[0], w.name, size);
                Sample b = measure(argv[0], std::string(w.name) + "-peer", size);
                ours.push_back(a.seconds), oursMem.push_back(a.peakKiB);
                peer.push_back(b.seconds), peerMem.push_back(b.peakKiB);
            }
            double o = median(ours), p = median(peer);
            std::printf("  %8zu  %10.1f %10.1f %12.3f %12.3f %10.1f %10.1f %7.1f\n", size, o * 1e3, p * 1e3,
                        o * 1e6 / double(size), p * 1e6 / double(size), median(oursMem) / 1024.0,
                        median(peerMem) / 1024.0, o / p);
        }
        std::printf("  (per %s; ratio = ours / peer)\n", w.unit);
        for (size_t size : w.sizes)
            std::remove(documentPath(size).c_str());
    }
    return 0;
}
