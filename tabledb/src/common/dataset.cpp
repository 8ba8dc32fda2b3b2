// Table definitions, their image, and the field accessor (dataset.h).
//
// Invariants a loaded or built definition keeps, on which the accessor's
// reads rely: field 0 stands at offset 0, every next field at the offset the
// layout rule gives, no offset passes 65535, and rowSize is the sum of the
// fields' record bytes. A row buffer bound to an accessor holds rowSize bytes.
#include "dataset.h"

#include <cstring>

#include "dberrorbox.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "xassert.h"
#include "xmem.h"

namespace
{
// A field that is not inline takes an 8-byte slot in the row whatever its width, since its value
// lives elsewhere. An inline field of 4 bytes, a text of 50 and an inline field of 2 make a
// rowSize of 4 + 8 + 2 = 14.
uint32_t recordBytes(const FieldDef& field)
{
    return field.isInline ? field.width : 8u;
}

uint64_t readSlot(const char* at)
{
    uint64_t slot;
    // Copied instead of read through a pointer: fields are packed by the layout rule, so a slot
    // may stand at an address not aligned for 8 bytes.
    std::memcpy(&slot, at, sizeof slot);
    return slot;
}

void writeSlot(char* at, uint64_t slot)
{
    std::memcpy(at, &slot, sizeof slot);
}

uint16_t readLength(const char* at)
{
    uint16_t length;
    std::memcpy(&length, at, sizeof length);
    return length;
}

void writeLength(char* at, uint16_t length)
{
    std::memcpy(at, &length, sizeof length);
}

// A definition that loaded an image does not own its records.
bool ownsRecords(const DatasetDataDef& def)
{
    return !def.image;
}

void freeRecord(FieldDef* field)
{
    ixmalloc::getInstance()->free(field, __FILE__, __LINE__, "DatasetDataDefOper::FreeFieldDef");
}

// Takes entry n out of the definition: its name, its share of rowSize and,
// when the definition built it, its record.
void dropField(DatasetDataDef& def, size_t n)
{
    FieldDef* field = def.fields[n];
    if (!field)
        return;
    auto it = def.fieldNumbers.find(field->name);
    // Two fields may carry the same name, and the map then points to the one entered last. The
    // entry goes only if it still points to n, so dropping one field does not erase the name of
    // the other.
    if (it != def.fieldNumbers.end() && it->second == int(n))
        def.fieldNumbers.erase(it);
    def.rowSize -= recordBytes(*field);
    if (ownsRecords(def))
        freeRecord(field);
    def.fields[n] = nullptr;
}
} // namespace

DatasetDataDef::~DatasetDataDef()
{
    DatasetDataDefOper::Clear(*this);
}

void DatasetDataDefOper::Clear(DatasetDataDef& def)
{
    ixmalloc* heap = ixmalloc::getInstance();
    // Ownership is read from image, so the records must be dealt with before image is reset below.
    // Records of a loaded definition lie inside the image and must not go to the allocator.
    if (ownsRecords(def))
    {
        for (FieldDef* field : def.fields)
            if (field)
                heap->free(field, __FILE__, __LINE__, "DatasetDataDef::~DatasetDataDef");
        for (IndexDef* index : def.indexes)
            heap->free(index, __FILE__, __LINE__, "DatasetDataDef::~DatasetDataDef");
    }
    def.fields.clear();
    def.indexes.clear();
    def.fieldNumbers.clear();
    def.rowSize = 0;
    def.fieldsSet = false;
    def.allInline = true;
    // Let go last, after the lists that point into the image have been emptied.
    def.image = nullptr;
}

void DatasetDataDefOper::SetFieldCount(uint32_t count, DatasetDataDef& def)
{
    // Entries past the new count are dropped while they can still be reached, which also takes
    // their bytes off rowSize. Entries gained by growing are null until SetFieldDef fills them.
    for (size_t n = count; n < def.fields.size(); ++n)
        dropField(def, n);
    def.fields.resize(count, nullptr);
}

