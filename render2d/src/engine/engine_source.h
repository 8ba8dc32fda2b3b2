#pragma once
// The source name and lines the engine's assertions and trace marks have
// always reported, so reports read the same whatever file holds the code.
namespace engine
{
inline constexpr char kSource[] = "flatrender_ok.cpp";
inline constexpr int kScaleAssertLine = 129;
inline constexpr int kFontAssertLine = 216;
inline constexpr int kEffectAssertLine = 473;
inline constexpr int kRenderBeginLine = 482;
inline constexpr int kRenderEndLine = 484;
inline constexpr int kAlphaAssertLine = 490;
} // namespace engine
