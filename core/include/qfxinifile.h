#pragma once
// INI files read whole into memory: qfx_singlebyte::VIniFile (GBK bytes) and
// qfx_unicode::VIniFile (UTF-16 little-endian, no byte-order mark), built
// from one template.
//
// A key is a bracketed section, a value one "name = text" entry inside it.
// Keys and values are kept sorted by name, compared case-insensitively
// (ASCII letters fold; a double-byte character compares exactly); a name
// keeps the spelling it was first stored with. Reading merges into the
// content, later lines winning; writing replaces the file with the sorted
// content, so comments, blank lines and order are not kept.
//
// Value texts in the file: '#' starts a comment, and backslash escapes give
// \b space, \n LF, \r CR, \t TAB, and any other character itself (\# and
// \\). A line without '=' is ignored; there is no line comment.
#include <vector>

#include "orvanecore_api.h"
#include "qfxstring.h"

class VFile_Base;

namespace qfx
{
template <class T> class ORVANECORE_API VIniFileT
{
public:
    using String = XStringT<T>;

    VIniFileT();
    explicit VIniFileT(const String& path);
    ~VIniFileT();

    // Destroys all keys; the path and the error text stay.
    void Reset();

    // Merges the file named by the path: 1, or 0 when it cannot be opened or
    // mapped or is empty (the content is unchanged then).
    int ReadFile();
    // Merges text of size bytes (both forms count bytes): 0 only for null.
    int ReadFile(const void* data, unsigned long size);
    int ReadFile(const String& text);
    // Replaces the file named by the path with the content, through a
    // temporary file (qfxsavefile.h). 1 when every byte reached the disk; 0
    // when the file cannot be created, is held by another open or a write
    // fails, and the old file is then left as it was.
    int WriteFile() const;
    // The same text to a stream at its position.
    int WriteFile(VFile_Base& file) const;

    // Indexes number keys, and the values of one key, 0 to count - 1 in
    // sorted order. Every index argument is checked: a bad one gives -1, 0,
    // an empty text or 0.0 as the operation's "missing" result.
    int FindKey(const T* key) const;
    int FindValue(int keyIndex, const T* name) const;
    int GetNumKeys() const { return static_cast<int>(m_keys.size()); }
    String EnumrateKeyName(int keyIndex) const;
    int GetNumValues(const T* key) const;
    int GetNumValues(int keyIndex) const;
    String EnumrateValueName(const T* key, int valueIndex) const;
    String EnumrateValueName(int keyIndex, int valueIndex) const;

    // A missing key or value gives an empty text and leaves "Unable to
    // locate specified key." or "Unable to locate specified value." in the
    // error text, which later successful calls do not clear.
    String GetValue(const T* key, const T* name) const;
    String GetValue(const T* key, int valueIndex) const;
    String GetValue(int keyIndex, int valueIndex) const;
    // Base 10, leading white space and a sign accepted, stopping at the
    // first other character, clamped to 32 bits; 0 without digits.
    int GetValueI(const T* key, const T* name) const;
    int GetValueI(const T* key, int valueIndex) const;
    int GetValueI(int keyIndex, int valueIndex) const;
    // One number read as "%lf" reads it; 0.0 when there is none.
    double GetValueF(const T* key, const T* name) const;
    double GetValueF(const T* key, int valueIndex) const;
    double GetValueF(int keyIndex, int valueIndex) const;
    const String& GetError() const { return m_error; }

    // false only when create is false and the key or the value is missing.
    bool SetValue(const T* key, const T* name, const String& value, bool create = true);
    // As SetValue, with the text in its file form: the comment is cut off and
    // the escapes are decoded. The reader stores every value this way.
    bool SetValueConvert(const T* key, const T* name, const String& value, bool create = true);
    // "%ld" and "%lf" (six decimals) texts.
    bool SetValueI(const T* key, const T* name, int value, bool create = true);
    bool SetValueF(const T* key, const T* name, double value, bool create = true);
    // false when the key is missing; true whether or not the value was there.
    bool DeleteValue(const T* key, const T* name);
    // Always true.
    bool DeleteKey(const T* key);

    const String& GetPath() const { return m_path; }
    void SetPath(const String& path) { m_path = path; }

private:
    struct Value
    {
        String name;
        String text;
    };
    struct Key
    {
        String name;
        std::vector<Value> values;
    };

    // The record's index, or the insertion point as -(index + 1).
    template <class R> static int Search(const std::vector<R>& records, const T* name);
    const Key* KeyAt(int keyIndex) const;
    const Value* ValueAt(int keyIndex, int valueIndex) const;
    const Value* Lookup(const T* key, const T* name) const;
    void Fail(bool key) const;
    void ReadText(const T* text, size_t count);

    String m_path;
    std::vector<Key> m_keys;
    mutable String m_error;
};

extern template class VIniFileT<char>;
extern template class VIniFileT<char16_t>;
} // namespace qfx

namespace qfx_singlebyte
{
using VIniFile = qfx::VIniFileT<char>;
}
namespace qfx_unicode
{
using VIniFile = qfx::VIniFileT<char16_t>;
}
