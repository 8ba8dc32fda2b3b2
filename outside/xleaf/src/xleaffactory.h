#pragma once
// The factory: opens names through the cache, runs commands, lists folders.
#include "ixleaf.h"
#include "xleafcache.h"
#include "xleafsource.h"

class xleafFactoryImp : public ixleafFactory
{
public:
    xleafFactoryImp();
    ~xleafFactoryImp() override;

    ixleaf* open(const char* name, int mode, int reserved) override;
    ixCacheOfFile* getCache() override { return &m_cache; }
    ixCacheOfFile* getMemFiles() override { return &m_cache; }
    int command(const char* cmd, const char* a, const char* b) override;
    int listFiles(const char* folder, const char* ext, std::vector<std::string>& paths) override;

    xleafCache& cache() { return m_cache; }

private:
    xleafSources m_sources;
    xleafCache m_cache; // after the sources it reads from
};
