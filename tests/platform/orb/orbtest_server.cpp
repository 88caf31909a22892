// The test peer: an omniORB server with two Echo objects, "primary" and "secondary", under a
// persistent POA, so that a server restarted on the same endpoint serves the same references. With
// "forward", the primary's whoAmI answers with a location forward to the secondary. It prints the
// two IORs on stdout, one a line, and runs until it is killed.
//
//   orbtest_server <endpoint> [forward]     e.g. giop:tcp:127.0.0.1:0
#include "orbtest.hh"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

// Servant behind both objects; only the id and an optional forward target tell them apart. By the
// C++ mapping, the pointers it returns or puts into out parameters belong to the caller, so the
// methods hand out fresh copies and keep none.
class EchoImpl : public POA_OrbTest::Echo {
public:
    explicit EchoImpl(CORBA::Long id) : m_id(id) {}
    // The _var member releases what it holds, so it needs a reference of its own; the caller keeps
    // the one it passed.
    void forwardTo(CORBA::Object_ptr target) { m_forward = CORBA::Object::_duplicate(target); }

    // Moves each value to another place, so that a client can tell in, out, inout and result
    // apart. With a = 1 and c = 3 it returns 1 and leaves b = 3 and c = 1. b must be set first, or
    // the incoming c would be lost.
    template <class T>
    static T triple(T a, T& b, T& c)
    {
        b = c;
        c = a;
        return a;
    }

    CORBA::Short eShort(CORBA::Short a, CORBA::Short& b, CORBA::Short& c) override { return triple(a, b, c); }
    CORBA::UShort eUShort(CORBA::UShort a, CORBA::UShort& b, CORBA::UShort& c) override { return triple(a, b, c); }
    CORBA::Long eLong(CORBA::Long a, CORBA::Long& b, CORBA::Long& c) override { return triple(a, b, c); }
    CORBA::ULong eULong(CORBA::ULong a, CORBA::ULong& b, CORBA::ULong& c) override { return triple(a, b, c); }
    CORBA::LongLong eLongLong(CORBA::LongLong a, CORBA::LongLong& b, CORBA::LongLong& c) override
    {
        return triple(a, b, c);
    }
    CORBA::ULongLong eULongLong(CORBA::ULongLong a, CORBA::ULongLong& b, CORBA::ULongLong& c) override
    {
        return triple(a, b, c);
    }
    CORBA::Float eFloat(CORBA::Float a, CORBA::Float& b, CORBA::Float& c) override { return triple(a, b, c); }
    CORBA::Double eDouble(CORBA::Double a, CORBA::Double& b, CORBA::Double& c) override { return triple(a, b, c); }
    CORBA::Boolean eBoolean(CORBA::Boolean a, CORBA::Boolean& b, CORBA::Boolean& c) override
    {
        return triple(a, b, c);
    }
    CORBA::Char eChar(CORBA::Char a, CORBA::Char& b, CORBA::Char& c) override { return triple(a, b, c); }
    CORBA::Octet eOctet(CORBA::Octet a, CORBA::Octet& b, CORBA::Octet& c) override { return triple(a, b, c); }
    CORBA::WChar eWChar(CORBA::WChar a, CORBA::WChar& b, CORBA::WChar& c) override { return triple(a, b, c); }

    char* eString(const char* a, CORBA::String_out b, char*& c) override
    {
        // Hands the incoming string over to the out parameter without a copy. c then has to get a
        // new string, or two parameters would own the same one; the result is a second copy
        // because it is freed separately.
        b = c;
        c = CORBA::string_dup(a);
        return CORBA::string_dup(a);
    }
    CORBA::WChar* eWString(const CORBA::WChar* a, CORBA::WString_out b, CORBA::WChar*& c) override
    {
        b = c;
        c = CORBA::wstring_dup(a);
        return CORBA::wstring_dup(a);
    }

    // Result and out parameter are separate copies, since each is freed on its own.
    OrbTest::Outer* echoOuter(const OrbTest::Outer& o, OrbTest::Outer_out copy) override
    {
        copy = new OrbTest::Outer(o);
        return new OrbTest::Outer(o);
    }
    OrbTest::Node* echoNode(const OrbTest::Node& n) override { return new OrbTest::Node(n); }
    CORBA::Any* echoAny(const CORBA::Any& a) override { return new CORBA::Any(a); }

    // Builds an Any by case: 0 holds a nested struct, 1 a recursive one, 2 a plain Long, and any
    // other number a sequence of three structs. Inserting by reference copies the value, so the
    // local variables may go out of scope afterwards.
    CORBA::Any* makeAny(CORBA::Long which) override
    {
        CORBA::Any* any = new CORBA::Any();
        if (which == 0) {
            OrbTest::Outer o;
            o.head.a = 41;
            // Cyrillic letters lie outside Latin-1, so they arrive intact only if wide text is
            // really carried as such.
            o.head.w = CORBA::wstring_dup(L"\u041f\u0440\u0438\u0432\u0435\u0442");
            o.items.length(2);
            o.items[0].a = 1;
            o.items[0].w = CORBA::wstring_dup(L"");
            o.items[1].a = 2;
            o.items[1].w = CORBA::wstring_dup(L"two");
            o.d = 2.5;
            o.b = 1;
            *any <<= o;
        } else if (which == 1) {
            OrbTest::Node n;
            n.value = 1;
            n.label = CORBA::wstring_dup(L"root");
            // A sequence has no elements until its length is set, so this has to come before the
            // indexing below.
            n.children.length(1);
            n.children[0].value = 2;
            n.children[0].label = CORBA::wstring_dup(L"child");
            *any <<= n;
        } else if (which == 2) {
            *any <<= CORBA::Long(-77);
        } else {
            OrbTest::ItemSeq items;
            items.length(3);
            for (CORBA::ULong i = 0; i < 3; ++i) {
                items[i].id = CORBA::Long(i);
                items[i].value = i * 0.5;
                items[i].name = CORBA::wstring_dup(L"item");
            }
            *any <<= items;
        }
        return any;
    }