// Fields are set in ascending order, because each takes its offset from the one before it. Setting
// a field again does not move the fields after it, so when its size in the row changes they have
// to be set again as well.
bool DatasetDataDefOper::SetFieldDef(DatasetDataDef& def, uint16_t n, int adoType, uint16_t width,
                                     bool isInline, const char* name)
{
    // A loaded definition keeps its records inside the image and does not
    // change afterwards.
    if (!name || def.image || n >= def.fields.size() || (n > 0 && !def.fields[n - 1]))
    {
        DbErrorBox("DatasetDataDefOper::SetFieldDef:字段定义无效:字段号[%d] 字段数[%d]", int(n),
                   int(def.fields.size()));
        return false;
    }
    size_t nameBytes = std::strlen(name) + 1;
    uint32_t offset = 0;
    if (n > 0)
    {
        // An inline field of width 4 at offset 0, for example, is followed by the offset the
        // layout rule gives for (0, 4, inline). LoadImage applies the same rule, so a definition
        // built here passes its offset check.
        const FieldDef& prev = *def.fields[n - 1];
        offset = DbNextFieldOffset(prev.offset, prev.width, prev.isInline);
    }
    // Offsets are 16-bit: a wrapped offset would put the field on top of
    // another one, and an accessor would read outside the row.
    if (offset > kDbMaxFieldOffset || nameBytes > 0xFFFF)
    {
        DbErrorBox("DatasetDataDefOper::SetFieldDef:字段位置超出范围:字段号[%d] 位置[%u] 字段名称[%s]",
                   int(n), offset, name);
        return false;
    }
    // The name is stored right behind the fixed part of the record, its zero included, so one
    // block holds the whole field and one free releases it.
    auto* field = static_cast<FieldDef*>(ixmalloc::getInstance()->allocate(
        sizeof(FieldDef) + nameBytes, 0, __FILE__, __LINE__, "DatasetDataDefOper::SetFieldDef"));
    if (!field)
        return false;
    field->offset = uint16_t(offset);
    field->width = width;
    field->nameLength = uint16_t(nameBytes);
    field->adoType = uint8_t(adoType);
    field->isInline = isInline ? 1 : 0;
    std::memcpy(field->name, name, nameBytes);

    // The old record goes only after the new one is complete: a failed allocation leaves the field
    // as it was, and name may even point into the old record.
    dropField(def, n);
    def.fieldsSet = true;
    // Only Clear sets allInline back to true. Once a slot field has been set, FreeRowValues walks
    // the fields even if that field was replaced since, which costs time but skips no value.
    if (!isInline)
        def.allInline = false;
    def.rowSize += recordBytes(*field);
    // With a repeated name the field set last wins the lookup; LoadImage numbers its fields the
    // same way.
    def.fieldNumbers[field->name] = n;
    def.fields[n] = field;
    return true;
}

int DatasetDataDefOper::GetFieldIndex(const char* name, const DatasetDataDef& def)
{
    if (!name)
        return -1;
    auto it = def.fieldNumbers.find(name);
    return it == def.fieldNumbers.end() ? -1 : it->second;
}

void DatasetDataDefOper::SetIndexesDef(const int16_t fields[10], DatasetDataDef& def)
{
    auto* index = static_cast<IndexDef*>(ixmalloc::getInstance()->allocate(
        sizeof(IndexDef), 0, __FILE__, __LINE__, "DatasetDataDefOper::SetIndexesDef"));
    if (!index)
        return;
    // -1 marks an unused place of the index. The other places must be numbers of existing fields,
    // since LoadImage refuses an image with a number outside the field list.
    for (int i = 0; i < 10; ++i)
        index->fields[i] = -1;
    for (int i = 0; i < 10; ++i)
        if (fields[i] != -1)
            index->fields[i] = fields[i];
    def.indexes.push_back(index);
}

bool DatasetDataDefOper::WriteImage(xmem& out, const DatasetDataDef& def)
{
    // Checked before the first byte is written, so a definition with a gap leaves out unchanged.
    for (FieldDef* field : def.fields)
        if (!field)
            return false;
    out.addInt(uint32_t(def.fields.size()));
    out.addInt(uint32_t(def.indexes.size()));
    for (FieldDef* field : def.fields)
    {
        // Members are written without padding because LoadImage lays FieldDef over these bytes in
        // place; a change to the struct or to this order has to be made in both. Fields "id" and
        // "name" with one index take 8 + (8 + 3) + (8 + 5) + 20 = 52 bytes.
        out.addShort(field->offset);
        out.addShort(field->width);
        out.addShort(field->nameLength);
        out.addByte(field->adoType);
        out.addByte(field->isInline);
        out.append(field->name, field->nameLength);
    }
    for (IndexDef* index : def.indexes)
        for (int i = 0; i < 10; ++i)
            out.addShort(uint16_t(index->fields[i]));
    return true;
}

