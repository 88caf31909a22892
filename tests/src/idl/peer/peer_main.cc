// The omniORB peer of the IDL interoperability tests. It serves:
//   1. a JavaServer servant (omniidl's skeleton of the system's .idl files) whose operations keep
//      every in and inout value in the stash under "in:<op>.<parameter>" and answer every out and
//      inout value and the result from the stash ("out:<op>.<parameter>", "out:<op>.result");
//   2. the stash itself (stash.idl);
//   3. a forwarder: every request to it is forwarded to the JavaServer object, and counted in the
//      stash under "forwarder.hits";
//   4. a forward loop: every request to it is forwarded to itself.
// It prints the four IORs, one a line, in that order, and ends when its standard input closes.
#include "ZMAjavaserver.hh"
#include "stash.hh"

#include <omniORB4/CORBA.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::mutex g_lock;  // guards g_kept
std::map<std::string, CORBA::Any> g_kept;

void keep(const std::string& key, const CORBA::Any& value)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_kept[key] = value;
}

CORBA::Any answer(const std::string& key)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_kept.find(key);
    if (it == g_kept.end())
        throw CORBA::BAD_PARAM(1, CORBA::COMPLETED_NO);
    return it->second;
}

void checked(bool extracted, const char*)
{
    if (!extracted)
        throw CORBA::BAD_PARAM(2, CORBA::COMPLETED_NO);
}

CORBA::ORB_var g_orb;

#include "peer_typecodes.inc"

class JavaServerServant : public POA_ZMA::ZMAjavaserver::JavaServer {
public:
#include "peer_servant.inc"
};

// Where two TypeCodes first differ, for the test's failure message.
// Two quirks of omniidl's TypeCodes set `quirk` and let the walk go on: a union's discriminator
// lacks the alias it was declared with, and a member named like a C++ keyword carries the C++
// mapping's "_cxx_" prefix (datum_value's branch "bool"). Ours follow the IDL in both.
std::string difference(CORBA::TypeCode_ptr a, CORBA::TypeCode_ptr b, const std::string& path, bool& quirk)
{
    if (std::count(path.begin(), path.end(), '/') > 40)  // a recursive type: leave it to equal()
        return a->equal(b) ? "" : path + ": not equal";
    if (a->kind() != b->kind())
        return path + ": kind " + std::to_string(a->kind()) + " against " + std::to_string(b->kind());
    switch (a->kind()) {
    case CORBA::tk_objref:
    case CORBA::tk_struct:
    case CORBA::tk_union:
    case CORBA::tk_enum:
    case CORBA::tk_alias:
        if (std::string(a->id()) != b->id())
            return path + ": id " + a->id() + " against " + b->id();
        if (std::string(a->name()) != b->name())
            return path + ": name " + a->name() + " against " + b->name();
        break;
    default:
        break;
    }
    switch (a->kind()) {
    case CORBA::tk_struct:
    case CORBA::tk_union:
    case CORBA::tk_enum: {
        if (a->member_count() != b->member_count())
            return path + ": member count";
        if (a->kind() == CORBA::tk_union) {
            if (a->default_index() != b->default_index())
                return path + ": default index " + std::to_string(a->default_index()) + " against " +
                       std::to_string(b->default_index());
            CORBA::TypeCode_var da = a->discriminator_type(), db = b->discriminator_type();
            if (da->kind() == CORBA::tk_alias && db->kind() != CORBA::tk_alias) {
                quirk = true;
                da = da->content_type();
            }
            std::string d = difference(da, db, path + "/switch", quirk);
            if (!d.empty())
                return d;
        }
        for (CORBA::ULong i = 0; i < a->member_count(); ++i) {
            std::string m = path + "/" + a->member_name(i);
            if (std::string(a->member_name(i)) != b->member_name(i)) {
                if (std::string("_cxx_") + a->member_name(i) != b->member_name(i))
                    return m + ": name against " + b->member_name(i);
                quirk = true;
            }
            if (a->kind() == CORBA::tk_enum)
                continue;
            if (a->kind() == CORBA::tk_union) {
                CORBA::Any_var la = a->member_label(i), lb = b->member_label(i);
                CORBA::TypeCode_var ta = la->type(), tb = lb->type();
                if (!ta->equal(tb))
                    return m + ": label type";
            }
            CORBA::TypeCode_var ma = a->member_type(i), mb = b->member_type(i);
            std::string d = difference(ma, mb, m, quirk);
            if (!d.empty())
                return d;
        }
        return "";
    }
    case CORBA::tk_alias:
    case CORBA::tk_sequence: {
        CORBA::TypeCode_var ca = a->content_type(), cb = b->content_type();
        return difference(ca, cb, path + "/content", quirk);
    }
    default:
        return a->equal(b) ? "" : path + ": not equal";
    }
}

