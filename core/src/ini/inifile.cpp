// VIniFile: reading, the sorted content, typed access and writing.
#include <locale.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codepage.h"
#include "file_2_memory.h"
#include "qfxfile.h"
#include "qfxformat.h"
#include "qfxinifile.h"
#include "qfxsavefile.h"
#include "xml/textout.h"

namespace qfx
{
namespace
{
// Covers space and the run from tab to CR (tab, LF, VT, FF, CR). The process locale has no say,
// and a negative char simply fails both tests.
template <class T> bool IsAsciiSpace(T c)
{
    return c == T(' ') || (c >= T('\t') && c <= T('\r'));
}

// Widens unit by unit with no decoding, so the input must be plain ASCII; the callers pass
// formatted numbers.
template <class T> XStringT<T> Ascii(const std::string& s)
{
    if constexpr (sizeof(T) == 1)
        return XStringT<T>(s.c_str());
    else
    {
        std::u16string w(s.begin(), s.end());
        return XStringT<T>(w.c_str());
    }
}

// The primary template is declared without a body, so each character type needs its own
// specialization below.
template <class T> const T* ErrorText(bool key);
template <> const char* ErrorText<char>(bool key)
{
    return key ? "Unable to locate specified key." : "Unable to locate specified value.";
}
template <> const char16_t* ErrorText<char16_t>(bool key)
{
    return key ? u"Unable to locate specified key." : u"Unable to locate specified value.";
}

// The first '=' of a line: a character search in the single-byte form, so a
// trail byte never splits a name.
int FindEquals(const XStringT<char>& line)
{
    const char* text = line;
    const char* hit = codepage::StrStrA(text, "=");
    // The offset counts char units, not characters, which is what Left and Mid in ReadText are
    // given. Both overloads report a missing '=' as a negative number.
    return hit ? static_cast<int>(hit - text) : -1;
}
int FindEquals(const XStringT<char16_t>& line)
{
    return line.Find(u'=');
}

// The value text as it is stored, from its file form: cut at the first '#'
// that no backslash protects, then the escapes decoded.
template <class T> XStringT<T> FromFileForm(const XStringT<T>& value)
{
    XStringT<T> text = value;
    const int n = text.GetLength();
    // Finds the cut before any decoding, because afterwards a protected '#' would look like one
    // that starts a comment. For a\#b #c the backslash at 1 moves i to 3, the '#' at 5 cuts, the
    // trim leaves a\#b, and decoding gives a#b.
    for (int i = 0; i < n;)
    {
        const T c = text[i];
        if (c == T('\\'))
        {
            // A backslash at the very end protects nothing; the decoding loop below copies it as
            // it stands.
            if (i + 1 >= n)
                break;
            i += 2;
            continue;
        }
        if (c == T('#'))
        {
            text = text.Left(i);
            // Drops the blanks between the value and its comment. This runs on the undecoded text,
            // so a final space written as \b is still two visible characters here and survives.
            text.TrimRight();
            break;
        }
        ++i;
    }

    const int len = text.GetLength();
    if (!len)
        return text;
    XStringT<T> out;
    // Decoding turns two characters into one or copies one, so the result cannot outgrow len.
    // ReleaseBuffer then sets the length really written.
    T* w0 = out.GetBuffer(len);
    T* w = w0;
    const T* s = text;
    for (int i = 0; i < len; ++i)
    {
        if (s[i] != T('\\') || i + 1 >= len)
        {
            *w++ = s[i];
            continue;
        }
        const T e = s[++i];
        *w++ = e == T('b')   ? T(' ')
               : e == T('n') ? T('\n')
               : e == T('r') ? T('\r')
               : e == T('t') ? T('\t')
                             : e;
    }
    out.ReleaseBuffer(static_cast<int>(w - w0));
    return out;
}

// Inverse of FromFileForm for the characters that would end the line, start a comment or read as
// an escape: a#b\c goes out as a\#b\\c.
template <class T> void PutFileForm(TextOut<T>& out, const XStringT<T>& text)
{
    const T* s = text;
    const int n = text.GetLength();
    // A leading space would be trimmed away by the reader.
    if (n && s[0] == T(' '))
        out.Put(T('\\'));
    // The loop starts at 0 even after the extra backslash, so a leading space follows it and the
    // pair reads back as one space.
    for (int i = 0; i < n; ++i)
    {
        const T c = s[i];
        const char e = c == T('\\')   ? '\\'
                       : c == T('#')  ? '#'
                       : c == T('\r') ? 'r'
                       : c == T('\n') ? 'n'
                       : c == T('\t') ? 't'
                                      : 0;
        // Zero marks a character that needs no escape and is written unchanged.
        if (e)
        {
            out.Put(T('\\'));
            out.Put(T(e));
        }
        else
        {
            out.Put(c);
        }
    }
}

template <class T> void PutString(TextOut<T>& out, const XStringT<T>& s)
{
    out.Put(static_cast<const T*>(s), static_cast<size_t>(s.GetLength()));
}

// Reads as far as the digits go: blanks, one optional sign, digits, then anything else ends the
// number. "12px" gives 12, and text without leading digits gives 0, as does an empty string.
template <class T> int ToInt(const XStringT<T>& text)
{
    const T* p = text;
    while (IsAsciiSpace(*p))
        ++p;
    bool negative = false;
    if (*p == T('+') || *p == T('-'))
        negative = *p++ == T('-');
    int64_t v = 0;
    // Digits past the range are skipped over but no longer added, so v stays far below the int64_t
    // limit however long the text is. The bound is INT_MAX + 1 so that 2147483648 is held exactly
    // and can become INT_MIN once negated.
    for (; *p >= T('0') && *p <= T('9'); ++p)
        if (v <= int64_t(INT_MAX) + 1)
            v = v * 10 + (*p - T('0'));
    if (negative)
        v = -v;
    // Out-of-range numbers saturate: 3000000000 gives INT_MAX and -3000000000 gives INT_MIN.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// As "%lf" reads: the C locale's decimal point whatever the process set.
template <class T> double ToDouble(const XStringT<T>& text)
{
    // Made once, on the first call, and kept for the life of the process. If it cannot be made,
    // the conversion below falls back to the process locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    std::string narrow;
    // Stops at the first non-ASCII unit. The cast to unsigned matters for char: a negative value
    // becomes huge and fails the test too.
    for (const T* p = text; *p && static_cast<uint32_t>(*p) < 128; ++p)
        narrow.push_back(static_cast<char>(*p));
    char* end = nullptr;
    const double v = cLocale ? strtod_l(narrow.c_str(), &end, cLocale) : std::strtod(narrow.c_str(), &end);
    // An end pointer that has not moved means no number was found.
    return end == narrow.c_str() ? 0.0 : v;
}
} // namespace

template <class T> VIniFileT<T>::VIniFileT() = default;

template <class T> VIniFileT<T>::VIniFileT(const String& path) : m_path(path) {}

template <class T> VIniFileT<T>::~VIniFileT() = default;

template <class T> void VIniFileT<T>::Reset()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<Key>().swap(m_keys);
}

// Binary search that relies on the records being sorted by CompareNoCase with no two equal names.
// A miss returns -(position + 1), the position being where the name belongs. With Alpha and Gamma,
// Beta ends at lo = 1 and returns -2. The extra 1 keeps "insert at 0" (-1) apart from "found at
// 0".
template <class T> template <class R> int VIniFileT<T>::Search(const std::vector<R>& records, const T* name)
{
    int lo = 0, hi = static_cast<int>(records.size());
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        const int c = records[size_t(mid)].name.CompareNoCase(name);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -(lo + 1);
}

template <class T> const typename VIniFileT<T>::Key* VIniFileT<T>::KeyAt(int keyIndex) const
{
    // Any index is accepted, including the -1 FindKey returns for a miss. The pointer is good only
    // until m_keys next changes.
    return keyIndex >= 0 && size_t(keyIndex) < m_keys.size() ? &m_keys[size_t(keyIndex)] : nullptr;
}

// Checks both indexes and records which one failed, the key being tested first.
template <class T>
const typename VIniFileT<T>::Value* VIniFileT<T>::ValueAt(int keyIndex, int valueIndex) const
{
    const Key* key = KeyAt(keyIndex);
    if (!key)
    {
        Fail(true);
        return nullptr;
    }
    if (valueIndex < 0 || size_t(valueIndex) >= key->values.size())
    {
        Fail(false);
        return nullptr;
    }
    return &key->values[size_t(valueIndex)];
}

// Lookup by names, ignoring case. A miss returns null and leaves in m_error whether the key or the
// value was absent; a hit does not touch m_error.
template <class T> const typename VIniFileT<T>::Value* VIniFileT<T>::Lookup(const T* key, const T* name) const
{
    const int k = FindKey(key);
    if (k < 0)
    {
        Fail(true);
        return nullptr;
    }
    const int v = FindValue(k, name);
    if (v < 0)
    {
        Fail(false);
        return nullptr;
    }
    return &m_keys[size_t(k)].values[size_t(v)];
}

template <class T> void VIniFileT<T>::Fail(bool key) const
{
    m_error = ErrorText<T>(key);
}

// Returns 0 when the path is empty, the file cannot be opened or it yields no data. Content
// already held is not cleared, so what is read is merged into it; call Reset first for a fresh
// start.
template <class T> int VIniFileT<T>::ReadFile()
{
    const XStringT<char> path(m_path);
    auto* file = new VFile2Memory();
    int r = 0;
    if (!path.IsEmpty() && file->Create(path, 0))
    {
        const uint32_t size = file->Length();
        if (const void* data = file->Ptr())
        {
            // Must finish before Free, since data points into memory the file object holds.
            r = ReadFile(data, size);
            file->Free();
        }
    }
    file->Release();
    return r;
}

template <class T> int VIniFileT<T>::ReadFile(const void* data, unsigned long size)
{
    if (!data)
        return 0;
    // Whole characters only: in the 16-bit form an odd last byte is ignored.
    const size_t count = size / sizeof(T);
    // A caller's buffer may start at any address, and reading char16_t through a misaligned
    // pointer is undefined, so such data is copied into an aligned vector first.
    if (reinterpret_cast<uintptr_t>(data) % alignof(T) == 0)
    {
        ReadText(static_cast<const T*>(data), count);
    }
    else
    {
        std::vector<T> copy(count);
        std::memcpy(copy.data(), data, count * sizeof(T));
        ReadText(copy.data(), count);
    }
    return 1;
}

template <class T> int VIniFileT<T>::ReadFile(const String& text)
{
    ReadText(static_cast<const T*>(text), size_t(text.GetLength()));
    return 1;
}

template <class T> void VIniFileT<T>::ReadText(const T* p, size_t count)
{
    const T* const end = p + count;
    // A byte-order mark would otherwise stick to the first line and keep a
    // key header there from being seen.
    if constexpr (sizeof(T) == 2)
        if (p < end && *p == T(0xFEFF))
            ++p;

    // Stays empty until the first header, so values above it are filed under a key with an empty
    // name.
    String keyName;
    while (p < end)
    {
        // A line runs to its LF and takes every CR and LF right after it, so
        // blank lines vanish; a lone CR does not end a line.
        const T* q = p;
        while (q < end && *q != T('\n'))
            ++q;
        while (q < end && (*q == T('\n') || *q == T('\r')))
            ++q;
        // A NUL inside a line cuts the line there, but p still moves on to q, so the following
        // lines are read as usual.
        const T* lineEnd = p;
        while (lineEnd < q && *lineEnd)
            ++lineEnd;
        const int len = static_cast<int>(lineEnd - p);
        String line = len > 0 ? String(p, len) : String();
        p = q;
        line.TrimLeft();
        line.TrimRight();
        const int n = line.GetLength();
        if (!n)
            continue;
        // Tested before the search for '=', so [a=b] is a header and not a value. A header with no
        // values after it leaves no key behind.
        if (line[0] == T('[') && line[n - 1] == T(']'))
        {
            // The key is created with its first value.
            keyName = line;
            keyName.TrimLeft(T('['));
            keyName.TrimRight(T(']'));
            keyName.TrimLeft();
            keyName.TrimRight();
            continue;
        }
        // The first '=' divides the line, so a=b=c gives the name a and the value b=c. Lines
        // without one are skipped.
        const int eq = FindEquals(line);
        if (eq < 0)
            continue;
        String name = line.Left(eq);
        name.TrimLeft();
        name.TrimRight();
        if (name.IsEmpty())
            continue;
        String text = line.Mid(eq + 1);
        text.TrimLeft();
        text.TrimRight();
        // For "size = 10 # px" this receives size and "10 # px" and stores 10. A name repeated
        // under the same key, in any case, replaces the earlier text.
        SetValueConvert(keyName, name, text, true);
    }
}

template <class T> int VIniFileT<T>::WriteFile() const
{
    // The old file is replaced only once the new one is wholly on disk.
    const XStringT<char> path(m_path);
    qfx::VSaveFile save;
    if (path.IsEmpty() || !save.Begin(path))
        return 0;
    VFile file(save.Descriptor());
    if (!WriteFile(file))
        return 0;
    return save.Commit() ? 1 : 0;
}

// Rebuilds the file from m_keys, so the output is in sorted order, and comments and blank lines of
// the file that was read do not come back.
template <class T> int VIniFileT<T>::WriteFile(VFile_Base& file) const
{
    TextOut<T> out(file);
    for (const Key& key : m_keys)
    {
        out.Put(T('['));
        PutString(out, key.name);
        out.Ascii("]\r\n");
        for (const Value& value : key.values)
        {
            PutString(out, value.name);
            out.Ascii(" = ");
            PutFileForm(out, value.text);
            out.Ascii("\r\n");
        }
        out.Ascii("\r\n");
    }
    // Success is judged here alone; the writes above are not checked one by one.
    return out.Flush() ? 1 : 0;
}

// Folds every miss into -1, dropping the insert position; SetValue calls Search itself because it
// needs that position.
template <class T> int VIniFileT<T>::FindKey(const T* key) const
{
    const int k = Search(m_keys, key);
    return k < 0 ? -1 : k;
}

template <class T> int VIniFileT<T>::FindValue(int keyIndex, const T* name) const
{
    const Key* key = KeyAt(keyIndex);
    if (!key)
        return -1;
    const int v = Search(key->values, name);
    return v < 0 ? -1 : v;
}

// Indexes follow the sorted order, not the order in the file, and shift when a key is inserted or
// deleted. An index out of range gives an empty string and records no error, unlike GetValue.
template <class T> typename VIniFileT<T>::String VIniFileT<T>::EnumrateKeyName(int keyIndex) const
{
    const Key* key = KeyAt(keyIndex);
    return key ? key->name : String();
}

template <class T> int VIniFileT<T>::GetNumValues(const T* key) const
{
    return GetNumValues(FindKey(key));
}

template <class T> int VIniFileT<T>::GetNumValues(int keyIndex) const
{
    const Key* key = KeyAt(keyIndex);
    return key ? static_cast<int>(key->values.size()) : 0;
}

template <class T>
typename VIniFileT<T>::String VIniFileT<T>::EnumrateValueName(const T* key, int valueIndex) const
{
    return EnumrateValueName(FindKey(key), valueIndex);
}

template <class T>
typename VIniFileT<T>::String VIniFileT<T>::EnumrateValueName(int keyIndex, int valueIndex) const
{
    const Key* key = KeyAt(keyIndex);
    if (!key || valueIndex < 0 || size_t(valueIndex) >= key->values.size())
        return String();
    return key->values[size_t(valueIndex)].name;
}

// An empty result can mean a missing entry or an empty value. The number getters build on this
// text, so for them a missing entry reads as 0.
template <class T> typename VIniFileT<T>::String VIniFileT<T>::GetValue(const T* key, const T* name) const
{
    const Value* v = Lookup(key, name);
    return v ? v->text : String();
}

template <class T> typename VIniFileT<T>::String VIniFileT<T>::GetValue(const T* key, int valueIndex) const
{
    const int k = FindKey(key);
    if (k < 0)
    {
        Fail(true);
        return String();
    }
    return GetValue(k, valueIndex);
}

template <class T> typename VIniFileT<T>::String VIniFileT<T>::GetValue(int keyIndex, int valueIndex) const
{
    const Value* v = ValueAt(keyIndex, valueIndex);
    return v ? v->text : String();
}

template <class T> int VIniFileT<T>::GetValueI(const T* key, const T* name) const
{
    return ToInt(GetValue(key, name));
}

template <class T> int VIniFileT<T>::GetValueI(const T* key, int valueIndex) const
{
    return ToInt(GetValue(key, valueIndex));
}

template <class T> int VIniFileT<T>::GetValueI(int keyIndex, int valueIndex) const
{
    return ToInt(GetValue(keyIndex, valueIndex));
}

template <class T> double VIniFileT<T>::GetValueF(const T* key, const T* name) const
{
    return ToDouble(GetValue(key, name));
}

template <class T> double VIniFileT<T>::GetValueF(const T* key, int valueIndex) const
{
    return ToDouble(GetValue(key, valueIndex));
}

template <class T> double VIniFileT<T>::GetValueF(int keyIndex, int valueIndex) const
{
    return ToDouble(GetValue(keyIndex, valueIndex));
}

// Stores the text as given, with no escapes decoded. Without create, a missing key or value
// returns false and nothing changes.
template <class T> bool VIniFileT<T>::SetValue(const T* key, const T* name, const String& value, bool create)
{
    int k = Search(m_keys, key);
    if (k < 0)
    {
        if (!create)
            return false;
        // Turns the miss back into the insert position: -1 becomes 0 and -2 becomes 1. Inserting
        // exactly there keeps m_keys sorted, which every later Search depends on.
        k = -(k + 1);
        m_keys.insert(m_keys.begin() + k, Key{String(key), {}});
    }
    std::vector<Value>& values = m_keys[size_t(k)].values;
    int v = Search(values, name);
    if (v >= 0)
    {
        // Only the text is replaced; the name keeps the spelling it was first stored with.
        values[size_t(v)].text = value;
        return true;
    }
    if (!create)
        return false;
    v = -(v + 1);
    values.insert(values.begin() + v, Value{String(name), value});
    return true;
}

// For text in file form: a comment is cut off and escapes are decoded before storing. SetValue
// with the same text would keep both literally.
template <class T>
bool VIniFileT<T>::SetValueConvert(const T* key, const T* name, const String& value, bool create)
{
    return SetValue(key, name, value.IsEmpty() ? value : FromFileForm(value), create);
}

template <class T> bool VIniFileT<T>::SetValueI(const T* key, const T* name, int value, bool create)
{
    return SetValue(key, name, Ascii<T>(std::to_string(value)), create);
}

template <class T> bool VIniFileT<T>::SetValueF(const T* key, const T* name, double value, bool create)
{
    // %f writes six decimals, so 0.5 is stored as 0.500000 and smaller fractions are rounded away.
    return SetValue(key, name, Ascii<T>(_qfxFormatStringA("%f", value)), create);
}

// False means the key is missing; a missing value still returns true. A key whose last value goes
// stays in m_keys and is written as a bare header.
template <class T> bool VIniFileT<T>::DeleteValue(const T* key, const T* name)
{
    const int k = FindKey(key);
    if (k < 0)
        return false;
    std::vector<Value>& values = m_keys[size_t(k)].values;
    const int v = Search(values, name);
    if (v >= 0)
        values.erase(values.begin() + v);
    return true;
}

// Removes the key with all its values, and returns true whether or not it was there.
template <class T> bool VIniFileT<T>::DeleteKey(const T* key)
{
    const int k = FindKey(key);
    if (k >= 0)
        m_keys.erase(m_keys.begin() + k);
    return true;
}

// The member bodies live in this source file, so other sources can link only against the two forms
// instantiated here.
template class VIniFileT<char>;
template class VIniFileT<char16_t>;
} // namespace qfx