// Checks the whole image first and builds the lists in local variables; def receives them only at
// the end. A refused image therefore leaves an empty definition, not half of one.
bool DatasetDataDefOper::LoadImage(DatasetDataDef& def, DbMemMgr* imageBuffer)
{
    Clear(def);
    const char* p = imageBuffer ? imageBuffer->GetBuf() : nullptr;
    if (!p)
        return false;
    const uint64_t avail = imageBuffer->GetAvailSize();

    // The one way out for damaged data: it empties def, reports which part was wrong and at which
    // byte, and answers false so that the checks can return it directly.
    auto refuse = [&](const char* what, uint64_t at)
    {
        Clear(def);
        DbErrorBox("DatasetDataDefOper::LoadImage:表定义数据损坏:[%s] 位置[%u] 长度[%u]", what, unsigned(at),
                   unsigned(avail));
        return false;
    };

    if (avail < 8)
        return refuse("header", 0);
    uint32_t fieldCount, indexCount;
    std::memcpy(&fieldCount, p, 4);
    std::memcpy(&indexCount, p + 4, 4);
    // Every field record takes at least 9 bytes (a 1-byte name), every index
    // record 20: counts beyond what the buffer can hold are refused before
    // anything is sized by them.
    if (fieldCount > (avail - 8) / 9)
        return refuse("field count", 0);

    std::vector<FieldDef*> fields(fieldCount, nullptr);
    std::unordered_map<std::string, int> numbers;
    // Kept in 64 bits so that adding record sizes and lengths taken from the image cannot wrap
    // around and slip past the comparisons with avail.
    uint64_t pos = 8;
    uint32_t rowSize = 0;
    bool allInline = true;
    uint32_t expectedOffset = 0;
    for (uint32_t i = 0; i < fieldCount; ++i)
    {
        // The fixed part must fit before nameLength may be read from it; the next check then
        // covers the name itself.
        if (pos + sizeof(FieldDef) > avail)
            return refuse("field record", pos);
        // The record is used where it lies, without a copy, so the image has to outlive every
        // pointer in fields. Storing it in def.image below sees to that.
        auto* field = reinterpret_cast<FieldDef*>(const_cast<char*>(p + pos));
        uint32_t nameLength = field->nameLength;
        if (nameLength == 0 || pos + sizeof(FieldDef) + nameLength > avail)
            return refuse("name length", pos);
        // The last byte is tested first: it guarantees a zero inside the record, so strlen cannot
        // run past it. The length comparison then rejects a name with an earlier zero.
        if (field->name[nameLength - 1] != 0 || std::strlen(field->name) + 1 != nameLength)
            return refuse("name", pos);
        // Each stored offset must be the one the layout rule gives: an
        // accessor trusts it to lie inside the row.
        if (expectedOffset > kDbMaxFieldOffset || field->offset != expectedOffset)
            return refuse("offset", pos);
        expectedOffset = DbNextFieldOffset(field->offset, field->width, field->isInline);
        rowSize += recordBytes(*field);
        if (!field->isInline)
            allInline = false;
        fields[i] = field;
        numbers[field->name] = int(i);
        pos += sizeof(FieldDef) + nameLength;
    }
    // The checks in the loop keep pos at or below avail, so the subtraction cannot go below zero,
    // and the 64-bit product cannot overflow.
    if (uint64_t(indexCount) * sizeof(IndexDef) > avail - pos)
        return refuse("index count", pos);
    std::vector<IndexDef*> indexes(indexCount, nullptr);
    for (uint32_t j = 0; j < indexCount; ++j)
    {
        auto* index = reinterpret_cast<IndexDef*>(const_cast<char*>(p + pos + sizeof(IndexDef) * j));
        for (int i = 0; i < 10; ++i)
        {
            int16_t number = index->fields[i];
            // Index fields are used as positions in the field list, so each is either -1 or below
            // fieldCount.
            if (number != -1 && (number < 0 || uint32_t(number) >= fieldCount))
                return refuse("index field", pos + sizeof(IndexDef) * j);
        }
        indexes[j] = index;
    }

    def.image = imageBuffer;
    def.fields = std::move(fields);
    def.fieldNumbers = std::move(numbers);
    def.indexes = std::move(indexes);
    def.rowSize = rowSize;
    def.allInline = allInline;
    return true;
}

