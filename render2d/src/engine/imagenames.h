#pragma once
// The image-name registry: every image file name the process draws gets a
// small id once (1 for the first, then dense), which draw calls and the image
// table use in place of the name. Names are compared as their exact bytes.
// Both lookups take the lock, because the image loader asks for names while
// the main thread may register new ones.
#include <deque>
#include <string>
#include <unordered_map>

#include "xlock.h"

class ImageNameRegistry
{
public:
    // The id of the name, registering it when new; 0 for a null name.
    int idOf(const char* name);
    // The name of an id; null for 0 or an id not registered. The text stays
    // valid for the life of the registry: names are never moved or removed.
    const char* nameOf(int id);
    size_t size();

    // The library's registry.
    static ImageNameRegistry& Instance();

private:
    xlock m_lock;
    std::unordered_map<std::string, int> m_ids;
    std::deque<std::string> m_names; // id k at k - 1; a deque never moves its strings
};
