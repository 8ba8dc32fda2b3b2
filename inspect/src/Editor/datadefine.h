#pragma once
// Editor data: a table of named data types, values made from a type name,
// and views that read and write one member of a value in place.
//
// Three scalar types ("byte", "int32", "float") and composites defined as
// ordered lists of named members. A value is a flat block of bytes laid out
// by member order with no padding; a member view is a window on the same
// bytes. Types are found by name or by a dotted path into members
// ("LineEditorData.startpos.x").
//
// What must hold:
// - Types are only appended. Values and views keep the table by a shared
//   reference and their type by index, so a table that grows, or whose
//   item goes first, never leaves a value pointing at nothing.
// - A root value (NewData) owns its storage, cleared when made and freed
//   when the root is destroyed. Views (GetMember) share it and never own
//   it: a view must not outlive its root. Every caller here makes its views
//   inside one call and destroys them before it returns.
// - Every read and write is checked against the size of the value's type:
//   bytes past it read as zeros, and a write that would pass it is refused
//   (the owner is not told).
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IEditableObj;

// Copies at most max bytes of text (null: none) into out, which holds
// max + 1, never ending inside a double-byte character.
void CopyEditorName(char* out, size_t max, const char* text);

struct DataMember
{
    std::string name;
    // Index of the member's type in the same table; -1 when its type path
    // did not resolve (then it occupies no bytes).
    int32_t type = -1;
};

struct DataType
{
    static constexpr int32_t kByte = 1;
    static constexpr int32_t kInt32 = 3;
    static constexpr int32_t kFloat = 4;
    // Every type a script defines: none of the scalar codes.
    static constexpr int32_t kComposite = 0x100;
    static constexpr size_t kNameMax = 31;

    int32_t code = kComposite;
    // Zero-terminated, at most kNameMax bytes.
    char name[kNameMax + 1] = {};
    uint32_t size = 0;
    std::vector<DataMember> members;

    // Stores the name, cut to kNameMax bytes (never inside a double-byte
    // character).
    void SetName(const char* text);
};

using DataTypeTable = std::vector<DataType>;

class INodeData
{
public:
    static constexpr size_t kNameMax = 31;

    INodeData() = default;
    INodeData(const INodeData&) = delete;
    INodeData& operator=(const INodeData&) = delete;
    // A root value frees its storage; a view leaves it alone.
    virtual ~INodeData();

    // A new view of the first member of that name (exact, one name, no
    // dots), owned by the caller; null when the value has no type, no such
    // member, or the member's type did not resolve.
    virtual std::unique_ptr<INodeData> GetMember(const char* name) const;
    virtual void SetAddress(uint8_t* address) { m_pAddress = address; }
    // The parent first (so a write climbs to the root), then the owner's
    // SyncData (false, this value).
    virtual void NotifyChanged();

    // The code of the value's type; 0 without one.
    int32_t GetType() const;
    // Bytes of the value's type; 0 without one.
    uint32_t GetSize() const;
    const DataType* GetTypeDef() const;

    // Reads: the bytes past the value's size read as zeros.
    void GetInt(int32_t& out) const;
    void GetFloat(float& out) const;
    void GetVec3(float out[3]) const;
    // Writes, then NotifyChanged; refused (false, nothing written or told)
    // when the value is smaller than the write.
    bool SetInt(int32_t v);
    bool SetFloat(float v);
    bool SetVec3(const float v[3]);

    const char* GetName() const { return m_szName; }
    // At most kNameMax bytes are kept.
    void SetName(const char* name);
    IEditableObj* GetOwner() const { return m_pOwner; }
    void SetOwner(IEditableObj* owner) { m_pOwner = owner; }
    void SetTypeDef(int32_t typeIndex) { m_nType = typeIndex; }
    void SetTypeTable(std::shared_ptr<const DataTypeTable> table) { m_pTable = std::move(table); }
    void SetParent(INodeData* parent) { m_pParent = parent; }
    INodeData* GetParent() const { return m_pParent; }
    const uint8_t* GetAddress() const { return m_pAddress; }
    int32_t GetTypeIndex() const { return m_nType; }

    // A root value of the type: cleared storage of the type's size (none
    // for a size of 0) that the value owns. Null for an index the table
    // does not hold or when the storage cannot be had.
    static std::unique_ptr<INodeData> MakeRoot(std::shared_ptr<const DataTypeTable> table, int32_t typeIndex);

private:
    void Read(void* out, size_t n) const;
    bool Write(const void* in, size_t n);

    char m_szName[kNameMax + 1] = {};
    IEditableObj* m_pOwner = nullptr;
    uint8_t* m_pAddress = nullptr;
    int32_t m_nType = -1;
    INodeData* m_pParent = nullptr;
    std::shared_ptr<const DataTypeTable> m_pTable;
    // Set on a root value: its storage, freed with it.
    uint8_t* m_pOwnedBlock = nullptr;
};

class DataDefine
{
public:
    // The longest path segment FindType takes; a longer one answers -1.
    static constexpr size_t kSegmentMax = 63;

    DataDefine();
    DataDefine(const DataDefine&) = delete;
    DataDefine& operator=(const DataDefine&) = delete;
    virtual ~DataDefine() = default;

    // Walks the dotted path: while nothing has resolved, a segment is tried
    // as a type name (the earliest definition wins); after that as a member
    // of the type reached, whose type it then becomes (a segment that names
    // no member leaves it). -1 when nothing resolved, for a null path or a
    // segment longer than kSegmentMax.
    virtual int32_t FindType(const char* path) const;
    // A new root value of the type the path resolves to, owned by the
    // caller; null when it resolves to nothing.
    virtual std::unique_ptr<INodeData> NewData(const char* path) const;
    // Appends "byte", "int32" and "float".
    void InitBasicTypes();
    // Appends a type; its index is the table's size before.
    int32_t AppendType(DataType type);

    size_t TypeCount() const { return m_pTypes->size(); }
    const DataType* TypeAt(int32_t index) const;
    const std::shared_ptr<DataTypeTable>& Types() const { return m_pTypes; }

protected:
    std::shared_ptr<DataTypeTable> m_pTypes;
};
