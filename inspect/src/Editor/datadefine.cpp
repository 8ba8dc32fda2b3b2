// Editor data types, values and member views (datadefine.h).
#include "datadefine.h"

#include <cstring>

#include "codepage.h"
#include "editobj/editableobj.h"
#include "ixmalloc.h"

namespace
{
// Keeps editor types in one growing table and gives typed access to flat blocks of bytes.
// DataDefine appends types and resolves a path to an index, and MakeRoot turns that index into a
// value with its own zeroed block. GetMember then opens views at offsets summed from the members
// before. Reads and writes meet in Read and Write, where GetSize is the bound, and a successful
// write climbs through the parents by NotifyChanged. The tag here marks the block both when it is
// allocated and when it is freed.
const char kStorageTag[] = "DataDefine::NewData";
} // namespace

void CopyEditorName(char* out, size_t max, const char* text)
{
    size_t n = 0;
    if (text)
    {
        while (text[n] && n < max)
        {
            const bool lead = codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[n]));
            // A pair is taken whole or not at all. With max 3 and text of "ab" plus a two-byte
            // character, n is 2 and the pair would need 4, so "ab" is kept. A lead byte right
            // before the end is dropped, so the step of 2 cannot jump over the zero.
            if (lead && (text[n + 1] == 0 || n + 2 > max))
                break;
            n += lead ? 2 : 1;
        }
        std::memcpy(out, text, n);
    }
    out[n] = 0;
}

void DataType::SetName(const char* text)
{
    CopyEditorName(name, kNameMax, text);
}

// ---- INodeData ----

INodeData::~INodeData()
{
    if (m_pOwnedBlock)
        ixmalloc::getInstance()->free(m_pOwnedBlock, __FILE__, __LINE__, kStorageTag);
}

std::unique_ptr<INodeData> INodeData::MakeRoot(std::shared_ptr<const DataTypeTable> table, int32_t typeIndex)
{
    if (!table || typeIndex < 0 || static_cast<size_t>(typeIndex) >= table->size())
        return nullptr;
    const uint32_t size = (*table)[static_cast<size_t>(typeIndex)].size;
    auto value = std::make_unique<INodeData>();
    if (size > 0)
    {
        void* block = ixmalloc::getInstance()->allocate(size, 0, __FILE__, __LINE__, kStorageTag);
        // Returning here is harmless to the destructor: m_pOwnedBlock is still null, so nothing is
        // freed.
        if (!block)
            return nullptr;
        std::memset(block, 0, size);
        // Ownership is kept apart from the address: SetAddress may point the value elsewhere and
        // the destructor still frees this block.
        value->m_pOwnedBlock = static_cast<uint8_t*>(block);
        value->m_pAddress = value->m_pOwnedBlock;
    }
    value->m_nType = typeIndex;
    value->m_pTable = std::move(table);
    return value;
}

// The result points into the table's vector, so it must not be kept across an AppendType, which
// may move the elements.
const DataType* INodeData::GetTypeDef() const
{
    if (!m_pTable || m_nType < 0 || static_cast<size_t>(m_nType) >= m_pTable->size())
        return nullptr;
    return &(*m_pTable)[static_cast<size_t>(m_nType)];
}

int32_t INodeData::GetType() const
{
    const DataType* t = GetTypeDef();
    return t ? t->code : 0;
}

uint32_t INodeData::GetSize() const
{
    const DataType* t = GetTypeDef();
    // Without an address the size counts as 0, and this is what keeps Read and Write from touching
    // a null pointer.
    return t && m_pAddress ? t->size : 0;
}

// Offsets are the sizes of the earlier members added up: an "int32", a "byte" and a "float" lie at
// 0, 4 and 5. Values may thus be unaligned, which is why access goes through memcpy.
std::unique_ptr<INodeData> INodeData::GetMember(const char* name) const
{
    const DataType* t = GetTypeDef();
    if (!t || !name)
        return nullptr;
    uint32_t offset = 0;
    for (const DataMember& m : t->members)
    {
        const DataType* mt = nullptr;
        if (m.type >= 0 && static_cast<size_t>(m.type) < m_pTable->size())
            mt = &(*m_pTable)[static_cast<size_t>(m.type)];
        if (m.name == name)
        {
            if (!mt)
                return nullptr;
            auto view = std::make_unique<INodeData>();
            view->m_nType = m.type;
            view->m_pTable = m_pTable;
            // The const covers this object, not its bytes: a view taken from a const value can
            // still write and notify through it.
            view->m_pParent = const_cast<INodeData*>(this);
            // A value without storage (a type of size 0) gives views without
            // it too: their size reads as 0.
            view->m_pAddress = m_pAddress ? m_pAddress + offset : nullptr;
            return view;
        }
        // An unresolved member adds nothing, so the members after it start where it would have.
        if (mt)
            offset += mt->size;
    }
    return nullptr;
}

