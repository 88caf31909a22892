// The ORB's sequence classes. A sequence holds its maximum, its length, a release flag (whether it
// owns its buffer) and the buffer, in which the elements lie by value. Copies are deep and own their
// buffer. OBFixSeq is for elements of fixed size, OBVarSeq for the others, OBWStrSeq for wide
// strings; they differ only in what they are used for, and all three encode as a count followed by
// the elements.
#pragma once

#include "orb/cdr.h"
#include "orb/exceptions.h"
#include "orb/strings.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class OBSequence {
public:
    // Empty: maximum 0, length 0, owning, no buffer.
    OBSequence() = default;

    // Owning, with room for `maximum` elements and length 0.
    explicit OBSequence(CORBA_ULong maximum) : m_max(maximum), m_buf(maximum ? allocbuf(maximum) : nullptr) {}

    // Over a buffer of the caller's (from allocbuf when `release` is true, which hands it over).
    OBSequence(CORBA_ULong maximum, CORBA_ULong length, T* data, CORBA_Boolean release = CORBA_FALSE)
        : m_max(maximum), m_len(length), m_rel(release), m_buf(data)
    {
    }

    OBSequence(const OBSequence& other) : m_max(other.m_len), m_len(other.m_len)
    {
        if (m_len == 0)
            return;
        m_buf = allocbuf(m_len);
        try {
            for (CORBA_ULong i = 0; i < m_len; ++i)
                m_buf[i] = other.m_buf[i];
        } catch (...) {
            freebuf(m_buf);
            throw;
        }
    }

    OBSequence(OBSequence&& other) noexcept
        : m_max(other.m_max), m_len(other.m_len), m_rel(other.m_rel), m_buf(other.m_buf)
    {
        other.m_max = other.m_len = 0;
        other.m_rel = CORBA_TRUE;
        other.m_buf = nullptr;
    }

    OBSequence& operator=(const OBSequence& other)
    {
        if (this != &other) {
            OBSequence copy(other);
            swap(copy);
        }
        return *this;
    }

    OBSequence& operator=(OBSequence&& other) noexcept
    {
        if (this != &other) {
            OBSequence taken(std::move(other));
            swap(taken);
        }
        return *this;
    }

    ~OBSequence()
    {
        if (m_rel)
            freebuf(m_buf);
    }

    CORBA_ULong maximum() const { return m_max; }
    CORBA_ULong length() const { return m_len; }
    CORBA_Boolean release() const { return m_rel; }

    // Growing adds default-constructed elements (moving the old ones into a new owned buffer when
    // the maximum is exceeded); shrinking resets the dropped elements, so they free what they hold.
    void length(CORBA_ULong newLength)
    {
        if (newLength > m_max) {
            T* grown = allocbuf(newLength);
            for (CORBA_ULong i = 0; i < m_len; ++i)
                grown[i] = std::move(m_buf[i]);
            if (m_rel)
                freebuf(m_buf);
            m_buf = grown;
            m_max = newLength;
            m_rel = CORBA_TRUE;
        } else {
            for (CORBA_ULong i = std::min(newLength, m_len); i < std::max(newLength, m_len); ++i)
                m_buf[i] = T();
        }
        m_len = newLength;
    }

    T& operator[](CORBA_ULong index) { return m_buf[index]; }
    const T& operator[](CORBA_ULong index) const { return m_buf[index]; }

    T* get_buffer() { return m_buf; }
    const T* get_buffer() const { return m_buf; }

    // Elements are default-constructed by new[]; CORBA_NO_MEMORY when there is no room.
    static T* allocbuf(CORBA_ULong count)
    {
        T* p = new (std::nothrow) T[count];
        if (!p)
            throw CORBA_NO_MEMORY("sequence buffer", 0, CORBA_COMPLETED_NO);
        return p;
    }
    static void freebuf(T* buffer) { delete[] buffer; }

    void swap(OBSequence& other) noexcept
    {
        std::swap(m_max, other.m_max);
        std::swap(m_len, other.m_len);
        std::swap(m_rel, other.m_rel);
        std::swap(m_buf, other.m_buf);
    }

private:
    CORBA_ULong m_max = 0;
    CORBA_ULong m_len = 0;
    CORBA_Boolean m_rel = CORBA_TRUE;
    T* m_buf = nullptr;
};

template <class T>
class OBFixSeq : public OBSequence<T> {
public:
    using OBSequence<T>::OBSequence;
};

template <class T>
class OBVarSeq : public OBSequence<T> {
public:
    using OBSequence<T>::OBSequence;
};

// Elements are string holders: assigning a CORBA_WChar* adopts it, a const one is duplicated.
class OBWStrSeq : public OBSequence<CORBA_WString_var> {
public:
    using OBSequence<CORBA_WString_var>::OBSequence;
};

// Sequences of primitive elements (octets, booleans, shorts, longs, doubles ...).
template <class T>
    requires std::is_arithmetic_v<T>
void OBMarshal(const OBFixSeq<T>& seq, OBWriteCursor& out)
{
    OBMarshal(seq.length(), out);
    if constexpr (sizeof(T) == 1) {
        if (seq.length())
            std::memcpy(out.reserve(1, seq.length()), seq.get_buffer(), seq.length());
    } else {
        for (CORBA_ULong i = 0; i < seq.length(); ++i)
            OBMarshal(seq[i], out);
    }
}

template <class T>
    requires std::is_arithmetic_v<T>
void OBMarshalCount(const OBFixSeq<T>& seq, CORBA_ULong& count)
{
    OBMarshalCount(seq.length(), count);
    if (seq.length() == 0)
        return;
    count = (count + sizeof(T) - 1) / sizeof(T) * sizeof(T);
    count += seq.length() * sizeof(T);
}

template <class T>
    requires std::is_arithmetic_v<T>
void OBUnmarshal(OBFixSeq<T>& seq, OBReadCursor& in, bool swap)
{
    CORBA_ULong length;
    OBUnmarshalSequenceLength(length, in, swap, sizeof(T));
    seq.length(length);
    if constexpr (sizeof(T) == 1) {
        if (length)
            std::memcpy(seq.get_buffer(), in.take(1, length), length);
    } else {
        for (CORBA_ULong i = 0; i < length; ++i)
            OBUnmarshal(seq[i], in, swap);
    }
}

void OBMarshal(const OBWStrSeq& seq, OBWriteCursor& out);
void OBMarshalCount(const OBWStrSeq& seq, CORBA_ULong& count);
void OBUnmarshal(OBWStrSeq& seq, OBReadCursor& in, bool swap);
