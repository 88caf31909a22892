// ATL's foundation: threading models, critical sections and their scope lock. ATL is compiled into
// each module that uses it, so every declaration under the ATL headers has hidden visibility: each
// shared library keeps its own module object, object map and type descriptions, and a call made
// inside one module never binds to another module's copy of the same inline function.
#pragma once

#include "com/unknown.h"
#include "win/errors.h"
#include "win/types.h"

#include <atomic>
#include <mutex>

// Brackets every ATL declaration; headers included from outside ATL stay outside the bracket so that
// the platform's shared libraries keep their default visibility.
#define KT_ATL_HIDDEN_BEGIN _Pragma("GCC visibility push(hidden)")
#define KT_ATL_HIDDEN_END _Pragma("GCC visibility pop")
#define KT_ATL_BEGIN KT_ATL_HIDDEN_BEGIN namespace ATL {
#define KT_ATL_END } KT_ATL_HIDDEN_END

#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define ATL_NO_VTABLE

KT_ATL_BEGIN

// A critical section that is re-entrant for its owning thread, as the Windows one is. Init and Term
// exist for the callers that pair them with construction; a std::recursive_mutex cannot fail to
// initialise, so Init always succeeds.
class CComCriticalSection
{
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock()
    {
        m_sec.lock();
        return S_OK;
    }
    HRESULT Unlock()
    {
        m_sec.unlock();
        return S_OK;
    }

private:
    std::recursive_mutex m_sec;
};

class CComAutoCriticalSection : public CComCriticalSection
{
};

// The critical section of an object that ATL initialises in _AtlInitialConstruct and deletes with the
// object.
class CComSafeDeleteCriticalSection : public CComCriticalSection
{
};
class CComAutoDeleteCriticalSection : public CComSafeDeleteCriticalSection
{
};

// The critical section of the single-threaded model: locking it does nothing because only one
// thread ever enters the object.
class CComFakeCriticalSection
{
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() { return S_OK; }
    HRESULT Unlock() { return S_OK; }
};

// Reference counting, written once. An increment needs no ordering; a decrement releases this
// thread's writes and acquires the others' so that the thread that reaches zero sees the object
// whole before it destroys it.
class CComMultiThreadModelNoCS
{
public:
    static ULONG Increment(LONG* p)
    {
        return static_cast<ULONG>(std::atomic_ref<LONG>(*p).fetch_add(1, std::memory_order_relaxed) + 1);
    }
    static ULONG Decrement(LONG* p)
    {
        return static_cast<ULONG>(std::atomic_ref<LONG>(*p).fetch_sub(1, std::memory_order_acq_rel) - 1);
    }
    using AutoCriticalSection = CComFakeCriticalSection;
    using AutoDeleteCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComMultiThreadModel
{
public:
    static ULONG Increment(LONG* p) { return CComMultiThreadModelNoCS::Increment(p); }
    static ULONG Decrement(LONG* p) { return CComMultiThreadModelNoCS::Decrement(p); }
    using AutoCriticalSection = CComAutoCriticalSection;
    using AutoDeleteCriticalSection = CComAutoDeleteCriticalSection;
    using CriticalSection = CComCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComSingleThreadModel
{
public:
    static ULONG Increment(LONG* p) { return static_cast<ULONG>(++*p); }
    static ULONG Decrement(LONG* p) { return static_cast<ULONG>(--*p); }
    using AutoCriticalSection = CComFakeCriticalSection;
    using AutoDeleteCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComSingleThreadModel;
};

// There are no apartments here (every class is "Both"), so the objects' and the globals' default
// model is the free-threaded one.
using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

// Holds a critical section for a scope. Constructed with bInitialLock false it waits for Lock().
template <class TLock>
class CComCritSecLock
{
public:
    explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs)
    {
        if (bInitialLock)
            Lock();
    }
    ~CComCritSecLock()
    {
        if (m_bLocked)
            Unlock();
    }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;

    HRESULT Lock()
    {
        HRESULT hr = m_cs.Lock();
        if (SUCCEEDED(hr))
            m_bLocked = true;
        return hr;
    }
    void Unlock()
    {
        m_cs.Unlock();
        m_bLocked = false;
    }

private:
    TLock& m_cs;
    bool m_bLocked = false;
};

KT_ATL_END

// Code written for the platform names these classes without the ATL:: prefix, as it may on Windows.
using namespace ATL;