    // Extraction succeeds only if the Any holds a Long; v stays unset otherwise and is not read.
    // The client can't tell an Any with a Long of -1 from one of another type.
    CORBA::Long anyLong(const CORBA::Any& a) override
    {
        CORBA::Long v;
        if (a >>= v)
            return v;
        return -1;
    }

    // The values can be worked out from the index, so a client can check them: item 2 has id 2 and
    // value 3.0. With n = 0 the sequence is empty, not null.
    OrbTest::ItemSeq* makeItems(CORBA::ULong n) override
    {
        OrbTest::ItemSeq* items = new OrbTest::ItemSeq();
        items->length(n);
        for (CORBA::ULong i = 0; i < n; ++i) {
            (*items)[i].id = CORBA::Long(i);
            (*items)[i].value = i * 1.5;
            (*items)[i].name = CORBA::wstring_dup(L"\u00e9l\u00e9ment");
        }
        return items;
    }
    OrbTest::ItemSeq* echoItems(const OrbTest::ItemSeq& s) override { return new OrbTest::ItemSeq(s); }

    void raiseUser() override { throw OrbTest::Oops(7); }
    // The cases cover all three completion states as well as zero and other minor codes, so a
    // client can check that both fields come through. Numbers from 3 up give TIMEOUT.
    void raiseSystem(CORBA::ULong which) override
    {
        switch (which) {
        case 0:
            throw CORBA::BAD_PARAM(5, CORBA::COMPLETED_NO);
        case 1:
            throw CORBA::NO_PERMISSION(3, CORBA::COMPLETED_YES);
        case 2:
            throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
        default:
            throw CORBA::TIMEOUT(1, CORBA::COMPLETED_MAYBE);
        }
    }

    // Counts before it decides, so a call that is forwarded counts on the primary too, and once
    // more on the secondary if the client follows. The exception takes over the reference it is
    // given, hence the duplicate; the 0 marks the forward as not permanent.
    CORBA::Long whoAmI() override
    {
        ++m_hits;
        if (!CORBA::is_nil(m_forward))
            throw omniORB::LOCATION_FORWARD(CORBA::Object::_duplicate(m_forward), 0);
        return m_id;
    }
    // Counts calls of whoAmI alone, and answers from this object even when whoAmI forwards.
    CORBA::ULong hits() override { return m_hits; }
    void sleepMs(CORBA::ULong ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    CORBA::Long m_id;
    CORBA::ULong m_hits = 0;
    CORBA::Object_var m_forward;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orbtest_server <endpoint> [forward]\n");
        return 2;
    }
    bool forward = argc > 2 && std::strcmp(argv[2], "forward") == 0;
    // The pair of null pointers ends the list for ORB_init.
    const char* options[][2] = {{"endPoint", argv[1]}, {"nativeWCharCodeSet", "UTF-16"}, {nullptr, nullptr}};
    int orbArgc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, nullptr, "omniORB4", options);
    CORBA::Object_var rootObj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(rootObj);
    PortableServer::POAManager_var manager = root->the_POAManager();

    CORBA::PolicyList policies;
    policies.length(2);
    // The root POA's references die with the process. PERSISTENT together with ids chosen here,
    // instead of generated ones, makes the object keys the same in the next run.
    policies[0] = root->create_lifespan_policy(PortableServer::PERSISTENT);
    policies[1] = root->create_id_assignment_policy(PortableServer::USER_ID);
    // Sharing the root's manager means that the single activate() below opens this POA as well.
    PortableServer::POA_var poa = root->create_POA("orbtest", manager, policies);

    EchoImpl* primary = new EchoImpl(1);
    EchoImpl* secondary = new EchoImpl(2);
    PortableServer::ObjectId_var primaryId = PortableServer::string_to_ObjectId("primary");
    PortableServer::ObjectId_var secondaryId = PortableServer::string_to_ObjectId("secondary");
    poa->activate_object_with_id(primaryId, primary);
    poa->activate_object_with_id(secondaryId, secondary);
    CORBA::Object_var primaryRef = poa->id_to_reference(primaryId);
    CORBA::Object_var secondaryRef = poa->id_to_reference(secondaryId);
    // Set before the manager is activated, so no request can reach the primary while its target is
    // still missing.
    if (forward)
        primary->forwardTo(secondaryRef);
    manager->activate();

    CORBA::String_var primaryText = orb->object_to_string(primaryRef);
    CORBA::String_var secondaryText = orb->object_to_string(secondaryRef);
    // Printed after activation, so a reader may call as soon as it has the lines. std::endl
    // flushes them, which matters because run() then blocks and a pipe would otherwise hold them
    // back.
    std::cout << primaryText.in() << "\n" << secondaryText.in() << std::endl;
    orb->run();
    return 0;
}
