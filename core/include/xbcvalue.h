#pragma once
// XbcValue: the typed value an XBC node stores under a name. The type codes
// are the file's, so a value read from a file is written back unchanged.
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "orvanecore_api.h"
#include "qfxstring.h"

// Typed access to a value of another kind. Caught as std::bad_cast.
class ORVANECORE_API qfx_bad_cast : public std::bad_cast
{
public:
    const char* what() const noexcept override; // "bad cast"
};

// A binary block above 0x7FFFFFFF bytes. Caught as std::bad_alloc.
class ORVANECORE_API qfx_bad_alloc : public std::bad_alloc
{
public:
    const char* what() const noexcept override; // "bad allocation"
};

class ORVANECORE_API XbcValue
{
public:
    enum : uint32_t
    {
        typeInt8 = 0,
        typeInt16 = 1,
        typeInt32 = 2, // a new value's kind
        typeInt64 = 3,
        typeFloat = 4,
        typeDouble = 5,
        typeString = 6,  // qfx_singlebyte::XString
        typeWString = 7, // qfx_unicode::XString
        typeBinary = 8,  // an owned block of at most 0x7FFFFFFF bytes
    };

    XbcValue() { Zero(); }
    XbcValue(const XbcValue& other)
    {
        Zero();
        assign(other);
    }
    // The held string or block moves over; other becomes a new value.
    XbcValue(XbcValue&& other) noexcept
    {
        std::memcpy(static_cast<void*>(this), &other, sizeof(XbcValue));
        other.Zero();
    }
    XbcValue& operator=(const XbcValue& other)
    {
        if (this != &other)
        {
            XbcValue copy(other);
            Swap(copy);
        }
        return *this;
    }
    XbcValue& operator=(XbcValue&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    ~XbcValue();

    // Typed construction: the number lies in the leading payload bytes, the
    // rest of the payload is zero.
    explicit XbcValue(int8_t v) { SetNumber(typeInt8, v); }
    explicit XbcValue(uint8_t v) { SetNumber(typeInt8, v); }
    explicit XbcValue(char v) { SetNumber(typeInt8, v); }
    explicit XbcValue(int16_t v) { SetNumber(typeInt16, v); }
    explicit XbcValue(uint16_t v) { SetNumber(typeInt16, v); }
    explicit XbcValue(int32_t v) { SetNumber(typeInt32, v); }
    explicit XbcValue(uint32_t v) { SetNumber(typeInt32, v); }
    explicit XbcValue(long v) { SetNumber(typeInt64, int64_t(v)); }
    explicit XbcValue(unsigned long v) { SetNumber(typeInt64, uint64_t(v)); }
    explicit XbcValue(long long v) { SetNumber(typeInt64, int64_t(v)); }
    explicit XbcValue(unsigned long long v) { SetNumber(typeInt64, uint64_t(v)); }
    explicit XbcValue(float v) { SetNumber(typeFloat, v); }
    explicit XbcValue(double v) { SetNumber(typeDouble, v); }
    explicit XbcValue(const qfx_singlebyte::XString& s)
    {
        Zero();
        new (m_payload) qfx_singlebyte::XString(s);
        m_type = typeString;
    }
    explicit XbcValue(const qfx_unicode::XString& s)
    {
        Zero();
        new (m_payload) qfx_unicode::XString(s);
        m_type = typeWString;
    }
    explicit XbcValue(const char* s) : XbcValue(qfx_singlebyte::XString(s)) {}
    explicit XbcValue(const char16_t* s) : XbcValue(qfx_unicode::XString(s)) {}
    // A binary block holding a copy of n bytes.
    XbcValue(const void* data, size_t n)
    {
        Zero();
        assign(data, n);
    }
    // A number kind, or a code with no kind, with its 8 payload bytes as
    // given. Codes 6 to 8 own storage and cannot be made this way.
    static XbcValue Raw(uint32_t code, const void* payload8)
    {
        if (code >= typeString && code <= typeBinary)
            throw qfx_bad_cast();
        XbcValue v;
        v.m_type = code;
        std::memcpy(v.m_payload, payload8, 8);
        return v;
    }
    // Any other fixed-size record (a flag, an enumeration, a vector, a box)
    // is a binary block of the record's bytes.
    template <class T> static XbcValue Record(const T& record)
    {
        static_assert(std::is_trivially_copyable_v<T>, "records are copied byte for byte");
        return XbcValue(&record, sizeof(T));
    }

    // Releases what the value holds; the value becomes code 2. The payload
    // is left as it was: a cleared value is only assigned to or destroyed.
    void clear();
    uint32_t type() const { return m_type; }
    // The byte view: 1, 2, 4 or 8 for numbers, length + 1 for code 6,
    // 2 * length + 2 for code 7, the block size for code 8, 0 otherwise.
    uint32_t size() const;
    // The text, the block or the payload.
    const void* ptr() const;
    // Copies min(n, size()) bytes from ptr(); returns the count.
    uint32_t read(void* dest, uint32_t n) const;
    // The text form the XML export shows.
    qfx_singlebyte::XString format() const;

    // The held text, a new reference to it. qfx_bad_cast for another code.
    qfx_singlebyte::XString AsString() const
    {
        if (m_type != typeString)
            throw qfx_bad_cast();
        return *reinterpret_cast<const qfx_singlebyte::XString*>(m_payload);
    }
    qfx_unicode::XString AsWString() const
    {
        if (m_type != typeWString)
            throw qfx_bad_cast();
        return *reinterpret_cast<const qfx_unicode::XString*>(m_payload);
    }
    // The payload as a number of type T (codes 0 to 5 and above 8).
    template <class T> T Number() const
    {
        static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8, "a number of the payload");
        T v;
        std::memcpy(&v, m_payload, sizeof(T));
        return v;
    }

    void Swap(XbcValue& other) noexcept
    {
        alignas(XbcValue) unsigned char tmp[sizeof(XbcValue)];
        std::memcpy(tmp, static_cast<void*>(this), sizeof(XbcValue));
        std::memcpy(static_cast<void*>(this), &other, sizeof(XbcValue));
        std::memcpy(static_cast<void*>(&other), tmp, sizeof(XbcValue));
    }

private:
    // Copies other into a new value (it holds nothing yet).
    void assign(const XbcValue& other);
    // Makes a new value a binary block of n bytes; qfx_bad_alloc above
    // 0x7FFFFFFF bytes.
    void assign(const void* data, size_t n);

    void Zero()
    {
        m_type = typeInt32;
        std::memset(m_payload, 0, sizeof(m_payload));
    }
    template <class N> void SetNumber(uint32_t type, N v)
    {
        Zero();
        m_type = type;
        std::memcpy(m_payload, &v, sizeof(N));
    }

    struct Block
    {
        uint32_t size;
        uint8_t* data;
    };

    uint32_t m_type;
    // Numbers in the first 8 bytes; codes 6 and 7 hold an XString; code 8 a
    // Block (a full-width pointer needs more than the file's 8 bytes).
    alignas(8) unsigned char m_payload[16];
};
