// The LOV servant of the Java server process, called through the system's proxies with the payloads the
// system sends: documents opened with a repository token, rowsets per group path, the logon and
// parameter values it asks for, the row limit, and the knobs that make it fail.
#include "idl/ZMAjavaserver.h"
#include "javaserverworld.h"
#include "lovrepositoryworld.h"
#include "orb/exceptions.h"
#include "orb/orb.h"
#include "testworld.h"

#include "reportengine/classes.h"
#include "reportengine/connectioninfo.h"
#include "reportengine/database.h"
#include "reportengine/fields.h"
#include "reportengine/grouppath.h"
#include "reportengine/propertybag.h"
#include "reportengine/rowset.h"
#include "reportengine/rowsetmeta.h"
#include "reportengine/serializer.h"
#include "reportengine/values.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Octets = ZMA_ZMAktlov_SeqOctet;
constexpr DWORD kContext = 23;
constexpr const char16_t* kToken = kRepositoryToken;

// A failed creation is recorded and yields a null pointer; EXPECT is used because ASSERT cannot
// return from a function with a result.
template <class I>
CComPtr<I> create(REFCLSID clsid)
{
    CComPtr<I> object;
    EXPECT_EQ(object.CoCreateInstance(clsid, nullptr, kContext), S_OK);
    return object;
}

