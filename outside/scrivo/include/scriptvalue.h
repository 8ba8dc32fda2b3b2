#pragma once
// The engine's value classes: null, numbers, texts, vectors, arrays, parsed
// argument values and factories. Each answers QueryInterface with its own
// class name and converts with to_long, to_double and to_string.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "scriptobject.h"

namespace script
{
// The one "no value" object: integer 0, empty text. Handed out by results
// that answered nothing; it is never freed.
class SCRIVO_API NullObject : public ScriptObject
{
public:
    static NullObject* instance();
    qfx_singlebyte::XString type_name() override;

private:
    NullObject() : ScriptObject(ValueKind::Null) {}
};

// An integer. `long` is 64 bits here, so every script integer fits.
class SCRIVO_API LongObject : public ScriptObject
{
public:
    LongObject(long value = 0) : ScriptObject(ValueKind::Long), m_value(value) {}
    // Any other integer (a flag as 0 or 1, a 16-bit value zero-extended).
    template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
    LongObject(T value) : LongObject(static_cast<long>(value))
    {
    }

    long get() const { return m_value; }
    void set(long value) { m_value = value; }

    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
    long to_long() override { return m_value; }
    double to_double() override { return static_cast<double>(m_value); }
    CHashString to_string() override;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    long m_value;
};

// The same integer under the name the 64-bit callers use.
class SCRIVO_API Long64Object : public LongObject
{
public:
    Long64Object(int64_t value = 0) : LongObject(static_cast<long>(value)) {}
    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
};

class SCRIVO_API DoubleObject : public ScriptObject
{
public:
    DoubleObject(double value = 0) : ScriptObject(ValueKind::Double), m_value(value) {}

    double get() const { return m_value; }
    void set(double value) { m_value = value; }

    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
    // Truncates toward zero; out of range and NaN clamp (NaN gives 0).
    long to_long() override;
    double to_double() override { return m_value; }
    CHashString to_string() override;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    double m_value;
};

// A text: GBK bytes, zeros allowed.
class SCRIVO_API StringObject : public ScriptObject
{
public:
    StringObject() : ScriptObject(ValueKind::String) {}
    StringObject(const CHashString& text) : ScriptObject(ValueKind::String), m_text(text) {}
    StringObject(const char* text) : ScriptObject(ValueKind::String), m_text(text) {}
    StringObject(const char* text, int length) : ScriptObject(ValueKind::String), m_text(text, length) {}

    const CHashString& get() const { return m_text; }

    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
    // The number the text starts with (C rules: spaces, sign, digits, 0x
    // hex); 0 when it starts with none.
    long to_long() override;
    double to_double() override;
    CHashString to_string() override { return m_text; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    CHashString m_text;
};

// Vectors of floats. Members x, y (z, w) read and write by name; the text
// form is the components joined by commas. The components lie in one array
// (data()), as many as components() says.
class SCRIVO_API Vector2Object : public ScriptObject
{
public:
    Vector2Object(float x = 0, float y = 0) : ScriptObject(ValueKind::Vector), m_v{x, y, 0, 0} {}
    Vector2Object(ScriptObject* x, ScriptObject* y);

    virtual int components() const { return 2; }
    float* data() { return m_v; }
    const float* data() const { return m_v; }
    float get(int i) const { return i >= 0 && i < components() ? m_v[i] : 0.0f; }
    void set(int i, float value)
    {
        if (i >= 0 && i < components())
            m_v[i] = value;
    }

    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
    CHashString to_string() override;
    VREF getvalue(const CHashString& name) override;
    bool setvalue(const CHashString& name, ScriptObject* value) override;

protected:
    // The component a member name stands for, -1 when none.
    int componentOf(const char* name) const;

private:
    float m_v[4];
};

class SCRIVO_API Vector3Object : public Vector2Object
{
public:
    Vector3Object(float x = 0, float y = 0, float z = 0) : Vector2Object(x, y) { data()[2] = z; }
    Vector3Object(ScriptObject* x, ScriptObject* y, ScriptObject* z);

    int components() const override { return 3; }
    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
};

class SCRIVO_API Vector4Object : public Vector3Object
{
public:
    Vector4Object(float x = 0, float y = 0, float z = 0, float w = 0) : Vector3Object(x, y, z) { data()[3] = w; }
    Vector4Object(ScriptObject* x, ScriptObject* y, ScriptObject* z, ScriptObject* w);

    int components() const override { return 4; }
    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
};

// A growable array of values, indexed from 0. Scripts reach `length` and the
// members push, pop, size, get, set, insert, remove and clear.
class SCRIVO_API ArrayObject : public ScriptObject
{
public:
    // No script index may grow an array past this many elements.
    static constexpr int MAX_LENGTH = 1 << 24;

    ArrayObject() : ScriptObject(ValueKind::Array) {}

    int size() const { return static_cast<int>(m_items.size()); }
    // The element, null past the end.
    ScriptObject* get(int index) const;
    // Stores at index, growing with nulls as needed; false for a negative
    // index or one beyond MAX_LENGTH.
    bool set(int index, ScriptObject* value);
    void push(ScriptObject* value);
    void clear() { m_items.clear(); }

    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
    bool is_reftype() override { return true; }
    long to_long() override { return size(); }
    CHashString to_string() override;
    VREF callfunc(const CHashString& name, const Argument& args) override;
    VREF getvalue(const CHashString& name) override;

private:
    std::vector<VREF> m_items;
};

// One parsed argument value: an integer, a 32-bit float or bytes.
class SCRIVO_API VARDATA : public ScriptObject
{
public:
    enum Type : uint8_t
    {
        NONE,
        INT,
        FLOAT,
        STRING,
        BYTES,
    };

    VARDATA() : ScriptObject(ValueKind::Data) {}

    void setInt(long value);
    void setFloat(float value);
    void copyStr(const char* text, int length = -1);
    void copyVoid(const void* data, int length);

    Type type() const { return m_type; }
    long getInt() const { return m_int; }
    float getFloat() const { return m_float; }
    const qfx_singlebyte::XString& getBytes() const { return m_bytes; }

    qfx_singlebyte::XString type_name() override;
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    VREF new_object(const char* text, unsigned number) override;
    long to_long() override;
    double to_double() override;
    CHashString to_string() override;

private:
    Type m_type = NONE;
    long m_int = 0;
    float m_float = 0;
    qfx_singlebyte::XString m_bytes;
};

// A value whose new_object makes values of one class. A call of the value
// (kind 58) makes a new value and fills it from the arguments: vector
// components in order, array elements in order.
class SCRIVO_API FactoryObject : public ScriptObject
{
public:
    FactoryObject() : ScriptObject(ValueKind::Factory) {}
    qfx_singlebyte::XString type_name() override;
    VREF calloperator(int kind, const Argument& args) override;
};

template <class T>
class Factory : public FactoryObject
{
public:
    VREF new_object(const char*, unsigned) override { return VREF(new T()); }
};

} // namespace script