class StashServant : public POA_IdlTest::Stash {
public:
    // A key "typed:<constant>" has the value decoded into omniORB's C++ type of that constant and
    // encoded again before it is kept.
    void put(const char* key, const CORBA::Any& value) override
    {
        const std::string name(key);
        if (name.rfind("typed:", 0) == 0) {
            CORBA::Any retyped(value);
            if (!retype(name.substr(6), retyped))
                throw CORBA::BAD_PARAM(3, CORBA::COMPLETED_NO);
            keep(name, retyped);
            return;
        }
        keep(name, value);
    }

    CORBA::Any* take(const char* key) override { return new CORBA::Any(answer(key)); }

    CORBA::Boolean checkTypeCode(const char* name, CORBA::TypeCode_ptr tc, CORBA::String_out detail) override
    {
        CORBA::TypeCode_var generated = omniTypeCode(g_orb, name);
        if (CORBA::is_nil(generated)) {
            detail = CORBA::string_dup("no such constant");
            return false;
        }
        // Compared as omniORB sends it: in memory omniORB marks a union without a default branch
        // with the index -2, on the wire (and so in every TypeCode it receives) that is -1.
        cdrMemoryStream stream;
        CORBA::TypeCode::marshalTypeCode(generated, stream);
        CORBA::TypeCode_var mine = CORBA::TypeCode::unmarshalTypeCode(stream);
        if (tc->equal(mine)) {
            detail = CORBA::string_dup("");
            return true;
        }
        bool quirk = false;
        std::string where = difference(tc, mine, name, quirk);
        if (where.empty() && quirk) {
            detail = CORBA::string_dup("equal but for omniidl's quirks");
            return true;
        }
        detail = CORBA::string_dup(where.empty() ? "not equal" : where.c_str());
        return false;
    }
};

// Forwards every request, through the DSI, to a fixed target.
class Forwarder : public PortableServer::DynamicImplementation {
public:
    Forwarder(const char* hitsKey) : m_hitsKey(hitsKey) {}
    void target(CORBA::Object_ptr target) { m_target = CORBA::Object::_duplicate(target); }

    void invoke(CORBA::ServerRequest_ptr) override
    {
        if (m_hitsKey) {
            CORBA::ULong hits = 0;
            {
                std::lock_guard<std::mutex> guard(g_lock);
                auto it = g_kept.find(m_hitsKey);
                if (it != g_kept.end())
                    it->second >>= hits;
            }
            CORBA::Any any;
            any <<= hits + 1;
            keep(m_hitsKey, any);
        }
        throw omniORB::LOCATION_FORWARD(CORBA::Object::_duplicate(m_target));
    }

    char* _primary_interface(const PortableServer::ObjectId&, PortableServer::POA_ptr) override
    {
        return CORBA::string_dup("IDL:ZMA/ZMAjavaserver/JavaServer:1.0");
    }

private:
    const char* m_hitsKey;
    CORBA::Object_var m_target;
};

}  // namespace

int main(int argc, char** argv)
{
    g_orb = CORBA::ORB_init(argc, argv);
    CORBA::Object_var rootObject = g_orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(rootObject);

    JavaServerServant* javaServer = new JavaServerServant;
    StashServant* stash = new StashServant;
    Forwarder* forwarder = new Forwarder("forwarder.hits");
    Forwarder* loop = new Forwarder(nullptr);

    PortableServer::ObjectId_var id1 = poa->activate_object(javaServer);
    PortableServer::ObjectId_var id2 = poa->activate_object(stash);
    PortableServer::ObjectId_var id3 = poa->activate_object(forwarder);
    PortableServer::ObjectId_var id4 = poa->activate_object(loop);
    CORBA::Object_var o1 = poa->id_to_reference(id1);
    CORBA::Object_var o2 = poa->id_to_reference(id2);
    CORBA::Object_var o3 = poa->id_to_reference(id3);
    CORBA::Object_var o4 = poa->id_to_reference(id4);
    forwarder->target(o1);
    loop->target(o4);

    for (CORBA::Object_ptr o : {o1.in(), o2.in(), o3.in(), o4.in()}) {
        CORBA::String_var ior = g_orb->object_to_string(o);
        std::cout << ior.in() << std::endl;
    }

    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();

    // Ends with the test process, however that ends.
    std::thread([] {
        char buffer[64];
        while (read(0, buffer, sizeof buffer) > 0) {
        }
        _exit(0);
    }).detach();

    g_orb->run();
    return 0;
}
