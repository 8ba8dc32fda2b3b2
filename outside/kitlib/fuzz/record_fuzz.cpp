// A recording made of arbitrary bytes: the parser's frames must hold only
// what the bytes hold, and the manager plays the file as time goes by and
// frame by frame, to live recorders and to ones the factory makes, without
// reading outside what it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "item.h"
#include "objrecorder.h"
#include "qfxdiskname.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class Recorder : public ObjRecorder
{
public:
    using ObjRecorder::ObjRecorder;
    void PlayFrame(const uint8_t* data, size_t size) override
    {
        // Every byte handed over must be readable.
        for (size_t i = 0; i < size; ++i)
            sum += data[i];
    }
    unsigned sum = 0;
};

class Made : public Item
{
public:
    explicit Made(const char* name) : recorder(name) {}
    Recorder recorder;
};

class Factory : public ObjRecorderFactory
{
public:
    Item* Create(const char* className) override
    {
        if (made.size() >= 16)
            return nullptr;
        made.emplace_back(new Made(className));
        return made.back().get();
    }
    std::vector<script::VREFT<Made>> made;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<ObjRecorderMgr::Frame> frames;
    if (ObjRecorderMgr::ParseRecording(data, size, frames))
    {
        size_t bytes = 8;
        for (const auto& f : frames)
        {
            bytes += 8;
            for (const auto& e : f.entries)
                bytes += 12 + e.name.size() + e.data.size();
        }
        Check(bytes <= size);
    }
    else
    {
        Check(frames.empty());
    }

    static const std::string path = "/tmp/kitlib_record_fuzz_" + std::to_string(getpid()) + ".rec";
    if (FILE* f = qfx::disk::FOpen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    Recorder a("A"), b("HitBoxMgr");
    b.m_recId = 1;
    Factory factory;
    {
        ObjRecorderMgr mgr;
        mgr.m_recordFile = path;
        mgr.m_factory = &factory;
        mgr.Play();
        Check(mgr.GetFrameCount() == frames.size());
        uint32_t tick = 0;
        for (int i = 0; i < 8; ++i)
            mgr.OnUpdate(tick += 1000);
        mgr.Pause();
        mgr.PreFrame();
        mgr.NxtFrame();
        mgr.NxtFrame();
        Check(mgr.GetFrame() < static_cast<int>(frames.size()));
    }
    return 0;
}
