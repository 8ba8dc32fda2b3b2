// The object recorder (objrecorder.h). Recording appends each frame to the
// open file and flushes it, so a recording cut off by the end of the process
// keeps every whole frame; playback reads the whole file into frames first.
#include "objrecorder.h"

#include <algorithm>
#include <cstring>

#include "ixprobe.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxstring.h"

namespace
{
// Keeps a table of the live recorders and writes their states, frame by frame, to a file that can
// be played back later. OnUpdate drives both directions: while recording it gathers one entry per
// recorder and appends the frame, and while playing it applies the frames whose time has come.
// Playback finds the recorder for an entry by name and id, or has the factory create one. Play,
// Pause and Step share m_frames and m_current. The state becomes Recording only once the output
// file is open and its header written, so OnUpdate uses m_out without checking it.
constexpr char kMagic[4] = {'K', 'R', 'E', 'C'};
constexpr uint32_t kVersion = 1;

// The process's live recorders in registration order.
struct RecorderTable
{
    std::vector<ObjRecorder*> live;
    uint64_t nextSerial = 1;
};

RecorderTable& Recorders()
{
    // Built on first use, inside the first recorder's constructor, so recorders that are static
    // objects can register during startup and the table still outlives them.
    static RecorderTable table;
    return table;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Reads little-endian words from a byte range, never past its end.
class Reader
{
public:
    Reader(const uint8_t* p, size_t size) : m_p(p), m_left(size) {}
    bool u32(uint32_t& v)
    {
        if (m_left < 4)
            return false;
        v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        skip(4);
        return true;
    }
    // On success at points into the caller's buffer, so it is valid only as long as that buffer.
    // When too few bytes are left nothing is consumed.
    bool bytes(size_t n, const uint8_t*& at)
    {
        if (m_left < n)
            return false;
        at = m_p;
        skip(n);
        return true;
    }
    size_t left() const { return m_left; }

private:
    void skip(size_t n)
    {
        m_p += n;
        m_left -= n;
    }
    const uint8_t* m_p;
    size_t m_left;
};

std::string FullName(const std::string& name)
{
    qfx_singlebyte::XString full(name.c_str());
    File::getFullFileName(full);
    return static_cast<const char*>(full);
}
} // namespace

ObjRecorder::ObjRecorder(const char* name) : m_name(name ? name : "")
{
    RecorderTable& table = Recorders();
    // Serials are never reused, which lets Apply tell recorders made after a given moment from
    // older ones.
    m_serial = table.nextSerial++;
    table.live.push_back(this);
}

ObjRecorder::~ObjRecorder()
{
    auto& live = Recorders().live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void ObjRecorder::RecordFrame(std::vector<uint8_t>&) {}

void ObjRecorder::PlayFrame(const uint8_t*, size_t) {}

ObjRecorderMgr::ObjRecorderMgr() = default;

ObjRecorderMgr::~ObjRecorderMgr()
{
    StopRecording();
}

// False means a wrong or short header. Once the header is right the answer is true even if the
// file breaks off: a frame is pushed only after its last entry was read, so a cut-off frame is
// dropped and the whole ones before it stay. A header alone gives true with no frames.
bool ObjRecorderMgr::ParseRecording(const uint8_t* bytes, size_t size, std::vector<Frame>& frames)
{
    frames.clear();
    Reader r(bytes, size);
    const uint8_t* magic = nullptr;
    uint32_t version = 0;
    if (!r.bytes(4, magic) || std::memcmp(magic, kMagic, 4) != 0 || !r.u32(version) || version != kVersion)
        return false;
    for (;;)
    {
        Frame frame;
        uint32_t count = 0;
        if (!r.u32(frame.tick) || !r.u32(count))
            return true;
        // Every entry takes at least its three words.
        if (count > r.left() / 12)
            return true;
        frame.entries.resize(count);
        for (Entry& e : frame.entries)
        {
            uint32_t nameLength = 0, dataLength = 0, id = 0;
            const uint8_t* name = nullptr;
            const uint8_t* data = nullptr;
            if (!r.u32(nameLength) || !r.bytes(nameLength, name) || !r.u32(id) || !r.u32(dataLength) ||
                !r.bytes(dataLength, data))
                return true;
            e.name.assign(reinterpret_cast<const char*>(name), nameLength);
            e.id = static_cast<int32_t>(id);
            e.data.assign(data, data + dataLength);
        }
        frames.push_back(std::move(frame));
    }
}

void ObjRecorderMgr::StopRecording()
{
    if (m_out)
        std::fclose(m_out);
    m_out = nullptr;
    if (m_state == Recording)
        m_state = Idle;
}

void ObjRecorderMgr::StarRec(int32_t time)
{
    StopRecording();
    m_state = Idle;
    m_frames.clear();
    m_current = -1;
    const std::string name = FullName(m_recordFile);
    m_out = qfx::disk::FOpen(name.c_str(), "wb");
    std::vector<uint8_t> head(kMagic, kMagic + 4);
    PutU32(head, kVersion);
    // The header is flushed at once, so an unwritable file shows up here and not at the first
    // frame. StopRecording closes the file if it did open.
    if (!m_out || std::fwrite(head.data(), 1, head.size(), m_out) != head.size() || std::fflush(m_out) != 0)
    {
        ixprobe::getInstance()->trace("ObjRecorderMgr: 无法写入记录文件[%s]\n", name.c_str());
        StopRecording();
        return;
    }
    m_recStart = static_cast<uint32_t>(time);
    m_state = Recording;
}

void ObjRecorderMgr::OnUpdate(uint32_t tick)
{
    if (m_state == Recording)
    {
        std::vector<uint8_t> bytes;
        PutU32(bytes, tick - m_recStart);
        // The count is written once the entries are: a recorder's
        // RecordFrame may create or destroy recorders.
        const size_t countAt = bytes.size();
        PutU32(bytes, 0);
        uint32_t count = 0;
        std::vector<uint8_t> state;
        // The size and the element are read anew on each pass, because a recorder created by
        // RecordFrame lengthens the vector and may move its storage. Such a newcomer is still
        // recorded in this frame.
        for (size_t i = 0; i < Recorders().live.size(); ++i, ++count)
        {
            ObjRecorder* rec = Recorders().live[i];
            state.clear();
            rec->RecordFrame(state);
            PutU32(bytes, static_cast<uint32_t>(rec->m_name.size()));
            bytes.insert(bytes.end(), rec->m_name.begin(), rec->m_name.end());
            PutU32(bytes, static_cast<uint32_t>(rec->m_recId));
            PutU32(bytes, static_cast<uint32_t>(state.size()));
            bytes.insert(bytes.end(), state.begin(), state.end());
        }
        for (int b = 0; b < 4; ++b)
            bytes[countAt + b] = static_cast<uint8_t>(count >> (8 * b));
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_out) != bytes.size() || std::fflush(m_out) != 0)
        {
            ixprobe::getInstance()->trace("ObjRecorderMgr: 记录文件写入失败[%s]\n", m_recordFile.c_str());
            StopRecording();
        }
        return;
    }
    if (m_state != Playing || m_frames.empty())
        return;
    const uint32_t first = m_frames.front().tick;
    if (m_rebase)
    {
        m_rebase = false;
        // Sets the base so that the current frame counts as due right now. With frames at 100, 140
        // and 200 and playback paused on the second, resuming at tick 5000 gives 5000 - 40 = 4960,
        // and the third frame follows at 5060. Before any frame was shown the base is the tick
        // itself, so the first frame applies at once.
        m_playBase = tick - (m_current < 0 ? 0 : m_frames[size_t(m_current)].tick - first);
    }
    const uint32_t elapsed = tick - m_playBase;
    // Every frame that has come due is applied in order, none skipped, when updates arrive late.
    // The state is tested again each time because Apply runs recorder code that may pause or stop
    // playback.
    while (m_state == Playing && size_t(m_current + 1) < m_frames.size() &&
           m_frames[size_t(m_current + 1)].tick - first <= elapsed)
        Apply(size_t(++m_current));
    if (m_state == Playing && size_t(m_current + 1) >= m_frames.size())
        m_state = Idle;
}

