#pragma once
// The variant of the helpers: empty, a 64-bit integer, a double, a text, an
// object reference or an owned object.
//
// Texts live in one block from ixmalloc, {32-bit share count, 32-bit 0, the
// characters, terminator}; copies of a text variant share the block and raise
// its count instead of copying the bytes. The share count is atomic, so
// copies may be dropped on different threads; a variant itself belongs to one
// thread at a time.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ixmalloc.h"
#include "xobject.h"

class xvar : public xobject
{
public:
    enum Type : uint8_t
    {
        T_EMPTY = 0,
        T_INT = 3,
        T_DOUBLE = 6,
        T_STRING = 101,
        T_OBJECT = 200, // holds one reference
        T_OWNED = 202,  // deleted with the variant
    };

    // The text block.
    struct stringptr
    {
        int32_t count;
        int32_t reserved;

        char* text() { return reinterpret_cast<char*>(this + 1); }
        static stringptr* of(const char* text)
        {
            return reinterpret_cast<stringptr*>(const_cast<char*>(text)) - 1;
        }
        void addRef() { std::atomic_ref<int32_t>(count).fetch_add(1); }
        // Frees the block with the last share.
        void release()
        {
            if (std::atomic_ref<int32_t>(count).fetch_sub(1) == 1)
                ixmalloc::getInstance()->free(this, __FILE__, 38, "xvar::stringptr::release");
        }
    };
    static_assert(sizeof(stringptr) == 8);

    xvar() = default;
    xvar(int value) { setInt(value); }
    xvar(int64_t value) { setInt(value); }
    xvar(double value) { setDouble(value); }
    xvar(const char* text) { setString(text); }
    xvar(ixobject* object) { setObject(object); }
    xvar(const xvar& other) : xobject() { *this = other; }
    ~xvar() override { _free(); }

    // Texts are shared, objects referenced, numbers copied. An owned object
    // has one owner only: a copy of such a variant is left empty.
    xvar& operator=(const xvar& other)
    {
        if (this == &other)
            return *this;
        switch (other.m_type)
        {
        case T_STRING:
            _sharestring(stringptr::of(other.m_value.text));
            break;
        case T_OBJECT:
            setObject(other.m_value.object);
            break;
        case T_OWNED:
            _free();
            break;
        default:
            _free();
            m_type = other.m_type;
            m_value = other.m_value;
            break;
        }
        return *this;
    }

    // Gives back what the variant holds; it is empty afterwards. The fields
    // are cleared before the content goes, so a destructor that reaches back
    // into this variant finds it empty.
    void _free()
    {
        uint8_t type = m_type;
        Value value = m_value;
        m_type = T_EMPTY;
        m_value.i = 0;
        switch (type)
        {
        case T_STRING:
            stringptr::of(value.text)->release();
            break;
        case T_OBJECT:
            if (value.object)
                value.object->release(__FILE__, 333, "xvar::_free");
            break;
        case T_OWNED:
            delete value.object;
            break;
        default:
            break;
        }
    }

    void setInt(int64_t value)
    {
        if (m_type != T_INT)
            _free();
        m_type = T_INT;
        m_value.i = value;
    }
    void setDouble(double value)
    {
        if (m_type != T_DOUBLE)
            _free();
        m_type = T_DOUBLE;
        m_value.d = value;
    }
    // Copies the text into a new block (a null text stores an empty one).
    // False, with the variant empty, when no block can be had. The text may
    // be the variant's own.
    bool setString(const char* text) { return _setstring(text); }

    // With share set, text must be the text of another text variant: its
    // block is shared (its count raised) instead of copied.
    bool _setstring(const char* text, bool share = false)
    {
        if (share && text)
        {
            _sharestring(stringptr::of(text));
            return true;
        }
        if (!text)
            text = "";
        size_t len = std::strlen(text);
        auto* body = static_cast<stringptr*>(
            ixmalloc::getInstance()->allocate(len + 9, 0, __FILE__, 377, "xvar::_setstring"));
        if (!body)
        {
            _free();
            return false;
        }
        body->count = 1;
        body->reserved = 0;
        std::memcpy(body->text(), text, len + 1);
        _free();
        m_type = T_STRING;
        m_value.text = body->text();
        return true;
    }

    void setObject(ixobject* object)
    {
        if (m_type == T_OBJECT && m_value.object == object)
            return;
        if (object)
            object->AddRef();
        _free();
        m_type = T_OBJECT;
        m_value.object = object;
    }
    // Takes the object over without a reference; the variant deletes it.
    void setOwnedObject(ixobject* object)
    {
        if (m_type == T_OWNED && m_value.object == object)
            return;
        _free();
        m_type = T_OWNED;
        m_value.object = object;
    }

    uint8_t getType() const { return m_type; }
    bool isEmpty() const { return m_type == T_EMPTY; }
    bool isInt() const { return m_type == T_INT; }
    bool isDouble() const { return m_type == T_DOUBLE; }
    bool isString() const { return m_type == T_STRING; }
    bool isObject() const { return m_type == T_OBJECT || m_type == T_OWNED; }

    // The 8 value bytes as a 64-bit integer, whatever the type.
    int64_t getInt64() const
    {
        int64_t bytes;
        std::memcpy(&bytes, &m_value, sizeof bytes);
        return bytes;
    }
    double getDouble() const
    {
        return m_type == T_DOUBLE ? m_value.d : m_type == T_INT ? double(m_value.i) : 0.0;
    }
    // The text, null unless the variant holds one.
    const char* getString() const { return m_type == T_STRING ? m_value.text : nullptr; }
    ixobject* getObject() const { return isObject() ? m_value.object : nullptr; }
    // The share count of the text block, 0 without text.
    int32_t getStringShares() const
    {
        return m_type == T_STRING ? std::atomic_ref<int32_t>(stringptr::of(m_value.text)->count).load() : 0;
    }

    // The value as text: a text as it is; an integer as the decimal of its
    // low 32 bits; a double with 4 significant digits; otherwise "". Numbers
    // go into buffer, or with none into a buffer of 125 characters per
    // thread that the thread's next conversion overwrites.
    const char* toString(char* buffer = nullptr, int size = 0) const
    {
        if (m_type == T_STRING)
            return m_value.text;
        if (m_type != T_INT && m_type != T_DOUBLE)
            return "";
        thread_local char numberBuffer[125];
        if (!buffer || size <= 0)
        {
            buffer = numberBuffer;
            size = sizeof numberBuffer;
        }
        if (m_type == T_INT)
            std::snprintf(buffer, size_t(size), "%d", static_cast<int32_t>(static_cast<uint32_t>(m_value.i)));
        else
            std::snprintf(buffer, size_t(size), "%.4g", m_value.d);
        return buffer;
    }

private:
    // Shares a text block: referenced before the old content goes, in case it
    // is the same block.
    void _sharestring(stringptr* body)
    {
        body->addRef();
        _free();
        m_type = T_STRING;
        m_value.text = body->text();
    }

    union Value
    {
        int64_t i;
        double d;
        char* text;
        ixobject* object;
    };

    uint8_t m_type = T_EMPTY;
    Value m_value{0};
};
