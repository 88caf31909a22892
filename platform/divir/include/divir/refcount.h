// Reference counting of the utility library: SRefCounted is the base of a counted object, and
// CSmartRefCountPtr a counted reference to one. A new object starts with a count of one, owned by
// whoever created it; the last release deletes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

class SRefCounted
{
public:
    SRefCounted() = default;
    SRefCounted(const SRefCounted&) = delete;
    SRefCounted& operator=(const SRefCounted&) = delete;

    uint32_t addRef() const { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The acquire-release decrement makes every write of other holders visible to the deleting thread.
    uint32_t release() const
    {
        const uint32_t left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t refCount() const { return m_count.load(std::memory_order_relaxed); }

protected:
    virtual ~SRefCounted() = default;

private:
    mutable std::atomic<uint32_t> m_count{1};
};

template <class T> class CSmartRefCountPtr
{
public:
    CSmartRefCountPtr() = default;
    // Shares the object: adds a count, as copying does.
    explicit CSmartRefCountPtr(T* object) : m_p(object)
    {
        if (m_p)
            m_p->addRef();
    }
    CSmartRefCountPtr(const CSmartRefCountPtr& other) : CSmartRefCountPtr(other.m_p) {}
    CSmartRefCountPtr(CSmartRefCountPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CSmartRefCountPtr() { reset(); }

    CSmartRefCountPtr& operator=(const CSmartRefCountPtr& other)
    {
        CSmartRefCountPtr copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    CSmartRefCountPtr& operator=(CSmartRefCountPtr&& other) noexcept
    {
        CSmartRefCountPtr taken(std::move(other));
        std::swap(m_p, taken.m_p);
        return *this;
    }

    // Takes over the count the caller holds (a new object's first count).
    static CSmartRefCountPtr adopt(T* object)
    {
        CSmartRefCountPtr p;
        p.m_p = object;
        return p;
    }

    void reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->release();
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool isNull() const { return m_p == nullptr; }

private:
    T* m_p = nullptr;
};