bool ObjRecorderMgr::Load()
{
    StopRecording();
    m_frames.clear();
    m_current = -1;
    const std::string name = FullName(m_recordFile);
    FILE* in = qfx::disk::FOpen(name.c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (in)
    {
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, in)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(in);
    }
    // The frames are in memory from here on, and a true result may still mean none, which is why
    // callers also test m_frames.
    if (!in || !ParseRecording(bytes.data(), bytes.size(), m_frames))
    {
        ixprobe::getInstance()->trace("ObjRecorderMgr: 记录文件不存在或格式不对[%s]\n", name.c_str());
        m_frames.clear();
        return false;
    }
    return true;
}

void ObjRecorderMgr::Play()
{
    // Only a paused playback resumes where it was; from any other state the file is read again and
    // played from the start.
    if (m_state == Paused && !m_frames.empty())
    {
        m_state = Playing;
        m_rebase = true;
        return;
    }
    m_state = Idle;
    if (!Load() || m_frames.empty())
        return;
    m_state = Playing;
    m_rebase = true;
}

void ObjRecorderMgr::Pause()
{
    if (m_state == Playing)
        m_state = Paused;
}

void ObjRecorderMgr::Step(int delta)
{
    if (m_state == Recording || m_frames.empty())
    {
        m_state = Idle;
        if (!Load() || m_frames.empty())
            return;
    }
    const int last = static_cast<int>(m_frames.size()) - 1;
    // The first step after loading shows frame 0 whatever delta is. Later steps stop at the ends:
    // on the last of 3 frames, another step forward applies frame 2 again.
    m_current = std::clamp(m_current < 0 ? 0 : m_current + delta, 0, last);
    m_state = Paused;
    Apply(size_t(m_current));
}

void ObjRecorderMgr::PreFrame()
{
    Step(-1);
}

void ObjRecorderMgr::NxtFrame()
{
    Step(1);
}

void ObjRecorderMgr::Apply(size_t index)
{
    // A copy: a recorder's PlayFrame or the factory may do anything, even
    // play something else through this manager.
    const Frame frame = m_frames[index];
    for (const Entry& e : frame.entries)
    {
        auto findLive = [&](uint64_t after, bool anyId) -> ObjRecorder*
        {
            for (ObjRecorder* rec : Recorders().live)
                if (rec->m_serial > after && rec->m_name == e.name && (anyId || rec->m_recId == e.id))
                    return rec;
            return nullptr;
        };
        ObjRecorder* rec = findLive(0, false);
        if (!rec && m_factory)
        {
            // The last serial handed out so far, so only recorders made during Create can match
            // below. The new one takes the recorded id, and later frames then find it by name and
            // id instead of creating another. If none carries the entry's name, the entry is
            // skipped.
            const uint64_t before = Recorders().nextSerial - 1;
            m_factory->Create(e.name.c_str());
            if ((rec = findLive(before, true)))
                rec->m_recId = e.id;
        }
        if (rec)
            rec->PlayFrame(e.data.data(), e.data.size());
    }
}
