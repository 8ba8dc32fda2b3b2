/*xml
<effect>
	<technique Name="techRainBelt" Alpha="true" Priority="7"/>
</effect>
*/
// rainbelt.fx: the rain belt's drops. Every drop is one upright quad; the
// processor writes only where and when a drop starts, the vertex program
// lets it fall.
//
// Stream 0, the drop quad: POSITION0 (corner x across, y up, 0), COLOR0,
// TEXCOORD0 (the corner's texture coordinate). Stream 1, the drop:
// TEXCOORD1 (its place in the disc around the camera, y 0), TEXCOORD2
// (start time, life, fall speed; negative falls).
//
// LightMatrix holds the camera's upright billboard frame (rows: level
// right, world up, level front): the quad faces the camera but stays
// upright. The disc follows the camera's level position; the drop falls
// by speed x age from the quad's height and drifts with g_vWind. A drop
// outside its life is moved outside the clip volume.

float4x4 View : View;
float4x4 Projection : Projection;
float4x4 LightMatrix : LightMatrix;
float3 CameraPosition : CameraPosition;
float Time : Time;
float4 g_vWind;

sampler2D DropMap : register(s0);

vertex_input float3 Corner : POSITION0;
vertex_input float4 CornerColor : COLOR0;
vertex_input float2 CornerUv : TEXCOORD0;
vertex_input float3 Place : TEXCOORD1;
vertex_input float3 StartLifeSpeed : TEXCOORD2;

glsl {
varying vec2 uv;
varying float fade;

void vs_main()
{
    float age = Time - StartLifeSpeed.x;
    float life = StartLifeSpeed.y;
    if (age < 0.0 || age >= life || life <= 0.0)
    {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        uv = vec2(0.0);
        fade = 0.0;
        return;
    }
    vec3 right = LightMatrix[0].xyz;
    vec3 up = LightMatrix[1].xyz;
    vec3 centre = vec3(CameraPosition.x, 0.0, CameraPosition.z) + Place;
    vec3 p = centre + right * Corner.x + up * Corner.y;
    p.y += StartLifeSpeed.z * age;
    p.xz += g_vWind.xz * age;
    gl_Position = Projection * (View * vec4(p, 1.0));
    uv = CornerUv;
    fade = 1.0 - age / life;
}

void ps_main()
{
    vec4 c = texture(DropMap, uv);
    c.a *= clamp(fade * 4.0, 0.0, 1.0);
    color0 = c;
}
}

technique techRainBelt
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