// Serializes an object to bytes by way of a memory stream, giving the form in which the servant's
// operations take their arguments. load() is the reverse.
std::vector<unsigned char> save(IUnknown* object)
{
    CComQIPtr<IKTXmlSerialize> serializable(object);
    auto serializer = create<IKTXmlSerializer>(CLSID_KTXmlSerializer);
    CComPtr<IStream> stream;
    // The temporary creator pointer is gone after this statement; the reference obtained by
    // QueryInterface keeps the stream alive.
    create<IUnknown>(CLSID_VELMemoryStream)->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
    EXPECT_EQ(serializer->Save(serializable, stream, 7), S_OK);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<unsigned char> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // Saving leaves the stream's position behind the written data, so reading has to begin with a
    // return to the start.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

Octets octets(IUnknown* object)
{
    const std::vector<unsigned char> bytes = save(object);
    Octets sequence;
    // The sequence needs its full length before elements are assigned by index.
    sequence.length(static_cast<CORBA_ULong>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
        sequence[static_cast<CORBA_ULong>(i)] = bytes[i];
    return sequence;
}

template <class I>
CComPtr<I> load(const Octets* sequence)
{
    CComPtr<IStream> stream;
    create<IUnknown>(CLSID_VELMemoryStream)->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
    ULONG written = 0;
    // A null or empty sequence leaves the stream empty, and the failure then shows up in the
    // checks below instead of as a null access here.
    if (sequence && sequence->length())
        stream->Write(sequence->get_buffer(), sequence->length(), &written);
    CComPtr<IUnknown> root;
    EXPECT_EQ(create<IKTXmlSerializer>(CLSID_KTXmlSerializer)->Load(stream, &root), S_OK);
    CComQIPtr<I> object(root.p);
    EXPECT_TRUE(object);
    return CComPtr<I>(object.p);
}

std::u16string text(const CORBA_WChar* w) { return w ? std::u16string(w) : std::u16string(); }

// The values of a rowset's first column, batch after batch.
std::vector<std::u16string> firstColumn(IVELRowset* rowset)
{
    std::vector<std::u16string> values;
    CComPtr<IVELRecordBatches> batches;
    rowset->get_RecordBatches(&batches);
    LONG count = 0;
    if (batches)
        batches->get_Count(&count);
    for (LONG b = 0; b < count; ++b)
    {
        CComPtr<IVELRecordBatch> batch;
        batches->get_Item(b, &batch);
        LONG rows = 0;
        batch->get_RecordCount(&rows);
        for (LONG r = 0; r < rows; ++r)
        {
            CComVariant value;
            batch->get_Value(r, 0, &value);
            // A value that is not a string becomes "?", so the row still counts and a comparison
            // with expected names fails visibly.
            values.push_back(value.vt == VT_BSTR && value.bstrVal ? std::u16string(value.bstrVal) : u"?");
        }
    }
    return values;
}

// One servant call's outcome: its result and record.
struct Reply
{
    // The code is the operation's return value, and the record is owned here, so a Reply can be
    // moved about and dropped without freeing anything by hand.
    CORBA_Long code = 0;
    std::unique_ptr<ZMA_ZMAktlov_ErrorInfo> record;
    std::u16string message() const { return record ? text(record->errmsg.in()) : u"(no record)"; }
};

// Each test starts one server, opens a LOV with open() and passes the document id it gets to all
// further calls. call() wraps the operations that return a serialized object, put() those that
// take one, and createRowsets() followed by rowsets() runs a query and drains its result.
class LovServant : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { reportengine::linkReportEngineClasses(); }

    void SetUp() override { lovrepository::use(); }

    void TearDown() override
    {
        OBRelease(m_server);
        m_server = nullptr;
        // A test that never started a server leaves 0 here, and kill with pid 0 would signal the
        // test's own process group.
        if (m_child > 0)
        {
            ::kill(m_child, SIGTERM);
            int status;
            ::waitpid(m_child, &status, 0);
        }
        unsetenv("KTLOV_JAVASERVER_KNOBS");
        unsetenv("KTLOV_REPOSITORY");
    }

    // Meant to be called once per test: m_child and m_server hold a single process and a single
    // proxy. The knobs are set before the spawn because the child copies the environment at that
    // moment.
    ZMA_ZMAjavaserver_JavaServer* start(const std::string& knobs = "")
    {
        setenv("KTLOV_JAVASERVER_KNOBS", knobs.c_str(), 1);
        const fs::path ior = m_world.dir() / "server.IOR";
        std::vector<std::string> args = {(TestWorld::binDir() / "ktlov_javaserver").string(),
                                         "-DrefFile=" + ior.string(), "com.orvane.data.javaserver.KTDB_JavaServerImpl"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // When the time runs out the loop just ends; the missing reference then surfaces in the
        // steps below, at the latest in the check of m_server.
        while (!(fs::exists(ior) && fs::file_size(ior) > 0) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::ifstream in(ior, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int argc = 0;
        CORBA_ORB_var orb = CORBA_ORB_init(argc, nullptr);
        CORBA_Object_var object = orb->string_to_object(text.c_str());
        m_server = ZMA_ZMAjavaserver_JavaServer::_narrow(object.in());
        EXPECT_NE(m_server, nullptr);
        return m_server;
    }

    // The id is passed by reference, so the servant's value replaces the caller's, also on a
    // refusal. The raw record pointer goes straight into the Reply, which frees it.
    Reply open(const char16_t* cuid, CORBA_Long* id, const char16_t* token = kToken)
    {
        Reply reply;
        ZMA_ZMAktlov_ErrorInfo* record = nullptr;
        reply.code = m_server->initializationEx(token, cuid, u"ktlov", *id, record);
        reply.record.reset(record);
        return reply;
    }

    // The operation is a member pointer of the ktlov interface, which the JavaServer proxy
    // inherits, so one helper serves the schema, the missing logons and the missing parameters.
    // Whatever out held before is freed, which lets a test pass the same pointer again.
    Reply call(CORBA_Long (ZMA_ZMAktlov_ktlov::*operation)(CORBA_Long, ZMA_ZMAktlov_SeqOctet*&, ZMA_ZMAktlov_ErrorInfo*&),
               CORBA_Long id, std::unique_ptr<Octets>* out)
    {
        Reply reply;
        ZMA_ZMAktlov_ErrorInfo* record = nullptr;
        Octets* octets = nullptr;
        reply.code = (m_server->*operation)(id, octets, record);
        reply.record.reset(record);
        out->reset(octets);
        return reply;
    }

    Reply put(CORBA_Long (ZMA_ZMAktlov_ktlov::*operation)(CORBA_Long, const ZMA_ZMAktlov_SeqOctet&, ZMA_ZMAktlov_ErrorInfo*&),
              CORBA_Long id, IUnknown* object)
    {
        Reply reply;
        ZMA_ZMAktlov_ErrorInfo* record = nullptr;
        // The object is serialized afresh on every call, so changes made to it since the last put
        // are sent too.
        reply.code = (m_server->*operation)(id, octets(object), record);
        reply.record.reset(record);
        return reply;
    }

    // createRowsets for the given paths (each a list of field[value] elements) over the first level
    // field of the servant's schema that has this name.
    Reply createRowsets(CORBA_Long id, const std::vector<std::vector<std::u16string>>& paths, const char16_t* table,
                        const char16_t* field)
    {
        // The column is taken from the servant's own schema and not built by hand, so the metadata
        // sent back describes a field just as the servant published it.
        std::unique_ptr<Octets> schema;
        Reply got = call(&ZMA_ZMAktlov_ktlov::getDbSchema, id, &schema);
        EXPECT_EQ(got.code, 0) << win::toUtf8(got.message());
        CComPtr<IVELDatabase> database = load<IVELDatabase>(schema.get());
        CComPtr<IVELTables> tables;
        database->get_Tables(&tables);
        // Starting at -1 makes a failed search show: get_Item is then asked for an index no table
        // has, and its check reports it.
        LONG index = -1;
        tables->FindByAlias(CComBSTR(table), &index);
        CComPtr<IVELTable> t;
        CComPtr<IVELFields> fields;
        EXPECT_EQ(tables->get_Item(index, &t), S_OK);
        t->get_Fields(&fields);
        LONG found = -1;
        fields->Find(CComBSTR(field), static_cast<KtFieldDisplayNameTypeEnum>(0), vqLocaleUserDefault, &found);
        CComPtr<IVELField> column;
        EXPECT_EQ(fields->get_Item(found, &column), S_OK);
        // The metadata names this single field, which is why firstColumn() is enough to read the
        // resulting rowsets.
        auto metaFields = create<IVELFields>(CLSID_VELFields);
        metaFields->Add(column);
        auto meta = create<IVELRowsetMetaData>(CLSID_VELRowsetMetaData);
        meta->put_Fields(metaFields);

        ZMA_ZMAktlov_SeqXMLGroupPaths sequence;
        // An outer list with one empty path, written {{}}, sends one group path without elements,
        // which asks for the top level. It is not the same as an empty outer list, which would
        // send no path at all.
        sequence.length(static_cast<CORBA_ULong>(paths.size()));
        for (size_t i = 0; i < paths.size(); ++i)
        {
            auto path = create<IVELGroupPath>(CLSID_VELGroupPath);
            // The elements carry their field's name, as in Country[Canada], and the path has to be
            // told so.
            path->put_FieldNamed(VARIANT_TRUE);
            for (const std::u16string& element : paths[i])
                path->Add(CComVariant(CComBSTR(element.c_str())));
            sequence[static_cast<CORBA_ULong>(i)] = octets(path);
        }
        Reply reply;
        ZMA_ZMAktlov_ErrorInfo* record = nullptr;
        reply.code = m_server->createRowsets(id, sequence, octets(meta), record);
        reply.record.reset(record);
        return reply;
    }

    // Every rowset that follows, each as its first column, and the more-rowsets flag of each.
    std::vector<std::pair<std::vector<std::u16string>, bool>> rowsets(CORBA_Long id)
    {
        std::vector<std::pair<std::vector<std::u16string>, bool>> all;
        // The loop follows the servant's flag; the bound of 100 keeps a flag that never clears
        // from hanging the test.
        for (bool more = true; more && all.size() < 100;)
        {
            ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
            Octets* rowset = nullptr;
            CORBA_Boolean flag = 0;
            const CORBA_Long code = m_server->getNextRowset(id, rowset, flag, raw);
            // Both results are taken into owners before the code is looked at, so leaving the loop
            // on an error leaks neither.
            std::unique_ptr<ZMA_ZMAktlov_ErrorInfo> record(raw);
            std::unique_ptr<Octets> owned(rowset);
            EXPECT_EQ(code, 0) << (record ? win::toUtf8(text(record->errmsg.in())) : "");
            if (code != 0)
                break;
            all.emplace_back(firstColumn(load<IVELRowset>(owned.get())), flag != 0);
            more = flag != 0;
        }
        return all;
    }

    TestWorld m_world;
    pid_t m_child = 0;
    ZMA_ZMAjavaserver_JavaServer* m_server = nullptr;
};

// Drops the flags and the borders between rowsets, for checks where just the values and their
// order count.
std::vector<std::u16string> joined(const std::vector<std::pair<std::vector<std::u16string>, bool>>& rowsets)
{
    std::vector<std::u16string> all;
    for (const auto& [values, more] : rowsets)
        all.insert(all.end(), values.begin(), values.end());
    return all;
}
} // namespace

TEST_F(LovServant, ServesTheLevelsOfAnLovRowsetAfterRowset)
{
    // With three rows to a rowset the eight countries arrive as 3, 3 and 2, and the flag reads
    // true, true, false.
    start("rowsetrows=3");
    CORBA_Long id = 0;
    Reply opened = open(kGeoLov, &id);
    ASSERT_EQ(opened.code, 0) << win::toUtf8(opened.message());
    ASSERT_TRUE(opened.record) << "every answer carries a record";
    EXPECT_GT(id, 0);

    // Nothing is missing for a database without a logon or parameters.
    std::unique_ptr<Octets> infos;
    ASSERT_EQ(call(&ZMA_ZMAktlov_ktlov::getConnectionInfosForMissingInfo, id, &infos).code, 0);
    LONG count = -1;
    load<IVELConnectionInfos>(infos.get())->get_Count(&count);
    EXPECT_EQ(count, 0);
    std::unique_ptr<Octets> parameters;
    ASSERT_EQ(call(&ZMA_ZMAktlov_ktlov::getParamsForMissingInfo, id, &parameters).code, 0);
    load<IVELFields>(parameters.get())->get_Count(&count);
    EXPECT_EQ(count, 0);

    // The top level: eight countries in rowsets of three, the last one saying that none follows.
    Reply created = createRowsets(id, {{}}, u"city", u"Country");
    ASSERT_EQ(created.code, 0) << win::toUtf8(created.message());
    const auto countries = rowsets(id);
    ASSERT_EQ(countries.size(), 3u);
    EXPECT_EQ(countries[0].first, (std::vector<std::u16string>{u"Australia", u"Brazil", u"Canada"}));
    EXPECT_TRUE(countries[0].second);
    EXPECT_TRUE(countries[1].second);
    EXPECT_FALSE(countries[2].second);
    EXPECT_EQ(countries[2].first.size(), 2u);

    // A level below two chosen countries: one rowset run per path, in the order of the paths.
    created = createRowsets(id, {{u"Country[Canada]"}, {u"Country[Kenya]"}}, u"city", u"Region");
    ASSERT_EQ(created.code, 0) << win::toUtf8(created.message());
    EXPECT_EQ(joined(rowsets(id)), (std::vector<std::u16string>{u"Alberta", u"British Columbia", u"Manitoba",
                                                                 u"Ontario", u"Quebec", u"Central", u"Coast",
                                                                 u"Nairobi", u"Rift Valley", u"Western"}));

    // A path or a field that the LOV does not name is refused with its record.
    created = createRowsets(id, {{u"Continent[Asia]"}}, u"city", u"Region");
    EXPECT_EQ(created.code, -1);
    EXPECT_NE(created.message().find(u"names no level"), std::u16string::npos) << win::toUtf8(created.message());

    // The row limit cuts each rowset run.
    Reply limited;
    ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
    // The limit belongs to the document and is set before the rowsets are created. With 2, the run
    // of eight countries ends after Australia and Brazil.
    limited.code = m_server->setMaximumRecords(id, 2, raw);
    limited.record.reset(raw);
    ASSERT_EQ(limited.code, 0);
    ASSERT_EQ(createRowsets(id, {{}}, u"city", u"Country").code, 0);
    EXPECT_EQ(joined(rowsets(id)), (std::vector<std::u16string>{u"Australia", u"Brazil"}));

    // Past the last rowset there is none; an ended document is no document.
    std::unique_ptr<Octets> none;
    // It starts as true so that the check below proves the servant cleared it.
    CORBA_Boolean more = 1;
    ZMA_ZMAktlov_ErrorInfo* record = nullptr;
    Octets* rowset = nullptr;
    EXPECT_EQ(m_server->getNextRowset(id, rowset, more, record), -1);
    none.reset(rowset);
    delete record;
    EXPECT_FALSE(more);
    EXPECT_EQ(m_server->terminationEx(id, record), 0);
    // Each call stores a new record in the same pointer, so the old one has to be freed in
    // between.
    delete record;
    EXPECT_EQ(m_server->terminationEx(id, record), -1);
    std::unique_ptr<ZMA_ZMAktlov_ErrorInfo> gone(record);
    EXPECT_NE(text(gone->errmsg.in()).find(u"No servant document"), std::u16string::npos);
}

TEST_F(LovServant, AsksForTheLogonAndTheParameterValuesItNeeds)
{
    // The servant asks for one thing at a time. createRowsets answers 0x1001 until the logon is
    // right, then 0x1002 until the parameter has a value, and 0 after that; the test walks through
    // these answers on one document.
    start();
    CORBA_Long id = 0;
    ASSERT_EQ(open(kShopsLov, &id).code, 0);

    Reply created = createRowsets(id, {{}}, u"shop", u"Country");
    EXPECT_EQ(created.code, 0x1001) << win::toUtf8(created.message());
    std::unique_ptr<Octets> infos;
    ASSERT_EQ(call(&ZMA_ZMAktlov_ktlov::getConnectionInfosForMissingInfo, id, &infos).code, 0);
    CComPtr<IVELConnectionInfos> needing = load<IVELConnectionInfos>(infos.get());
    LONG count = 0;
    needing->get_Count(&count);
    // An ASSERT, because the first item is fetched and used right after.
    ASSERT_EQ(count, 1);
    CComPtr<IVELConnectionInfo> info;
    needing->get_Item(0, &info);

    // A wrong password is refused again; the right one lets the parameter be asked for.
    info->put_UserName(CComBSTR(u"analyst"));
    info->put_Password(CComBSTR(u"wrong"));
    auto answered = create<IVELConnectionInfos>(CLSID_VELConnectionInfos);
    answered->Add(info);
    ASSERT_EQ(put(&ZMA_ZMAktlov_ktlov::putConnectionInfosForMissingInfo, id, answered).code, 0);
    EXPECT_EQ(createRowsets(id, {{}}, u"shop", u"Country").code, 0x1001);
    // Only the password changes. The collection already holds this info object, so sending the
    // collection again carries the new password.
    info->put_Password(CComBSTR(u"lovsample"));
    ASSERT_EQ(put(&ZMA_ZMAktlov_ktlov::putConnectionInfosForMissingInfo, id, answered).code, 0);
    EXPECT_EQ(createRowsets(id, {{}}, u"shop", u"Country").code, 0x1002);

    std::unique_ptr<Octets> parameters;
    ASSERT_EQ(call(&ZMA_ZMAktlov_ktlov::getParamsForMissingInfo, id, &parameters).code, 0);
    CComPtr<IVELFields> fields = load<IVELFields>(parameters.get());
    fields->get_Count(&count);
    ASSERT_EQ(count, 1);
    CComPtr<IVELField> field;
    fields->get_Item(0, &field);
    // The parameter's name and values are reached through a second interface of the same field
    // object. Values put through it are therefore part of the fields collection that is sent back
    // below.
    CComQIPtr<IVELParameterField> parameter(field.p);
    ASSERT_TRUE(parameter);
    CComBSTR name;
    parameter->get_Name(&name);
    EXPECT_EQ(std::u16string(name.m_str), u"Channel");
    auto values = create<IVELValues>(CLSID_VELValues);
    auto value = create<IVELValue>(CLSID_VELValue);
    value->put_Value(CComVariant(CComBSTR(u"Online")));
    values->Add(value);
    parameter->put_CurrentValues(values);
    ASSERT_EQ(put(&ZMA_ZMAktlov_ktlov::putParamValuesForMissingInfo, id, fields).code, 0);

    created = createRowsets(id, {{}}, u"shop", u"Country");
    ASSERT_EQ(created.code, 0) << win::toUtf8(created.message());
    EXPECT_EQ(joined(rowsets(id)).size(), 8u);
    // The servant is asked again, and the list from the first time is replaced and freed by the
    // helper.
    call(&ZMA_ZMAktlov_ktlov::getParamsForMissingInfo, id, &parameters);
    load<IVELFields>(parameters.get())->get_Count(&count);
    EXPECT_EQ(count, 0) << "a parameter with values is asked for no more";
}

TEST_F(LovServant, RefusesTokensAndLovsTheRepositoryDoesNotKnow)
{
    start();
    // The reason is a part of the message that tells the cases apart: the first two fail on the
    // token although the LOV exists, the other three on the LOV although the token is good.
    struct Case
    {
        const char16_t* token;
        const char16_t* cuid;
        const char16_t* reason;
    } cases[] = {
        {u"ktlov-sample-token", kGeoLov, u"token"},
        {u"", kGeoLov, u"token"},
        {kToken, u"LvMissing", u"no LOV"},
        {kToken, u"FdGeoCountry", u"no LOV"},
        {kToken, u"", u"no LOV"},
    };
    for (const Case& c : cases)
    {
        // A value no refusal should return, so the check for 0 shows that the servant set it.
        CORBA_Long id = 99;
        Reply refused = open(c.cuid, &id, c.token);
        EXPECT_EQ(refused.code, -1) << win::toUtf8(c.cuid);
        EXPECT_EQ(id, 0);
        ASSERT_TRUE(refused.record);
        EXPECT_EQ(refused.record->errCode, -1);
        EXPECT_NE(refused.message().find(c.reason), std::u16string::npos) << win::toUtf8(refused.message());
    }
}

TEST_F(LovServant, KnobsMakeAnOperationFailWithARecordOrASystemException)
{
    // One knob string holds two entries: the first makes createRowsets return the given code with
    // a record, the second makes getNextRowset raise a system exception.
    start("servanterror=createRowsets:0x1002,sysexception=getNextRowset");
    CORBA_Long id = 0;
    ASSERT_EQ(open(kGeoLov, &id).code, 0);
    // The helper fetches the schema first and expects that to succeed, so this also shows that the
    // knob touches the named operation alone.
    Reply created = createRowsets(id, {{}}, u"city", u"Country");
    EXPECT_EQ(created.code, 0x1002);
    ASSERT_TRUE(created.record);
    EXPECT_EQ(created.record->errCode, 0x1002);
    // The code is the one used for missing parameter values, so the message is what shows that the
    // knob caused it.
    EXPECT_EQ(created.message(), u"error record asked for");
    ZMA_ZMAktlov_ErrorInfo* record = nullptr;
    Octets* rowset = nullptr;
    CORBA_Boolean more = 0;
    EXPECT_THROW(m_server->getNextRowset(id, rowset, more, record), CORBA_SystemException);
    EXPECT_NO_THROW(m_server->ping()) << "the server goes on";
}
