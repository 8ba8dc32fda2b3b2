#pragma once
// Where the web textures' pages come from: the web engine when the program
// shows pages with it (it says so in the process's registry), else what is
// installed (a test's scripted pages, or the null view).
namespace lm3d
{
// Chooses once per process; a maker a test installed first is kept.
void ChooseHtmlViews();
} // namespace lm3d