// The accessor.

namespace
{
char* emptyValue(uint16_t& length)
{
    length = 0;
    return nullptr;
}

// Use types 0 and 5: the slot holds the value block's address.
char* getDataNormal(DatasetDataOper&, uint64_t slot, uint16_t& length)
{
    // A value block is a 2-byte length followed by the bytes: "abc" is stored as 3, a, b, c in 5
    // bytes. A zero slot means no value was written, and a block of length 0 reads the same way.
    if (slot == 0)
        return emptyValue(length);
    char* block = reinterpret_cast<char*>(uintptr_t(slot));
    length = readLength(block);
    return length ? block + 2 : nullptr;
}

// Use type 1: the low 32 bits are an offset into the second block. The
// value must lie wholly inside that block, else the field reads as empty.
char* getDataBuf(DatasetDataOper& oper, uint64_t slot, uint16_t& length)
{
    DbMemMgr* second = oper.GetMemMgr();
    char* base = second ? second->GetBuf() : nullptr;
    if (!base)
        return emptyValue(length);
    uint64_t avail = second->GetAvailSize();
    // Widened to 64 bits before the additions, so an offset near 4 GiB cannot wrap. With 100 bytes
    // available, offset 98 leaves room for the length alone: a stored length of 0 passes, while 1
    // would end at 101 and reads as empty.
    uint64_t at = uint32_t(slot);
    if (at + 2 > avail)
        return emptyValue(length);
    uint16_t stored = readLength(base + at);
    if (at + 2 + stored > avail)
        return emptyValue(length);
    length = stored;
    return stored ? base + at + 2 : nullptr;
}

// Use type 4: the slot holds the allocator's handle of the value block.
char* getDataShare(DatasetDataOper&, uint64_t slot, uint16_t& length)
{
    if (slot == 0)
        return emptyValue(length);
    ixmalloc* heap = ixmalloc::getInstance();
    // The handle is turned into an address at each read, and one without a block reads as empty.
    // The stored length is then checked against the real block size, so a wrong length cannot lead
    // the reader outside the block.
    char* block = static_cast<char*>(heap->blockOf(slot));
    if (!block)
        return emptyValue(length);
    size_t blockBytes = heap->blockSize(block);
    if (blockBytes < 2)
        return emptyValue(length);
    uint16_t stored = readLength(block);
    if (size_t(stored) + 2 > blockBytes)
        return emptyValue(length);
    length = stored;
    return stored ? block + 2 : nullptr;
}

void traceTooLong(const DatasetDataOper& oper, int index, const FieldDef& field, uint16_t length)
{
    ixprobe::getInstance()->trace("设置新数据 大小只能小于等于字段定义大小 新数据:[%d] 字段定义:[%d] "
                                  "字段号:[%d] 字段名称:[%s] 所在表字段数[%d]\n",
                                  int(length), int(field.width), index, field.name,
                                  int(oper.GetDef()->fields.size()));
}

// What both write functions do before touching a slot. Answers 1 when the
// write is done (inline field), 0 when it is refused, -1 to go on with the
// slot at *slotAt.
int prepareWrite(DatasetDataOper& oper, int index, const FieldDef& field, const void* data, uint16_t length,
                 char** slotAt)
{
    // Longer values are refused, not cut, for inline and slot fields alike.
    if (length > field.width)
    {
        traceTooLong(oper, index, field, length);
        return 0;
    }
    char* row = oper.GetRowData();
    if (!row || (length > 0 && !data))
        return 0;
    if (field.isInline)
    {
        if (length)
            std::memcpy(row + field.offset, data, length);
        // The rest of the field is zeroed so that no bytes of a longer earlier value remain: 5
        // bytes in a field of 8 clear bytes 5 to 7, and length 0 clears the whole field.
        std::memset(row + field.offset + length, 0, size_t(field.width) - length);
        return 1;
    }
    *slotAt = row + field.offset;
    return -1;
}
} // namespace