// Views from GetMember start without an owner, so a write to a nested member normally passes each
// parent silently until the root, whose owner then receives the root itself, not the member
// written.
void INodeData::NotifyChanged()
{
    if (m_pParent)
        m_pParent->NotifyChanged();
    if (m_pOwner)
        m_pOwner->SyncData(false, this);
}

void INodeData::Read(void* out, size_t n) const
{
    const size_t have = GetSize();
    const size_t take = have < n ? have : n;
    if (take)
        std::memcpy(out, m_pAddress, take);
    if (take < n)
        std::memset(static_cast<uint8_t*>(out) + take, 0, n - take);
}

bool INodeData::Write(const void* in, size_t n)
{
    // Only too small a value is refused. Four bytes do not fit a "byte", but they do fit a larger
    // composite, where they land on its first four bytes.
    if (GetSize() < n)
        return false;
    std::memcpy(m_pAddress, in, n);
    NotifyChanged();
    return true;
}

void INodeData::GetInt(int32_t& out) const
{
    Read(&out, sizeof out);
}

void INodeData::GetFloat(float& out) const
{
    Read(&out, sizeof out);
}

void INodeData::GetVec3(float out[3]) const
{
    Read(out, sizeof(float) * 3);
}

bool INodeData::SetInt(int32_t v)
{
    return Write(&v, sizeof v);
}

bool INodeData::SetFloat(float v)
{
    return Write(&v, sizeof v);
}

bool INodeData::SetVec3(const float v[3])
{
    return Write(v, sizeof(float) * 3);
}

void INodeData::SetName(const char* name)
{
    CopyEditorName(m_szName, kNameMax, name);
}

// ---- DataDefine ----

DataDefine::DataDefine() : m_pTypes(std::make_shared<DataTypeTable>()) {}

const DataType* DataDefine::TypeAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_pTypes->size())
        return nullptr;
    return &(*m_pTypes)[static_cast<size_t>(index)];
}

// The index c carries the progress: in "LineEditorData.startpos.x" it is first the type's index,
// then that of startpos's type, then that of x's type, which is returned.
int32_t DataDefine::FindType(const char* path) const
{
    if (!path)
        return -1;
    const DataTypeTable& types = *m_pTypes;
    int32_t c = -1;
    const char* p = path;
    for (;;)
    {
        const char* dot = std::strchr(p, '.');
        const size_t len = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
        if (len > kSegmentMax)
            return -1;
        const std::string_view segment(p, len);
        if (c == -1)
        {
            for (size_t i = 0; i < types.size(); ++i)
                if (segment == types[i].name)
                {
                    c = static_cast<int32_t>(i);
                    break;
                }
        }
        else
        {
            for (const DataMember& m : types[static_cast<size_t>(c)].members)
                if (segment == m.name)
                {
                    c = m.type;
                    break;
                }
        }
        if (!dot)
            return c;
        p = dot + 1;
    }
}

std::unique_ptr<INodeData> DataDefine::NewData(const char* path) const
{
    const int32_t index = FindType(path);
    if (index < 0)
        return nullptr;
    return INodeData::MakeRoot(m_pTypes, index);
}

void DataDefine::InitBasicTypes()
{
    const struct
    {
        const char* name;
        int32_t code;
        uint32_t size;
    } scalars[] = {
        {"byte", DataType::kByte, 1}, {"int32", DataType::kInt32, 4}, {"float", DataType::kFloat, 4}};
    for (const auto& s : scalars)
    {
        DataType t;
        // The code is not the index: in an empty table "int32" gets index 1 but code 3. GetType
        // answers with the code, while members and values store the index.
        t.code = s.code;
        t.SetName(s.name);
        t.size = s.size;
        AppendType(std::move(t));
    }
}

int32_t DataDefine::AppendType(DataType type)
{
    // Growth may move every DataType, but indexes stay valid because nothing is inserted or
    // removed before them.
    m_pTypes->push_back(std::move(type));
    return static_cast<int32_t>(m_pTypes->size() - 1);
}
