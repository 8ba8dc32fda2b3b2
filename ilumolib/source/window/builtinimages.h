#pragma once
// The runtime's built-in images: drawn at build time by tools/builtinimg,
// whose generated source embeds them and registers each as a built-in
// resource under its number and type.
#include <cstddef>

struct BuiltinImage
{
    const char* name; // the memory file's name, "RC:/..."
    unsigned id;
    const char* type;
};

// The images in loading order; their number in *count.
const BuiltinImage* builtinImages(size_t* count);