// The position in the table is the use type, and a null entry means the operation does not exist
// for it. Both tables hold 7 entries, the bound Init tests before indexing, so they have to grow
// together with that bound.
const DbGetDataFun DatasetDataOper::_pFunGetData[7] = {
    getDataNormal, getDataBuf, nullptr, nullptr, getDataShare, getDataNormal, nullptr,
};
const DbSetDataFun DatasetDataOper::_pFunSetData[7] = {
    DatasetDataOper::SetData_Normal, nullptr, nullptr, nullptr, DatasetDataOper::SetData_Share,
    DatasetDataOper::SetData_Normal, nullptr,
};

// The definition and buffers are stored even when the answer is false. With a type outside the
// tables inline fields can still be read, but slot fields read as empty and every write is
// refused.
bool DatasetDataOper::Init(DatasetDataDef* def, DbMemMgr* row, DbMemMgr* memMgr, int useType)
{
    m_pDef = def;
    m_Buf = row;
    m_MemMgr = memMgr;
    m_UseType = useType;
    bool inTable = useType >= 0 && useType < 7;
    // Bound for every row handed out: the checks are only called out when
    // they fail.
    if (!inTable || useType > DBUSETYPE_SPECIAL)
    {
        // A type inside the tables but past DBUSETYPE_SPECIAL is reported as well, yet it is bound
        // and answered true.
        xassert(inTable, "DbType<sizeof(_pFunGetData)/sizeof(_pFunGetData[0])", __FILE__, __LINE__);
        xassert(useType >= 0 && useType <= DBUSETYPE_SPECIAL, "DbType<=DBUSETYPE_SPECIAL", __FILE__,
                __LINE__);
        xassert(inTable, "DbType<sizeof(_pFunSetData)/sizeof(_pFunSetData[0])", __FILE__, __LINE__);
    }
    m_pGetData = inTable ? _pFunGetData[useType] : nullptr;
    m_pSetData = inTable ? _pFunSetData[useType] : nullptr;
    return inTable;
}

FieldDef* DatasetDataOper::GetFieldDef(int index) const
{
    if (!m_pDef || index < 0 || size_t(index) >= m_pDef->fields.size())
        return nullptr;
    return m_pDef->fields[size_t(index)];
}

// The row is passed in, so one accessor can read any row laid out by its definition. For an
// unknown field number length is left untouched; in the other cases it is set.
char* DatasetDataOper::GetDataOf(char* row, int index, uint16_t& length)
{
    FieldDef* field = GetFieldDef(index);
    if (!field)
        return nullptr;
    if (!row)
        return emptyValue(length);
    if (field->isInline)
    {
        // An inline value has no length of its own: the full width is answered even when a shorter
        // value was written and padded with zeros.
        length = field->width;
        return row + field->offset;
    }
    if (!m_pGetData)
        return emptyValue(length);
    return m_pGetData(*this, readSlot(row + field->offset), length);
}

bool DatasetDataOper::SetData(int index, const void* data, uint16_t length)
{
    // Use types 1, 2, 3 and 6 have no write function.
    return m_pSetData ? m_pSetData(*this, index, data, length) : false;
}

