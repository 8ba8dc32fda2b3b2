// Versioned object records.
#include "viserialize.h"

#include "qfxfile.h"

namespace
{
// The highest section number a record may have. Classes number their
// sections 0, 1, 2 ... as they grow; none comes near this.
constexpr int32_t kMaxSection = 0xFFFF;

struct RecordHead
{
    uint64_t classId;
    uint32_t bodyLength;
    int32_t version;
};

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A class identifier: low half first.
uint64_t Get64(const uint8_t* p)
{
    return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}

bool ReadExact(VFile_Base& file, void* buf, uint32_t n)
{
    return file.Read(buf, n) == n;
}

// Reads the 16-byte head at the current position. False when it is short or
// its body reaches past the end of the stream.
bool ReadHead(VFile_Base& file, RecordHead& head)
{
    uint8_t b[16];
    if (!ReadExact(file, b, sizeof b))
        return false;
    head.classId = Get64(b);
    head.bodyLength = Get32(b + 8);
    head.version = int32_t(Get32(b + 12));
    const uint64_t bodyStart = file.GetPosition();
    return bodyStart + head.bodyLength <= file.GetLength();
}

void SeekTo(VFile_Base& file, uint32_t pos)
{
    file.Seek(int32_t(pos), VFile_Base::begin);
}

// The class identifier of the object behind a VISerialize, or nothing when
// it is not a VIObject.
bool ClassIdOf(VISerialize* self, uint64_t& id)
{
    void* p = nullptr;
    if (!self->QueryInterface(VIObject::sm_classRuntime.m_classId, &p) || !p)
        return false;
    auto* object = static_cast<VIObject*>(p);
    id = object->GetRuntimeClass()->m_classId;
    object->Release();
    return true;
}

// Reads the head of a record of self's class at the current position and
// finds where its body ends. False, with the position put back, when self is
// not a VIObject, the head is short or too long for the stream, or the
// record is of another class.
bool EnterOwnRecord(VISerialize* self, VFile_Base& file, RecordHead& head, uint32_t& bodyEnd)
{
    const uint32_t start = file.GetPosition();
    uint64_t id;
    if (!ClassIdOf(self, id) || !ReadHead(file, head) || head.classId != id)
    {
        SeekTo(file, start);
        return false;
    }
    bodyEnd = file.GetPosition() + head.bodyLength;
    // The section count comes from the record: it is bounded by what a
    // record can hold (each section after the first takes at least one byte
    // of the body) and by the section numbers classes use, so a hostile
    // record cannot make the reader loop for billions of sections.
    if (head.version > kMaxSection || (head.version > 0 && uint32_t(head.version) > head.bodyLength))
    {
        SeekTo(file, start);
        return false;
    }
    return true;
}

// Puts the stream back at the record's start after a section ran past the
// body; result is what the caller returns.
int LeaveRecord(VFile_Base& file, uint32_t start, int result)
{
    SeekTo(file, start);
    return result;
}
} // namespace

int VISerialize::SaveObject(VFile_Base& file, int version)
{
    uint64_t id;
    if (!ClassIdOf(this, id) || version > kMaxSection)
        return 0;
    const uint32_t start = file.GetPosition();
    uint8_t head[16];
    Put32(head, uint32_t(id));
    Put32(head + 4, uint32_t(id >> 32));
    Put32(head + 8, 0);
    Put32(head + 12, uint32_t(version));
    if (file.Write(head, sizeof head) != sizeof head)
        return 0;
    for (int section = 0; section <= version; ++section)
        Serialize(file, modeWrite, section);
    const uint32_t end = file.GetPosition();
    Put32(head + 8, end - start - 16);
    SeekTo(file, start + 8);
    const bool written = file.Write(head + 8, 4) == 4;
    SeekTo(file, end);
    return written ? 1 : 0;
}

int VISerialize::ReadObject(VFile_Base& file)
{
    const uint32_t start = file.GetPosition();
    RecordHead head;
    uint32_t bodyEnd;
    if (!EnterOwnRecord(this, file, head, bodyEnd))
        return 0;
    for (int32_t section = 0; section <= head.version; ++section)
    {
        Serialize(file, modeRead, section);
        if (file.GetPosition() > bodyEnd)
            return LeaveRecord(file, start, 0);
    }
    // Sections of a newer writer that this class does not read are skipped.
    SeekTo(file, bodyEnd);
    return 1;
}

int VISerialize::VerifyObject(VFile_Base& file)
{
    const uint32_t start = file.GetPosition();
    RecordHead head;
    uint32_t bodyEnd;
    if (!EnterOwnRecord(this, file, head, bodyEnd))
        return 0;
    int result = 1;
    for (int32_t section = 0; section <= head.version; ++section)
    {
        const int differs = Serialize(file, modeVerify, section);
        if (file.GetPosition() > bodyEnd)
            return LeaveRecord(file, start, 0);
        if (differs != 0)
        {
            result = 0;
            break;
        }
    }
    SeekTo(file, bodyEnd);
    return result;
}

VIObject* VISerialize::CreateObject(VFile_Base& file)
{
    const uint32_t start = file.GetPosition();
    uint8_t b[8];
    const bool read = ReadExact(file, b, sizeof b);
    SeekTo(file, start);
    if (!read)
        return nullptr;
    VObject* object = qfxCreateObject(Get64(b));
    if (!object)
        return nullptr;
    auto* result = dynamic_cast<VIObject*>(object);
    if (!result)
    {
        delete object;
        return nullptr;
    }
    if (!object->IsKindOf(&VIObject::sm_classRuntime))
    {
        result->Release();
        return nullptr;
    }
    return result;
}

int VISerialize::SkipObject(VFile_Base& file)
{
    const uint32_t start = file.GetPosition();
    RecordHead head;
    if (!ReadHead(file, head))
    {
        SeekTo(file, start);
        return 0;
    }
    SeekTo(file, file.GetPosition() + head.bodyLength);
    return 1;
}
