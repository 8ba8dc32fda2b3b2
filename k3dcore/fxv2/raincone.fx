/*xml
<effect>
	<technique Name="techRainCone" Alpha="true" Priority="7"/>
</effect>
*/
// raincone.fx: the rain cone. The owner's double cone mesh sits around the
// camera; four layers of the rain texture scroll down it, each at its own
// speed and scale, so near streaks look large and fast and far ones small
// and slow. The texture turns with the wind.
//
// RainConeSpeed: the scroll speed of layers 1 to 4 (x, y, z, w);
// RainConeScale: their texture scales; RainConeWind: the wind (x and z
// turn the layers about the cone's axis, w 0). The cone's tilt by the
// camera's motion is in its world matrix. Sampler 0 is the rain texture;
// its alpha is the streaks' coverage.

float4x4 WorldViewProjection : WorldViewProjection;
float Time : Time;
float4 RainConeSpeed : RainConeSpeed;
float4 RainConeScale : RainConeScale;
float4 RainConeWind : RainConeWind;

sampler2D RainMap : register(s0);

vertex_input float3 Pos0 : POSITION0;
vertex_input float2 Uv0 : TEXCOORD0;

glsl {
varying vec2 uv;

void vs_main()
{
    gl_Position = WorldViewProjection * vec4(Pos0, 1.0);
    uv = Uv0;
}

vec4 Layer(float scale, float speed)
{
    vec2 at = uv * scale;
    at.x += (RainConeWind.x + RainConeWind.z) * uv.y * 0.1 * scale;
    at.y += Time * speed;
    return texture(RainMap, at);
}

void ps_main()
{
    vec4 c = Layer(RainConeScale.x, RainConeSpeed.x) + Layer(RainConeScale.y, RainConeSpeed.y) +
             Layer(RainConeScale.z, RainConeSpeed.z) + Layer(RainConeScale.w, RainConeSpeed.w);
    color0 = vec4(clamp(c.rgb * 0.25, 0.0, 1.0), clamp(c.a * 0.25, 0.0, 1.0));
}
}

technique techRainCone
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
