#pragma once
// The object recorder: objects that want their state recorded derive from
// ObjRecorder, and an ObjRecorderMgr writes the state of every live
// recorder into a file once per frame and plays such a file back, as time
// goes by or frame by frame.
//
// A recorder is known by its name and its record id; it joins the process's
// recorder table when it is constructed and leaves it when it is destroyed.
// At playback each recorded entry goes to the live recorder of the same name
// and id; when there is none, the manager asks its owner's factory for a new
// object of that name, and the recorder that object brings along takes the
// recorded id and the frames from then on.
//
// The file, little-endian, every length checked before use when read:
//   "KREC", version (uint32, 1), then frames:
//     tick (uint32, milliseconds since the recording started),
//     entry count (uint32), entries:
//       name length (uint32), name bytes, record id (int32),
//       data length (uint32), data bytes.
// A frame cut short (a recording that ended with the process) ends the file;
// the frames before it play.
//
// Main thread only, like the objects that record.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kitlib_api.h"

class Item;

// The owner's side of playback: makes an object of the named class.
class ObjRecorderFactory
{
public:
    // The new item, null when the class does not exist.
    virtual Item* Create(const char* className) = 0;

protected:
    ~ObjRecorderFactory() = default;
};

class KITLIB_API ObjRecorder
{
public:
    explicit ObjRecorder(const char* name);
    virtual ~ObjRecorder();
    ObjRecorder(const ObjRecorder&) = delete;
    ObjRecorder& operator=(const ObjRecorder&) = delete;

    // Appends the object's state for one frame to out; nothing by default.
    virtual void RecordFrame(std::vector<uint8_t>& out);
    // Takes back a state that RecordFrame wrote (size bytes, possibly none
    // and possibly not what this class writes: the file is outside input).
    virtual void PlayFrame(const uint8_t* data, size_t size);

    const std::string& GetName() const { return m_name; }

    // Set by the owner after construction.
    int32_t m_recId = 0;

private:
    friend class ObjRecorderMgr;
    std::string m_name;
    // Registration order, for finding the recorder a factory object brought.
    uint64_t m_serial;
};

class KITLIB_API ObjRecorderMgr
{
public:
    enum State
    {
        Idle,
        Recording,
        Playing,
        Paused,
    };

    ObjRecorderMgr();
    ~ObjRecorderMgr();
    ObjRecorderMgr(const ObjRecorderMgr&) = delete;
    ObjRecorderMgr& operator=(const ObjRecorderMgr&) = delete;

    // Once a frame, with the owner's clock (milliseconds, low 32 bits):
    // while recording appends a frame, while playing applies the frames that
    // have come due.
    void OnUpdate(uint32_t tick);
    // Starts a new recording into m_recordFile (replacing the file), its
    // ticks counted from time. Ends any playback. A file that cannot be
    // created is traced and nothing is recorded.
    void StarRec(int32_t time);
    // After a pause: goes on from the held frame. Otherwise ends a recording,
    // reads m_recordFile and plays it from its first frame, which is applied
    // at the next OnUpdate. A file that cannot be read (or is no recording)
    // is traced and nothing plays.
    void Play();
    // Holds the frame reached; OnUpdate applies nothing until Play.
    void Pause();
    // One frame back or forward, applied at once, then held. At the first
    // or last frame the step stays there and applies that frame again.
    // Without a loaded recording the file is read first.
    void PreFrame();
    void NxtFrame();

    State GetState() const { return m_state; }
    // The frame applied last, -1 before the first.
    int GetFrame() const { return m_current; }
    size_t GetFrameCount() const { return m_frames.size(); }

    // Set by the owner before StarRec and Play.
    std::string m_recordFile;
    ObjRecorderFactory* m_factory = nullptr;

    struct Entry
    {
        std::string name;
        int32_t id = 0;
        std::vector<uint8_t> data;
    };
    struct Frame
    {
        uint32_t tick = 0;
        std::vector<Entry> entries;
    };
    // The recording's bytes as frames: false (frames empty) without the
    // header; a frame that does not fit ends the reading.
    static bool ParseRecording(const uint8_t* bytes, size_t size, std::vector<Frame>& frames);

private:
    void StopRecording();
    bool Load();
    void Apply(size_t index);
    void Step(int delta);

    State m_state = Idle;
    FILE* m_out = nullptr;
    uint32_t m_recStart = 0;
    std::vector<Frame> m_frames;
    int m_current = -1;
    // Playback time: frame k is due once the clock has moved by its tick
    // less the first frame's since m_playBase; set on the first OnUpdate
    // after Play.
    bool m_rebase = true;
    uint32_t m_playBase = 0;
};
