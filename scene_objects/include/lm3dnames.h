#pragma once
// The member names the 3D script classes dispatch on, as compile-time ids:
// lm3dname::Texture is script::idOf("Texture"), the engine's id of the
// name (System::hascord gives the same). Names are case-sensitive:
// "Texture" and "texturepath", "Src" and "src" are different ids. A name
// several classes use has one constant; each class is listed with the
// names it is first to use.
#include "scrivomembers.h"

// X(name) for every name, once.
// clang-format off
#define LM3D_VOCABULARY(X) \
    /* LM3D_Camera */ \
    X(pos) X(dir) X(up) X(right) X(viewmatrix) X(Active) X(srct) X(src) X(src_not) X(checkdis) \
    X(checkangel) \
    /* LM3D_EyeProj */ \
    X(fov) X(far) X(near) X(viewwidth) X(viewheight) X(projmatrix) X(proj) \
    /* LM3D_Movable */ \
    X(matrix) X(worldmatrix) X(scale) X(rotate) X(linker) X(grouptype) X(ypr) X(isscrobj) X(linkmodel) \
    X(linkbone) X(LinkParticleBone) X(DragItem) \
    /* LM3D_Scene */ \
    X(fdepth) X(FogEnable) X(DebugRender) X(ShadowHeight) X(ShadowCenter) X(ShadowSmooth) X(ShadowColor) \
    X(ShadowLight) X(FixAtiBug) X(ScrExp) X(ScrGray) X(ScrNegative) X(EnablePostRenderEff) X(SetCamera) \
    X(EnableDepthBlur) X(BlurNear) X(BlurFar) X(ClearNear) X(ClearFar) X(MaxBlur) X(bgcolor) \
    X(InitShadow) X(UsePosRT) X(UseNormRT) X(SetTmpRTNum) X(AddFx) X(ClearFx) X(SetTmpFloat) \
    X(SetTmpInt) \
    /* LM3D_AniCtrl */ \
    X(Loopes) X(Position) X(Scale) X(Duration) X(ClipStart) X(ClipDuration) X(OrigDuration) X(Reset) \
    X(Start) X(Pause) X(Resume) X(AppointI) X(AppointF) X(RandomI) X(RandomF) X(ClipI) X(ClipF) \
    /* LM3D_Blade */ \
    X(AutoDelete) X(StripCount) X(Life) X(ShaderName) X(Shader) X(Technique) X(SetVertexSampler) \
    X(SetSkeletonSampler) X(StopSampler) X(SetShader) \
    /* LM3D_Device */ \
    X(shaderpath) X(Texture) X(GifTexture) X(IsFullScreen) X(FillMode) X(DebugVS) X(DebugPS) X(PerfHUD) \
    X(View) X(ViewR) X(InEditor) X(FogColor) X(FogBegin) X(FogEnd) X(AntialiasingLevel) \
    X(AnisotropicLevel) X(LodBegin) X(LodRange) X(LightEnd) X(SpecularEnd) X(ShadowEnd) \
    X(LightTransition) X(LightMethod) X(ShadowMethod) X(PresentInterval) X(dbgLoadTex) X(dbgShow2DText) \
    X(dbgShow3DText) X(dbgShowParticle) X(dbgShowSModel) X(dbgShowFModel) X(dbgShowTreeModel) \
    X(dbgLoadAction) X(dbgUpdateAction) X(dbgMaxParticleOcc) X(perfPartOcc) X(dbgSlerpAction) \
    X(dbgShowUI) X(dbgUpdateUITex) X(UITexNum) X(UpdateUITexNum) X(SaveUITex) X(DebugGndColorPS) \
    X(FSize) X(UseOCoreResMgr) X(RTOut) X(FlushCmdBuff) X(TexRoot) X(AlarmTm) X(SetShadowSmooth) \
    X(SetSoftParticle) X(texturepath) X(ApplySet) X(UseKCoreResMgr) \
    /* LM3D_DisplayConfig */ \
    X(Apply) X(CheckDepthBlur) X(ApplyDBlur) \
    /* LM3D_FModel */ \
    X(AniCtrl) X(Src) \
    /* LM3D_RainCone */ \
    X(DropSpeed) X(TextScale) X(Wind) X(Slope) \
    /* LM3D_Grass */ \
    X(instcolors) X(typetex) \
    /* LM3D_Layer */ \
    X(ClearZ) \
    /* LM3D_RenderTexture */ \
    X(rtfmt) X(dsfmt) X(UITexture) X(DeferRender) X(PaintChild) X(UseSelfEye) \
    /* LM3D_Fog */ \
    X(color) X(ambient) X(start) X(end) X(priority) X(scope) X(enablefog) \
    /* LM3D_Particle */ \
    X(IsEmpty) X(StopEmit) X(SetVertexLocation) X(SetMeshLocation) X(SetSkeletonLocation) \
    X(PursueVertexLocation) X(PursueSkeletonLocation) X(SetMouseLocation) X(PursueMouseLocation) \
    /* LM3D_Lighting */ \
    X(diffuse) X(specular) X(radius) X(CreatePointLight) X(CreateDirectLight) \
    /* LM3D_RenderAble */ \
    X(NoCulling) X(NoMaterial) X(OnlyBox) X(ShowBox) X(UseTrack) X(LodEnable) X(ActBlend) \
    X(BlendInWorld) X(NoSkeleton) X(BoneQuality) X(UseMorpher) X(CustomColor) X(MtlShaderName) \
    X(MtlShader) X(MtlTechnique) X(SetMtlShader) X(GetTexture) X(SetTexture) X(CheckParentShow) \
    /* LM3D_SkinModel */ \
    X(BlendDuration) X(SkinCount) X(ActCount) X(BoneCount) X(Action) X(Skeleton) X(setSkin) \
    X(getActDuration) X(getActPartMatrix) X(getBoneMatrix) X(setAction) X(setActPartMatrix) \
    X(CheckActBlend) X(SetBoneMatrix) \
    /* LM3D_Sound2D */ \
    X(NoticeFreeSnd) \
    /* LM3D_Sound */ \
    X(volume) X(loopcount) X(MinDistance) X(MaxDistance) X(IsRender) X(CheckUpdateDis) \
    /* LM3D_WebTexture */ \
    X(RunJS) X(JsCallbackTo) X(fun1) \
    /* UIPerfTest */ \
    X(DrawUp) X(UpdateVB) X(CrossTex) X(tex) X(rectnum) X(rectsize) X(merge) \
    /* LM3D_BoneAnimationScript */ \
    X(AddBoneController) X(SaveAnimation) X(SetEditMode) \
    /* LM3D_BoneControllerScript */ \
    X(CreateAnimation) X(SetBoneAnimationMove) X(SetBoneAnimationScale) X(SetBoneAnimationRotation) \
    X(AddBoneAnimationKey) \
    /* LM3D_BoneParticle */ \
    X(path) X(AnimationSrc) X(AddBone) X(AddBoneRelation) X(RefurbishBone) X(AddRenderAble) \
    X(SetAnimation) X(SetPath) X(AttachRenderAble) X(SaveBoneParticle) \
    /* LM3D_DisplayConfig */ \
    X(SetPostEffObj) X(EnableDBlur) X(AntialiasingLv) \
    /* LM3D_HwChecker */ \
    X(GetInfo) X(CmpInfo) X(SaveInfo) \
    /* LM3D_SkinModel */ \
    X(ControlBone) X(SetBoneRot) X(SetBonePos) \
    /* SoftLine */ \
    X(noise) X(length) X(bindto) \
    /* LM3D_TestSnd */ \
    X(ErPlay) X(MmPlay) X(MmStop) X(MmSetVol) X(MmSetVolGlobal) \
    /* K3DConfigObj */ \
    X(Translate) X(LoadTranslateFile) \
    /* LM3D_WebTexture */ \
    X(url)
// clang-format on

namespace lm3dname
{
#define LM3D_NAME_ID(name) inline constexpr int name = ::script::idOf(#name);
LM3D_VOCABULARY(LM3D_NAME_ID)
#undef LM3D_NAME_ID

struct Name
{
    const char* text;
    int id;
};
// Every name with its id, in the order above.
#define LM3D_NAME_ROW(name) Name{#name, name},
inline constexpr Name kVocabulary[] = {LM3D_VOCABULARY(LM3D_NAME_ROW)};
#undef LM3D_NAME_ROW
} // namespace lm3dname
