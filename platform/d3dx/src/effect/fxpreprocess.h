#pragma once
// The effect preprocessor: the whole text, stage code included, before the
// reader sees it. The directives and their limits are described at the top
// of fxreader.cpp, with the rest of the format.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "d3dx9effect.h"

namespace d3dx_impl
{
// A fault with its place: the source's name, line and column (1-based; 0
// when not known), and the text.
struct FxError
{
    std::string file;
    int line = 0;
    int column = 0;
    std::string what;

    // "NAME(LINE,COLUMN): error: WHAT\n" (without ",COLUMN" when unknown).
    std::string Text() const;
};

// Finds the text an #include names: from is the name of the including
// source, name as written. False when there is none.
using FxIncludeResolver = std::function<bool(const std::string& from, const std::string& name,
                                             std::string* path, std::string* text)>;

struct FxSourceLine
{
    int file = 0; // index into FxPreprocessed::files
    int line = 0;
};

struct FxPreprocessed
{
    std::string text;                // output lines, each ended by '\n'
    std::vector<FxSourceLine> lines; // where each output line came from
    std::vector<std::string> files;  // 0: the main source
    // Object-like macros defined at the end, in definition order (the
    // caller's first), with their values.
    std::vector<std::pair<std::string, std::string>> macros;
};

// Runs the preprocessor. include may be null (no #include allowed). False
// on the first fault, described in error.
bool Preprocess(std::string_view text, const std::string& name, const D3DXMACRO* macros,
                const FxIncludeResolver* include, FxPreprocessed* out, FxError* error);
} // namespace d3dx_impl
