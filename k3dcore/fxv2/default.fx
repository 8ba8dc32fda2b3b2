/*xml
<effect>
	<technique Name="Default" Alpha="false" Priority="0"/>
</effect>
*/
// default.fx: the engine's ordinary material effect (effect index 0).
//
// One text serves every variant the effect manager compiles:
//   VERTEX_TYPE 1        skinned by the "BoneMatrix" palette, four bone
//                        indices and weights per vertex
//   BOOL_TWEEN           two vertex keys (POSITION0/1, NORMAL0/1) blended
//                        by the tween factor ("Slerp")
//   BOOL_SLERP           two texture-coordinate keys (TEXCOORD0/1) blended
//                        by the same factor
//   LIGHT_METHOD         0 unlit, 1 lit per vertex, 2 (and 3) per pixel
//   DIRECT_LIGHT_COUNT, POINT_LIGHT_COUNT, SPOT_LIGHT_COUNT
//                        the enabled lights of each kind
//   BOOL_SPECULAR        a Blinn-Phong highlight of the material's power
//   BOOL_FOG             linear fog by the distance to the camera
//   SHADOW_METHOD 1      a shadow-map term: "ShadowParam0" to "ShadowParam3"
//                        are the rows of the world-to-shadow matrix,
//                        "ShadowParam4" x the depth bias and y the darkness
//                        (0 leaves the surface as it is); the map is the
//                        texture of sampler 7
// Technique 0 draws: the texture of stage 0 times the vertex colour (when
// the mesh has one) and the lighting.

float4x4 World : World;
float4x4 WorldViewProjection : WorldViewProjection;
float TweenFactor : Slerp;
float3 CameraPos : CameraPosition;

#if VERTEX_TYPE == 1
float4x3 Bones[CURRENT_BONE_COUNT] : BoneMatrix;
#endif

float4 MatDiffuse : MaterialDiffuse;
float4 MatAmbient : MaterialAmbient;
float4 MatSpecular : MaterialSpecular;
float4 MatEmissive : MaterialEmissive;
float MatPower : MaterialPower;
float4 AmbientLight : GlobalAmbient;
bool UseDiffuse : UseDiffuse;

struct DirectLight
{
    float4 Diffuse : Diffuse;
    float4 Specular : Specular;
    float4 Ambient : Ambient;
    float3 Direction : Direction;
};
struct PointLight
{
    float4 Diffuse : Diffuse;
    float4 Specular : Specular;
    float4 Ambient : Ambient;
    float3 Position : Position;
    float Range : Range;
    float Attenuation0 : Attenuation0;
    float Attenuation1 : Attenuation1;
    float Attenuation2 : Attenuation2;
};
struct SpotLight
{
    float4 Diffuse : Diffuse;
    float4 Specular : Specular;
    float4 Ambient : Ambient;
    float3 Position : Position;
    float3 Direction : Direction;
    float Range : Range;
    float Attenuation0 : Attenuation0;
    float Attenuation1 : Attenuation1;
    float Attenuation2 : Attenuation2;
    float Falloff : Falloff;
    float Theta : Theta;
    float Phi : Phi;
};
#if DIRECT_LIGHT_COUNT > 0
DirectLight DirectLights[DIRECT_LIGHT_COUNT] : DirectLights;
#endif
#if POINT_LIGHT_COUNT > 0
PointLight PointLights[POINT_LIGHT_COUNT] : PointLights;
#endif
#if SPOT_LIGHT_COUNT > 0
SpotLight SpotLights[SPOT_LIGHT_COUNT] : SpotLights;
#endif

struct FogInfo
{
    float4 Color : Color;
    float Start : Start;
    float End : End;
};
#if BOOL_FOG
FogInfo Fog : Fog;
#endif

#if SHADOW_METHOD
float4 ShadowRow0 : ShadowParam0;
float4 ShadowRow1 : ShadowParam1;
float4 ShadowRow2 : ShadowParam2;
float4 ShadowRow3 : ShadowParam3;
float4 ShadowInfo : ShadowParam4;
sampler2D ShadowMap : register(s7);
#endif

texture DiffuseTexture : Texture0;
sampler2D DiffuseMap = sampler_state
{
    Texture = <DiffuseTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
};

vertex_input float3 Pos0 : POSITION0;
vertex_input float3 Nrm0 : NORMAL0;
vertex_input float2 Uv0 : TEXCOORD0;
vertex_input float4 VertexColor : COLOR0;
#if BOOL_TWEEN
vertex_input float3 Pos1 : POSITION1;
vertex_input float3 Nrm1 : NORMAL1;
#endif
#if BOOL_SLERP
vertex_input float2 Uv1 : TEXCOORD1;
#endif
#if VERTEX_TYPE == 1
vertex_input float4 BlendIndices : BLENDINDICES;
vertex_input float4 BlendWeights : BLENDWEIGHT;
#endif

glsl {
varying vec2 uv;
varying vec4 base;     // the vertex colour, or white
varying vec4 litVertex; // LIGHT_METHOD 1: the lighting of the vertex
varying vec4 specVertex;
varying vec3 worldPos;
varying vec3 worldNormal;
varying vec4 shadowPos;

// The model-space position and normal of the vertex: the keys blended,
// then skinned.
void Place(out vec3 p, out vec3 n)
{
    p = Pos0;
    n = Nrm0;
#if BOOL_TWEEN
    p = mix(Pos0, Pos1, TweenFactor);
    n = mix(Nrm0, Nrm1, TweenFactor);
#endif
#if VERTEX_TYPE == 1
    vec3 sp = vec3(0.0);
    vec3 sn = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        // An index the palette does not have takes its first matrix.
        int b = int(BlendIndices[i]);
        if (b < 0 || b >= CURRENT_BONE_COUNT)
            b = 0;
        sp += BlendWeights[i] * (Bones[b] * vec4(p, 1.0));
        sn += BlendWeights[i] * (Bones[b] * vec4(n, 0.0));
    }
    p = sp;
    n = sn;
#endif
}

