#pragma once
// The debug-drawing service's calls, recorded, and the hook that puts a
// recording service in the plug-in's place for one test.
#include <string>
#include <vector>

#include "aiworld/aimapinfo.h"
#include "inspectkit.h"

// The debug-drawing service's calls, recorded.
class RecordingKit : public InspectKit
{
public:
    struct Line
    {
        D3DXVECTOR3 from, to;
        uint32_t colour;
    };
    int DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t argb) override
    {
        lines.push_back({from, to, argb});
        return 0;
    }
    void DrawText(const D3DXVECTOR3&, const char* text, uint32_t argb) override
    {
        texts.push_back(text);
        textColour = argb;
    }
    IVisualRouteList* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t) override {}
    void Clear() override {}

    std::vector<Line> lines;
    std::vector<std::string> texts;
    uint32_t textColour = 0;
};

struct DrawHook
{
    explicit DrawHook(InspectKit* kit) { SetAIMapDebugDrawForTest(kit); }
    ~DrawHook() { SetAIMapDebugDrawForTest(nullptr); }
};
