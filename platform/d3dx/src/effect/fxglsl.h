#pragma once
// The GLSL code of an effect as the reader needs it: split into top-level
// items, the functions a stage reaches from its entry, the names that code
// uses (which decides the parameters, samplers and vertex inputs of a
// stage), and the text of each stage as the device compiles it.
#include <set>
#include <string>
#include <vector>

#include "fxmodel.h"

namespace d3dx_impl
{
struct FxCodeItem
{
    bool function = false;
    std::string name; // a function's name
    std::string text;
    std::set<std::string> words; // every identifier in the text
};

// Top-level items of the code, in order: function definitions and the
// declarations between them (varyings, structures, constants, prototypes).
std::vector<FxCodeItem> SplitCode(const std::string& code);

// The functions a stage runs, from its entry through every function whose
// name the reached code mentions, in code order; empty when there is no
// function of that name.
std::vector<size_t> StageFunctions(const std::vector<FxCodeItem>& items, const std::string& entry);

// The identifiers of those functions together.
std::set<std::string> StageWords(const std::vector<FxCodeItem>& items, const std::vector<size_t>& functions);

// The GLSL text of a stage (without #version): uniforms, samplers, inputs
// and outputs it uses, the declarations, its functions and a main calling
// the entry.
std::string StageSource(const FxEffect& effect, const FxStage& stage, bool vertex,
                        const std::vector<FxCodeItem>& items, const std::vector<size_t>& functions);

// The GLSL type of a parameter ("" when it is no uniform; a structure's name
// for a structure).
std::string GlslType(const FxParam& param);
} // namespace d3dx_impl
