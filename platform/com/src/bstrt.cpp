// _bstr_t's shared data: the BSTR, a reference count, and the UTF-8 form made on first request.
#include "com/bstrt.h"

#include "com/comerror.h"
#include "com/variantt.h"
#include "utf.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

// Copies of a _bstr_t point at one Data and are counted in refs. The destructor frees wide, which
// may be null, since SysFreeString ignores null.
struct _bstr_t::Data
{
    explicit Data(BSTR s) : wide(s) {}
    ~Data() { SysFreeString(wide); }

    std::atomic<unsigned> refs{1};
    BSTR wide;
    std::mutex narrowLock;
    std::unique_ptr<std::string> narrow; // guarded by narrowLock; dropped whenever wide may change
};

namespace
{
// Turns a failed allocation into a thrown E_OUTOFMEMORY. A null s gives length zeroed characters,
// which operator+ then fills in.
BSTR copyOrThrow(const char16_t* s, UINT length)
{
    BSTR b = SysAllocStringLen(s, length);
    if (!b)
        _com_issue_error(E_OUTOFMEMORY);
    return b;
}

UINT wideLength(const char16_t* s)
{
    UINT n = 0;
    while (s[n])
        ++n;
    return n;
}
} // namespace

// The data takes over s; when the data cannot be allocated, s is freed and the failure thrown.
_bstr_t::Data* _bstr_t::makeData(BSTR s)
{
    auto* data = new (std::nothrow) _bstr_t::Data(s);
    if (!data)
    {
        SysFreeString(s);
        _com_issue_error(E_OUTOFMEMORY);
    }
    return data;
}

_bstr_t::_bstr_t(const _bstr_t& s) noexcept : m_data(s.m_data)
{
    if (m_data)
        m_data->refs.fetch_add(1, std::memory_order_relaxed);
}

_bstr_t::_bstr_t(_bstr_t&& s) noexcept : m_data(s.m_data)
{
    s.m_data = nullptr;
}

_bstr_t::_bstr_t(const char* s)
{
    if (!s)
        return;
    std::u16string wide = com::detail::utf8ToUtf16(s);
    BSTR b = copyOrThrow(wide.data(), static_cast<UINT>(wide.size()));
    m_data = makeData(b);
}

_bstr_t::_bstr_t(const char16_t* s)
{
    if (!s)
        return;
    m_data = makeData(copyOrThrow(s, wideLength(s)));
}

_bstr_t::_bstr_t(const _variant_t& v)
{
    // A BSTR is copied by its stored length, so zeros inside the text survive; a null one
    // allocates no data.
    if (v.vt == VT_BSTR)
    {
        if (v.bstrVal)
            m_data = makeData(copyOrThrow(v.bstrVal, SysStringLen(v.bstrVal)));
        return;
    }
    _variant_t text;
    text.ChangeType(VT_BSTR, &v);
    if (text.bstrVal)
    {
        m_data = makeData(text.bstrVal);
        text.vt = VT_EMPTY;
    }
}

_bstr_t::_bstr_t(BSTR bstr, bool fCopy)
{
    if (fCopy)
    {
        if (bstr)
            m_data = makeData(copyOrThrow(bstr, SysStringLen(bstr)));
        return;
    }
    if (bstr)
        m_data = makeData(bstr);
}

_bstr_t::~_bstr_t()
{
    release();
}

