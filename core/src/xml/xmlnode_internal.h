#pragma once
// What the XML reader and writer share besides the character classes.
#include <cstddef>
#include <type_traits>
#include <vector>

#include "qfxxmlfile.h"
#include "xml/textout.h"

namespace qfx::xml
{
// The growth step of a full array: an eighth of its count, 4 to 1024.
size_t GrowStep(size_t count);

// The parser's appends give an empty array room for 4 elements. Inline
// for the common case of room to spare.
template <class V> [[gnu::always_inline]] inline void GrowForParse(V& v)
{
    if (v.size() == v.capacity()) [[unlikely]]
        v.reserve(v.empty() ? 4 : v.capacity() + GrowStep(v.size()));
}

// Writes n characters with every character of the escaped class as its
// entity.
template <class T> void PutEscaped(TextOut<T>& out, const T* p, size_t n);

// " name=\"value\"" for each attribute.
template <class T> void PutAttribs(TextOut<T>& out, const typename XmlNodeT<T>::Attribs& attribs)
{
    for (const XmlAttribT<T>& a : attribs)
    {
        out.Put(T(' '));
        out.Put(static_cast<const T*>(a.m_name), size_t(a.m_name.GetLength()));
        out.Put(T('='));
        out.Put(T('"'));
        PutEscaped(out, static_cast<const T*>(a.m_value), size_t(a.m_value.GetLength()));
        out.Put(T('"'));
    }
}
} // namespace qfx::xml
