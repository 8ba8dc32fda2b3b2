#pragma once
// What the drawn effect tests share: the particles' clock under the test's
// hand, the fading shader of their effect models and a pixel's grey level.
#include <cstdint>

#include "k3ddevice.h"

namespace effdrawn
{
// The particles' clock: the test's.
class TestTimer : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

inline int Grey(uint32_t rgb)
{
    return int(((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255)) / 3;
}

// The fading effect shader: the render-able's custom colour, blended by its
// alpha.
inline constexpr char kFadeFx[] = R"(/*xml
<effect>
	<technique Name="techFade" Alpha="true" Priority="0"/>
</effect>
*/
float4x4 WorldViewProjection : WorldViewProjection;
float4 Custom : CustomVector0;

vertex_input float3 Pos0 : POSITION0;

glsl {
void vs_main()
{
    gl_Position = WorldViewProjection * vec4(Pos0, 1.0);
}

void ps_main()
{
    color0 = Custom;
}
}

technique techFade
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile PS_VERSION ps_main();
        CullMode = None;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
    }
}
)";
} // namespace effdrawn
