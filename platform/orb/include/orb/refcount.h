// The reference count shared by every counted ORB object (object references, TypeCodes, the ORB and
// its object adapter). A new object starts with a count of one, owned by whoever created it; the
// count is atomic, so references may be duplicated and released from any thread.
#pragma once

#include <atomic>

class OBRefCount {
public:
    OBRefCount() = default;
    OBRefCount(const OBRefCount&) = delete;
    OBRefCount& operator=(const OBRefCount&) = delete;

    void _OB_incRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }

    // The release that drops the last count destroys the object through its virtual destructor;
    // acquire-release ordering makes every earlier write visible to that destructor.
    void _OB_decRef()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    int _OB_getRef() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    virtual ~OBRefCount() = default;

private:
    std::atomic<int> m_refCount{1};
};

// A null pointer is accepted by both and ignored.
inline void OBDuplicate(OBRefCount* p)
{
    if (p)
        p->_OB_incRef();
}

inline void OBRelease(OBRefCount* p)
{
    if (p)
        p->_OB_decRef();
}

// Owning holders: built from a pointer they adopt it, copied they duplicate it.
template <class T>
class OBObjVar {
public:
    OBObjVar() = default;
    OBObjVar(T* p) : m_ptr(p) {}
    OBObjVar(const OBObjVar& other) : m_ptr(other.m_ptr) { OBDuplicate(m_ptr); }
    OBObjVar(OBObjVar&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    ~OBObjVar() { OBRelease(m_ptr); }
    OBObjVar& operator=(T* p)
    {
        OBRelease(m_ptr);
        m_ptr = p;
        return *this;
    }
    OBObjVar& operator=(const OBObjVar& other)
    {
        if (this != &other) {
            OBDuplicate(other.m_ptr);
            OBRelease(m_ptr);
            m_ptr = other.m_ptr;
        }
        return *this;
    }
    T* operator->() const { return m_ptr; }
    operator T*() const { return m_ptr; }
    T* in() const { return m_ptr; }
    T* _retn()
    {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

private:
    T* m_ptr = nullptr;
};
