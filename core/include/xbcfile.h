#pragma once
// XBC node files: a tree of named nodes, each with one raw data block, a set
// of named typed values and an ordered list of named children.
//
// XbcNode / XbcFile are the read tree. It is loaded from a memory resource;
// a node's data block stays in that resource and is mapped only while a
// caller holds it (m_data.Ptr() ... m_data.Free()). The last Free unmaps the
// file, so a caller that reads many blocks holds one Ptr of m_source across.
// XbcNodeWriter / XbcFileWrite are the write tree, held in memory and saved
// in the record form of version 0x101. A write tree can be built from a read
// tree.
//
// Names are single-byte (GBK) in memory and UTF-16 in the file.
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <string_view>
#include <vector>

#include "qfxfile.h"
#include "qfxmemfile.h"
#include "qfxmemmanage.h"
#include "qfxstring.h"
#include "vobject.h"
#include "vres2memory.h"
#include "xbcvalue.h"

// A field of an XBC file that cannot be read or written whole.
class ORVANECORE_API io_exception : public std::exception
{
public:
    const char* what() const noexcept override; // "io exception"
};

// Byte-wise order of names as unsigned bytes; also looks up plain texts.
struct XbcNameLess
{
    using is_transparent = void;
    static std::string_view View(const qfx_singlebyte::XString& s)
    {
        return std::string_view(static_cast<const char*>(s), size_t(s.GetLength()));
    }
    static std::string_view View(const char* s) { return s ? std::string_view(s) : std::string_view(); }
    template <class A, class B> bool operator()(const A& a, const B& b) const
    {
        std::string_view x = View(a), y = View(b);
        int c = std::memcmp(x.data(), y.data(), x.size() < y.size() ? x.size() : y.size());
        return c != 0 ? c < 0 : x.size() < y.size();
    }
};
// Map nodes come from the string pool (see QfxPoolAllocator).
using XbcValueMap = std::map<qfx_singlebyte::XString, XbcValue, XbcNameLess,
                             QfxPoolAllocator<std::pair<const qfx_singlebyte::XString, XbcValue>>>;

// The read cursor over a mapped file. Read copies what is there, at most n
// bytes, and advances by the count copied.
struct VMemoryReader
{
    const uint8_t* m_base;
    uint32_t m_length;
    uint32_t m_pos;

    VMemoryReader(const void* base, uint32_t length, uint32_t pos = 0)
        : m_base(static_cast<const uint8_t*>(base)), m_length(length), m_pos(pos < length ? pos : length)
    {
    }
    uint32_t Left() const { return m_length - m_pos; }
    uint32_t Read(void* dest, uint32_t n)
    {
        if (n > Left())
            n = Left();
        if (n)
            std::memcpy(dest, m_base + m_pos, n);
        m_pos += n;
        return n;
    }
};

constexpr uint32_t XBC_MAGIC = 0x43425820; // " XBC"
constexpr int32_t XBC_VERSION_0101 = 0x101;
constexpr int32_t XBC_VERSION_0102 = 0x102;
// Deeper trees are refused: the readers recurse once per level.
constexpr int XBC_MAX_DEPTH = 256;

class ORVANECORE_API XbcNode : public AuxIUnknown<XbcNode, VIUnknown>
{
public:
    static constexpr uint64_t IID = qfxMakeId(0x728363ec, 0x4684c0fa);

    explicit XbcNode(VIUnknown* outer = nullptr);
    ~XbcNode() override;
    // Nodes come from the string pool's blocks, as their map nodes do.
    static void* operator new(size_t size) { return _qfxPoolObjectNew(size); }
    static void operator delete(void* p) noexcept { _qfxPoolObjectDelete(p); }
    int QueryInterface(uint64_t iid, void** out) override;

    // The first child of that name (byte for byte), or null; no reference
    // is added.
    XbcNode* GetNode(const char* name) const;

    // Reads one version-0x101 record at the cursor, subtree included, and
    // leaves the cursor after it. 0 when a value record or a child is cut
    // short or the tree is too deep; io_exception when a count, code, size
    // or string is cut short.
    int Load_0101(VRes2Memory* res, VMemoryReader& reader);
    // Reads one version-0x102 record that begins at offset.
    int Load_0102(VRes2Memory* res, uint32_t offset);

    // Typed getters. A missing name gives the kind's empty value and 0; a
    // value of another kind raises qfx_bad_cast and leaves v alone.
    int GetValueI(const char* name, int32_t& v) const { return GetNumber(name, XbcValue::typeInt32, v); }
    int GetValueDW(const char* name, uint32_t& v) const { return GetNumber(name, XbcValue::typeInt32, v); }
    int GetValueF(const char* name, float& v) const { return GetNumber(name, XbcValue::typeFloat, v); }
    int GetValueI64(const char* name, int64_t& v) const { return GetNumber(name, XbcValue::typeInt64, v); }
    int GetMagic(int64_t& v) const { return GetValueI64("Magic", v); }
    int GetValueS(const char* name, qfx_singlebyte::XString& v) const
    {
        const XbcValue* value = Find(name, XbcValue::typeString);
        v = value ? value->AsString() : qfx_singlebyte::XString();
        return value != nullptr;
    }
    int GetValueW(const char* name, qfx_unicode::XString& v) const
    {
        const XbcValue* value = Find(name, XbcValue::typeWString);
        v = value ? value->AsWString() : qfx_unicode::XString();
        return value != nullptr;
    }
    // A record takes the first bytes of the block; a block shorter than the
    // record leaves the rest of it zero.
    template <class T> int GetValueData(const char* name, T& v) const
    {
        static_assert(std::is_trivially_copyable_v<T>, "records are copied byte for byte");
        const XbcValue* value = Find(name, XbcValue::typeBinary);
        if (!value)
        {
            v = T();
            return 0;
        }
        unsigned char bytes[sizeof(T)] = {};
        value->read(bytes, sizeof(T));
        std::memcpy(static_cast<void*>(&v), bytes, sizeof(T));
        return 1;
    }