// The holder that takes the count from 1 to 0 deletes the data; acq_rel makes the other holders'
// earlier accesses visible to it before the delete. Clearing m_data makes a second call harmless.
void _bstr_t::release() noexcept
{
    if (m_data && m_data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_data;
    m_data = nullptr;
}

_bstr_t& _bstr_t::operator=(const _bstr_t& s) noexcept
{
    // Objects already sharing the data, self-assignment included, need no change to the count.
    if (m_data != s.m_data)
    {
        if (s.m_data)
            s.m_data->refs.fetch_add(1, std::memory_order_relaxed);
        release();
        m_data = s.m_data;
    }
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& s) noexcept
{
    if (this != &s)
    {
        release();
        m_data = s.m_data;
        s.m_data = nullptr;
    }
    return *this;
}

// The temporary is complete before the old data is released, so s may point into this object's own
// text, and a failed allocation leaves the object unchanged.
_bstr_t& _bstr_t::operator=(const char* s)
{
    return *this = _bstr_t(s);
}
_bstr_t& _bstr_t::operator=(const char16_t* s)
{
    return *this = _bstr_t(s);
}
_bstr_t& _bstr_t::operator=(const _variant_t& v)
{
    return *this = _bstr_t(v);
}

_bstr_t& _bstr_t::operator+=(const _bstr_t& s)
{
    return *this = *this + s;
}

_bstr_t _bstr_t::operator+(const _bstr_t& s) const
{
    UINT a = length();
    UINT b = s.length();
    // Unsigned addition wraps on overflow, which shows as a sum below a.
    if (a + b < a)
        _com_issue_error(E_OUTOFMEMORY);
    BSTR joined = copyOrThrow(nullptr, a + b);
    if (a)
        std::memcpy(joined, m_data->wide, a * sizeof(char16_t));
    if (b)
        std::memcpy(joined + a, s.m_data->wide, b * sizeof(char16_t));
    // Passing false hands joined over without a copy; makeData frees it if the data cannot be
    // allocated.
    return _bstr_t(joined, false);
}

_bstr_t operator+(const char* s1, const _bstr_t& s2)
{
    return _bstr_t(s1) + s2;
}
_bstr_t operator+(const char16_t* s1, const _bstr_t& s2)
{
    return _bstr_t(s1) + s2;
}

_bstr_t::operator const char16_t*() const noexcept
{
    return m_data ? m_data->wide : nullptr;
}
_bstr_t::operator char16_t*() const noexcept
{
    return m_data ? m_data->wide : nullptr;
}

_bstr_t::operator const char*() const
{
    if (!m_data || !m_data->wide)
        return nullptr;
    // The lock keeps two threads from building the cached text at once. The pointer stays valid
    // until GetBSTR drops the cache or the last holder releases the data.
    std::lock_guard<std::mutex> guard(m_data->narrowLock);
    if (!m_data->narrow)
        m_data->narrow = std::make_unique<std::string>(
            com::detail::utf16ToUtf8(std::u16string_view(m_data->wide, SysStringLen(m_data->wide))));
    return m_data->narrow->c_str();
}

_bstr_t::operator char*() const
{
    // Writes through this pointer reach the cached UTF-8 text only, not wide.
    return const_cast<char*>(static_cast<const char*>(*this));
}

bool _bstr_t::operator!() const noexcept
{
    return !m_data || !m_data->wide;
}

// Compares UTF-16 code units by number, then lengths: "ab" against "abc" matches for n = 2 units
// and gives -1 because 2 < 3. An object without data has length 0, so its null pointer is not read
// and it equals an empty string.
int _bstr_t::compare(const _bstr_t& s) const noexcept
{
    const char16_t* a = *this;
    const char16_t* b = s;
    UINT la = length();
    UINT lb = s.length();
    UINT n = la < lb ? la : lb;
    for (UINT i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return la == lb ? 0 : la < lb ? -1 : 1;
}

bool _bstr_t::operator==(const _bstr_t& s) const noexcept
{
    return compare(s) == 0;
}
bool _bstr_t::operator!=(const _bstr_t& s) const noexcept
{
    return compare(s) != 0;
}
bool _bstr_t::operator<(const _bstr_t& s) const noexcept
{
    return compare(s) < 0;
}
bool _bstr_t::operator>(const _bstr_t& s) const noexcept
{
    return compare(s) > 0;
}
bool _bstr_t::operator<=(const _bstr_t& s) const noexcept
{
    return compare(s) <= 0;
}
bool _bstr_t::operator>=(const _bstr_t& s) const noexcept
{
    return compare(s) >= 0;
}

// With fCopy false the result still belongs to the data and the caller must not free it; with true
// the caller owns a separate string.
BSTR _bstr_t::copy(bool fCopy) const
{
    if (!m_data || !m_data->wide)
        return nullptr;
    if (!fCopy)
        return m_data->wide;
    return copyOrThrow(m_data->wide, SysStringLen(m_data->wide));
}

unsigned int _bstr_t::length() const noexcept
{
    return m_data ? SysStringLen(m_data->wide) : 0;
}

void _bstr_t::Assign(BSTR s)
{
    *this = _bstr_t(s, true);
}

// The cached UTF-8 text goes because the caller may write through the reference; such a write is
// seen by each object sharing the data.
BSTR& _bstr_t::GetBSTR()
{
    if (!m_data)
        m_data = makeData(nullptr);
    std::lock_guard<std::mutex> guard(m_data->narrowLock);
    m_data->narrow.reset();
    return m_data->wide;
}

BSTR* _bstr_t::GetAddress()
{
    // Fresh data keeps the caller's write away from copies that shared the old string.
    release();
    m_data = makeData(nullptr);
    return &m_data->wide;
}

void _bstr_t::Attach(BSTR s)
{
    release();
    if (s)
        m_data = makeData(s);
}

BSTR _bstr_t::Detach()
{
    if (!m_data)
        return nullptr;
    BSTR s;
    // A count of 1 means this object is the sole holder, so the string can be moved out; wide is
    // nulled so that release() does not free it.
    if (m_data->refs.load(std::memory_order_acquire) == 1)
    {
        s = m_data->wide;
        m_data->wide = nullptr;
    }
    else
    {
        // Other copies still hold the string, so the caller gets one of its own.
        s = copy(true);
    }
    release();
    return s;
}
