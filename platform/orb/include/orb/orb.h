// The ORB and its object adapter. CORBA_ORB_init returns the process's one ORB, counted: every call
// adds a count, and the last OBRelease destroys it (a later CORBA_ORB_init makes a new one). Object
// references keep their connections alive by themselves, so they stay usable after the ORB is gone.
#pragma once

#include "orb/object.h"
#include "orb/properties.h"
#include "orb/refcount.h"

#include <atomic>

class CORBA_ORB;
class CORBA_BOA;
using CORBA_ORB_ptr = CORBA_ORB*;
using CORBA_BOA_ptr = CORBA_BOA*;

// The object adapter. This ORB is a client only; the adapter records its settings and serves nothing.
class CORBA_BOA : public OBRefCount {
public:
    enum ConcModel : CORBA_ULong {
        ConcModelBlocking = 0,
        ConcModelReactive = 1,
        ConcModelThreadPerClient = 2,
        ConcModelThreadPerRequest = 3,
        ConcModelThreadPool = 4,
    };

    // Recorded only: with no servants there is nothing to dispatch.
    void conc_model(ConcModel model) { m_concModel = model; }
    ConcModel conc_model() const { return m_concModel; }

    static CORBA_BOA_ptr _duplicate(CORBA_BOA_ptr p)
    {
        OBDuplicate(p);
        return p;
    }

private:
    friend class CORBA_ORB;
    CORBA_BOA() = default;
    ~CORBA_BOA() override = default;

    std::atomic<ConcModel> m_concModel{ConcModelBlocking};
};

class CORBA_ORB : public OBRefCount {
public:
    enum ConcModel : CORBA_ULong {
        ConcModelBlocking = 0,
        ConcModelReactive = 1,
        ConcModelThreaded = 2,
    };

    // The object adapter of this ORB (one per ORB, counted like the ORB).
    CORBA_BOA_ptr BOA_init(int& argc, char** argv, const char* boaId = "");

    // Recorded only: the client is always safe for concurrent calls from any thread.
    void conc_model(ConcModel model) { m_concModel = model; }
    ConcModel conc_model() const { return m_concModel; }

    // "IOR:" followed by the hex of the IOR's encapsulation, trailing white space allowed.
    // A nil IOR gives null; any other malformed text raises CORBA_BAD_PARAM. The result is counted.
    CORBA_Object_ptr string_to_object(const char* text);
    // A new string the caller frees with CORBA_string_free; a null reference gives the nil IOR.
    char* object_to_string(CORBA_Object_ptr obj);

    OBProperties* properties() { return OBProperties::instance(); }

    static CORBA_ORB_ptr _duplicate(CORBA_ORB_ptr p)
    {
        OBDuplicate(p);
        return p;
    }

private:
    friend CORBA_ORB_ptr CORBA_ORB_init(int&, char**, const char*, const char*);
    CORBA_ORB() = default;
    ~CORBA_ORB() override;

    std::atomic<ConcModel> m_concModel{ConcModelBlocking};
    std::atomic<CORBA_BOA_ptr> m_boa{nullptr};  // owned, one count
};

// `orbId` and `version` name the ORB a caller asks for; there is one, whatever they say.
CORBA_ORB_ptr CORBA_ORB_init(int& argc, char** argv, const char* orbId = "", const char* version = nullptr);

using CORBA_ORB_var = OBObjVar<CORBA_ORB>;
using CORBA_BOA_var = OBObjVar<CORBA_BOA>;