float Highlight(vec3 P, vec3 N, vec3 L)
{
    vec3 H = normalize(L + normalize(CameraPos - P));
    return pow(max(dot(N, H), 0.0), max(MatPower, 1.0)) * step(0.0, dot(N, L));
}

float Attenuate(float d, float range, float a0, float a1, float a2)
{
    if (d > range)
        return 0.0;
    return 1.0 / max(a0 + a1 * d + a2 * d * d, 0.0001);
}

// The light reaching a surface point, as the fixed stages would light it:
// emissive, ambient and the diffuse of every light; the highlight apart.
vec4 Lighting(vec3 P, vec3 N, out vec4 spec)
{
    vec4 ambient = AmbientLight;
    vec3 diffuse = vec3(0.0);
    spec = vec4(0.0);
    N = normalize(N);
#if DIRECT_LIGHT_COUNT > 0
    for (int i = 0; i < DIRECT_LIGHT_COUNT; ++i)
    {
        vec3 L = -normalize(DirectLights[i].Direction);
        diffuse += DirectLights[i].Diffuse.rgb * max(dot(N, L), 0.0);
        ambient += DirectLights[i].Ambient;
#if BOOL_SPECULAR
        spec += DirectLights[i].Specular * Highlight(P, N, L);
#endif
    }
#endif
#if POINT_LIGHT_COUNT > 0
    for (int i = 0; i < POINT_LIGHT_COUNT; ++i)
    {
        vec3 toLight = PointLights[i].Position - P;
        float d = length(toLight);
        vec3 L = toLight / max(d, 0.0001);
        float a = Attenuate(d, PointLights[i].Range, PointLights[i].Attenuation0, PointLights[i].Attenuation1,
                            PointLights[i].Attenuation2);
        diffuse += PointLights[i].Diffuse.rgb * max(dot(N, L), 0.0) * a;
        ambient += PointLights[i].Ambient * a;
#if BOOL_SPECULAR
        spec += PointLights[i].Specular * Highlight(P, N, L) * a;
#endif
    }
#endif
#if SPOT_LIGHT_COUNT > 0
    for (int i = 0; i < SPOT_LIGHT_COUNT; ++i)
    {
        vec3 toLight = SpotLights[i].Position - P;
        float d = length(toLight);
        vec3 L = toLight / max(d, 0.0001);
        float a = Attenuate(d, SpotLights[i].Range, SpotLights[i].Attenuation0, SpotLights[i].Attenuation1,
                            SpotLights[i].Attenuation2);
        // Full inside the inner cone (theta), none outside the outer one
        // (phi), the falloff between.
        float rho = dot(normalize(SpotLights[i].Direction), -L);
        float inner = cos(SpotLights[i].Theta * 0.5);
        float outer = cos(SpotLights[i].Phi * 0.5);
        float cone = rho >= inner ? 1.0
                     : rho <= outer ? 0.0
                                    : pow((rho - outer) / max(inner - outer, 0.0001), SpotLights[i].Falloff);
        diffuse += SpotLights[i].Diffuse.rgb * max(dot(N, L), 0.0) * a * cone;
        ambient += SpotLights[i].Ambient * a * cone;
#if BOOL_SPECULAR
        spec += SpotLights[i].Specular * Highlight(P, N, L) * a * cone;
#endif
    }
#endif
    spec *= MatSpecular;
    vec3 colour = MatEmissive.rgb + ambient.rgb * MatAmbient.rgb + diffuse * MatDiffuse.rgb;
    return vec4(clamp(colour, 0.0, 1.0), MatDiffuse.a);
}

void vs_main()
{
    vec3 p, n;
    Place(p, n);
    gl_Position = WorldViewProjection * vec4(p, 1.0);
    worldPos = (World * vec4(p, 1.0)).xyz;
    worldNormal = (World * vec4(n, 0.0)).xyz;
    uv = Uv0;
#if BOOL_SLERP
    uv = mix(Uv0, Uv1, TweenFactor);
#endif
    base = UseDiffuse ? VertexColor : vec4(1.0);
    litVertex = vec4(1.0);
    specVertex = vec4(0.0);
#if LIGHT_METHOD == 1
    litVertex = Lighting(worldPos, worldNormal, specVertex);
#endif
#if SHADOW_METHOD
    shadowPos = mat4(ShadowRow0, ShadowRow1, ShadowRow2, ShadowRow3) * vec4(worldPos, 1.0);
#endif
}

void ps_main()
{
    vec4 lit = litVertex;
    vec4 spec = specVertex;
#if LIGHT_METHOD >= 2
    lit = Lighting(worldPos, worldNormal, spec);
#endif
    vec4 c = texture(DiffuseMap, uv) * base * lit;
#if SHADOW_METHOD
    vec3 s = shadowPos.xyz / max(shadowPos.w, 0.0001) * 0.5 + 0.5;
    if (ShadowInfo.y > 0.0 && s.z - ShadowInfo.x > texture(ShadowMap, s.xy).r)
        c.rgb *= 1.0 - ShadowInfo.y;
#endif
    c.rgb += spec.rgb;
#if BOOL_FOG
    float f = clamp((Fog.End - length(CameraPos - worldPos)) / max(Fog.End - Fog.Start, 0.0001), 0.0, 1.0);
    c.rgb = mix(Fog.Color.rgb, c.rgb, f);
#endif
    color0 = c;
}
}

technique Default
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile PS_VERSION ps_main();
    }
}