    qfx_singlebyte::XString m_name;
    VSubRes2Memory m_data;
    XbcValueMap m_values;
    std::vector<XbcNode*> m_children; // one counted reference each

protected:
    int Load0101(VRes2Memory* res, VMemoryReader& reader, int depth);
    int Load0102(VRes2Memory* res, VMemoryReader& reader, int depth);

private:
    // The value under name when it has that code; null when missing;
    // qfx_bad_cast when it has another.
    const XbcValue* Find(const char* name, uint32_t code) const;
    template <class N> int GetNumber(const char* name, uint32_t code, N& v) const
    {
        const XbcValue* value = Find(name, code);
        v = value ? value->Number<N>() : N();
        return value != nullptr;
    }
};

class ORVANECORE_API XbcFile : public XbcNode
{
public:
    static constexpr uint64_t IID = qfxMakeId(0x530ed381, 0x4684c177);

    explicit XbcFile(VIUnknown* outer = nullptr);
    ~XbcFile() override;
    int QueryInterface(uint64_t iid, void** out) override;

    // Loads a whole file; called once, on a new document. 0 and the
    // document unchanged for a null or short resource, a wrong magic or a
    // version below 0x101; 0 with a partial tree (only to be released) when
    // a record is cut short. io_exception as Load_0101 says; the mapping is
    // released on every exit.
    int Load(VRes2Memory* res);

    VRes2Memory* m_source = nullptr;
    int32_t m_version = 0;
};

class ORVANECORE_API XbcNodeWriter : public AuxIUnknown<XbcNodeWriter, VIUnknown>
{
public:
    static constexpr uint64_t IID = qfxMakeId(0x79c61048, 0x4684c170);

    explicit XbcNodeWriter(VIUnknown* outer = nullptr);
    // A deep conversion of a read subtree: data blocks copied, values
    // copied, children in order.
    explicit XbcNodeWriter(const XbcNode& src);
    XbcNodeWriter(const XbcNodeWriter& src);
    // Replaces name, data and values by the source's and appends deep copies
    // of the source's children after the children this node has.
    XbcNodeWriter& operator=(const XbcNodeWriter& src);
    ~XbcNodeWriter() override;
    int QueryInterface(uint64_t iid, void** out) override;

    // A new child (null name: empty) appended after the others; the list
    // holds its only reference.
    XbcNodeWriter* AddNode(const char* name);
    XbcNodeWriter* GetNode(const char* name) const;
    XbcNodeWriter* GetNodeForce(const char* name);
    // Removes the first child of that name; 0 when none.
    int DelNode(const char* name);

    // Writes this node's 0x101 record at the file's position.
    // io_exception on a short write of a count, name, code, string or block
    // size; 0 on a short write of a data block, a code-8 block or a payload.
    int Save(VFile_Base& file) const;

    // Typed setters: a name that is already present keeps its first value.
    void SetValueI(const char* name, int32_t v) { Insert(name, XbcValue(v)); }
    void SetValueDW(const char* name, uint32_t v) { Insert(name, XbcValue(v)); }
    void SetValueF(const char* name, float v) { Insert(name, XbcValue(v)); }
    void SetValueI64(const char* name, int64_t v) { Insert(name, XbcValue(v)); }
    void SetMagic(int64_t v) { SetValueI64("Magic", v); }
    void SetValueS(const char* name, const qfx_singlebyte::XString& v) { Insert(name, XbcValue(v)); }
    void SetValueW(const char* name, const qfx_unicode::XString& v) { Insert(name, XbcValue(v)); }
    template <class T> void SetValueData(const char* name, const T& v) { Insert(name, XbcValue::Record(v)); }

    // The data bytes and their count.
    const uint8_t* DataPtr() const;
    uint32_t DataLength() const;

    qfx_singlebyte::XString m_name;
    VMemFile m_data;
    XbcValueMap m_values;
    std::vector<XbcNodeWriter*> m_children; // one counted reference each

private:
    void Insert(const char* name, XbcValue&& value);
    void CopyData(const void* data, uint32_t length);
};

class ORVANECORE_API XbcFileWrite : public XbcNodeWriter
{
public:
    static constexpr uint64_t IID = qfxMakeId(0xf49c692d, 0x4684c169);

    explicit XbcFileWrite(VIUnknown* outer = nullptr) : XbcNodeWriter(outer) {}
    explicit XbcFileWrite(const XbcNode& src) : XbcNodeWriter(src) {}
    explicit XbcFileWrite(const XbcNodeWriter& src) : XbcNodeWriter(src) {}
    XbcFileWrite& operator=(const XbcNodeWriter& src)
    {
        XbcNodeWriter::operator=(src);
        return *this;
    }
    int QueryInterface(uint64_t iid, void** out) override;

    // Magic, version 0x101, then the root's record.
    int Save(VFile_Base& file) const;
};