// The slot holds the address of a block sized exactly for its value. A value of equal length is
// overwritten in place; another length gets a new block. Data must not point into the field's
// present value, because that block may be freed before the copy.
bool DatasetDataOper::SetData_Normal(DatasetDataOper& oper, int index, const void* data, uint16_t length)
{
    FieldDef* field = oper.GetFieldDef(index);
    xassert(field != nullptr, "pFieldDef!=NULL", __FILE__, __LINE__);
    if (!field)
        return false;
    char* slotAt = nullptr;
    int done = prepareWrite(oper, index, *field, data, length, &slotAt);
    if (done >= 0)
        return done == 1;

    ixmalloc* heap = ixmalloc::getInstance();
    char* block = reinterpret_cast<char*>(uintptr_t(readSlot(slotAt)));
    if (!block)
    {
        if (length == 0)
            return true;
        block = static_cast<char*>(
            heap->allocate(size_t(length) + 2, 0, __FILE__, __LINE__, "DatasetDataOper::SetData_Normal"));
        if (!block)
            return false;
    }
    else if (length == 0)
    {
        // The block stays in the slot with length 0 and reads as empty. The next value that is not
        // empty replaces it, since its length differs from 0.
        writeLength(block, 0);
        return true;
    }
    else if (readLength(block) != length)
    {
        // The new block first: when none can be had the old value stays.
        char* fresh = static_cast<char*>(
            heap->allocate(size_t(length) + 2, 0, __FILE__, __LINE__, "DatasetDataOper::SetData_Normal"));
        if (!fresh)
            return false;
        heap->free(block, __FILE__, __LINE__, "DatasetDataOper::SetData_Normal");
        block = fresh;
    }
    std::memcpy(block + 2, data, length);
    writeLength(block, length);
    // Written after the block is filled, so the row does not point to a block without its length
    // and bytes.
    writeSlot(slotAt, uint64_t(uintptr_t(block)));
    return true;
}

// Works like SetData_Normal, but the slot keeps a handle, which the reader resolves through the
// allocator.
bool DatasetDataOper::SetData_Share(DatasetDataOper& oper, int index, const void* data, uint16_t length)
{
    FieldDef* field = oper.GetFieldDef(index);
    if (!field)
        return false;
    char* slotAt = nullptr;
    int done = prepareWrite(oper, index, *field, data, length, &slotAt);
    if (done >= 0)
        return done == 1;

    ixmalloc* heap = ixmalloc::getInstance();
    uint64_t handle = readSlot(slotAt);
    char* block = handle ? static_cast<char*>(heap->blockOf(handle)) : nullptr;
    if (!block)
    {
        // An empty slot, or a handle whose block is gone: a new block.
        if (length == 0)
        {
            writeSlot(slotAt, 0);
            return true;
        }
        block = static_cast<char*>(
            heap->allocate(size_t(length) + 2, 2, __FILE__, __LINE__, "DatasetDataOper::SetData_Share"));
        if (!block)
            return false;
    }
    else if (length == 0)
    {
        writeLength(block, 0);
        return true;
    }
    else if (heap->blockSize(block) != size_t(length) + 2)
    {
        char* resized = static_cast<char*>(heap->reallocate(block, size_t(length) + 2, 2, __FILE__, __LINE__,
                                                            "DatasetDataOper::SetData_Share"));
        if (!resized)
            return false;
        block = resized;
    }
    std::memcpy(block + 2, data, length);
    writeLength(block, length);
    // Reallocation may hand back another block, so the handle is taken again from the block in
    // use, not kept from before.
    writeSlot(slotAt, heap->handleOf(block));
    return true;
}

// useType must be the one the values were written under, because it decides whether a slot is
// taken as an address or as a handle. Afterwards the row itself still belongs to the caller.
void DatasetDataOper::FreeRowValues(const DatasetDataDef& def, char* row, int useType)
{
    if (!row || def.allInline)
        return;
    ixmalloc* heap = ixmalloc::getInstance();
    for (FieldDef* field : def.fields)
    {
        if (!field || field->isInline)
            continue;
        uint64_t slot = readSlot(row + field->offset);
        if (slot == 0)
            continue;
        // Only types whose slots own a block are freed. For type 1 the slot is an offset into the
        // second block, which belongs to its buffer, so such slots are left as they are.
        if (useType == DBUSETYPE_NORMAL || useType == DBUSETYPE_SPECIAL)
            heap->free(reinterpret_cast<void*>(uintptr_t(slot)), __FILE__, __LINE__, "operator delete[]");
        else if (useType == DBUSETYPE_SHAREMEM)
            heap->free(heap->blockOf(slot), __FILE__, __LINE__, "DbRowDataDelete_ShareMem");
        else
            continue;
        // Zeroed so that a second call finds nothing to free and a later read finds an empty
        // field.
        writeSlot(row + field->offset, 0);
    }
}
