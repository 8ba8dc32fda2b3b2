// Background file loads: the library's loader reads the file, and a notice on
// timer list 1 tells the script object once the file is cached. Also the
// listing of cached files with its update script.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ixprobe.h"
#include "ixsystemTimer.h"
#include "lmlscript.h"
#include "lumofile.h"
#include "system.h"
#include "xcallback.h"
#include "xleaf.h"

using qfx_singlebyte::XString;

namespace
{
constexpr uint64_t kUntilDropped = 4294967295u;

// What the file library reports when its load ends: the size, or -1 when
// the file could not be read. Set on the loader thread, read on the main
// thread.
struct LoadStatus
{
    static constexpr int64_t kPending = -2;
    std::atomic<int64_t> value{kPending};
};

// The library's end-of-load callback. It only records the outcome; the
// notice on the timer acts on it, so nothing here runs scripts.
class LoadEnded : public xcallback
{
public:
    explicit LoadEnded(std::shared_ptr<LoadStatus> status) : m_status(std::move(status)) {}
    void setValue(const xvar& value) override { m_status->value.store(value.getInt64()); }
    void run() override {}

private:
    std::shared_ptr<LoadStatus> m_status;
};

// Polls for a background load and reports it to its object.
class xleafAnsnyNotify : public xcallback
{
public:
    xleafAnsnyNotify(const char* file, LmlScript* target, const char* function,
                     std::shared_ptr<LoadStatus> status)
        : m_target(target), m_function(function ? function : ""), m_file(file ? file : ""),
          m_status(std::move(status))
    {
        ixsystemTimer::getInstance()->timerList(1)->schedule(this, xcurrentTimeMillis(), 100, kUntilDropped);
    }

    void run() override
    {
        if (getReleaseFlag())
            return;
        ixleafFactory* factory = ixleafFactory::getInstance();
        if (ixoneFileOfCache* entry = factory->getCache()->find(m_file.c_str()))
            entry->release(__FILE__, __LINE__, "xleafAnsnyNotify::run");
        else
        {
            const int64_t status = m_status->value.load();
            if (status == LoadStatus::kPending)
                return;
            if (status < 0)
            {
                // The library could not read it: no script function runs,
                // as for a failed direct load.
                ixprobe::getInstance()->trace("ERR:load [%s]\n", m_file.c_str());
                if (LmlScript* target = m_target.get())
                    target->_downloadok();
                finish();
                return;
            }
            // Loaded, then dropped from the cache before this poll: the open
            // below reads it again.
        }
        ixleaf* file = factory->open(m_file.c_str(), XLEAF_READ, 0);
        notifyFileArrived(m_target.get(), file->getName(), file->getSize(), m_function.c_str());
        file->release(__FILE__, __LINE__, "xleafAnsnyNotify::run");
        finish();
    }

private:
    void finish()
    {
        setReleaseFlag();
        m_target = nullptr;
    }

    script::VREFT<LmlScript> m_target;
    std::string m_function;
    std::string m_file;
    std::shared_ptr<LoadStatus> m_status;
};

int64_t& lastListing()
{
    static int64_t time = 0;
    return time;
}

std::string decimal(int64_t value)
{
    return std::to_string(value);
}
} // namespace

void notifyFileArrived(LmlScript* object, const char* name, int size, const char* function)
{
    if (!object)
        return;
    script::VREFT<LmlScript> hold(object);
    ixprobe::getInstance()->trace("downloaded %s sz=%d script=%s\r\n", name ? name : "", size,
                                  function ? function : "");
    if (size > 0)
        object->OnDownload(nullptr, name, name, size, 100, function);
    object->scriptprc(function ? function : "", script::ARGS(name ? name : ""));
    object->_downloadok();
}

int File::FileIsLoad(const char* name)
{
    XString full(name ? name : "");
    getFullFileName(full);
    ixoneFileOfCache* entry = ixleafFactory::getInstance()->getCache()->find(full);
    if (!entry)
        return 0;
    entry->release(__FILE__, __LINE__, "File::FileIsLoad");
    return 1;
}

int File::LoadByThread(LmlScript* object, const char* name, const char* function)
{
    XString full(name ? name : "");
    getFullFileName(full);
    ixleafFactory* factory = ixleafFactory::getInstance();
    if (FileIsLoad(full))
    {
        ixleaf* file = factory->open(full, XLEAF_READ, 0);
        notifyFileArrived(object, file->getName(), file->getSize(), function);
        file->release(__FILE__, __LINE__, "File::LoadByThread");
        return 1;
    }
    auto status = std::make_shared<LoadStatus>();
    xref<ixcallback> ended(new LoadEnded(status));
    if (ixoneFileOfCache* entry = factory->getCache()->request(full, XLEAF_BACKGROUND, ended, 0))
        entry->release(__FILE__, __LINE__, "File::LoadByThread");
    // The timer list holds the notice from here on.
    new xleafAnsnyNotify(full, object, function, status);
    return 1;
}

XString File::ListAllFiles()
{
    return listCachedFiles(getBasePath());
}

XString listCachedFiles(const char* basePath)
{
    std::string text = "LIST FILS.........................\r\n";
    std::vector<xref<ixoneFileOfCache>> files;
    ixleafFactory::getInstance()->getCache()->list(files);
    const std::string base = basePath ? basePath : "";
    // The cache keys its names in lower case.
    std::string baseKey = base;
    File::normalizePath(baseKey.data());
    std::string updates;
    int count = 0;
    for (const xref<ixoneFileOfCache>& entry : files)
    {
        const char* name = entry->getName();
        if (!name || std::strstr(name, "rc:") || std::strstr(name, "printf.txt"))
            continue;
        text += "file:";
        text += name;
        text += ";" + decimal(entry->getCount()) + " use=" + decimal(entry->getref() - 1) +
                "   LOADTM=" + decimal(entry->getLoadMillis()) + "  \r\n";
        if (entry->getLoadTime() > lastListing())
        {
            ++count;
            std::string written = name;
            size_t at = written.find(base);
            if (at == std::string::npos)
                at = written.find(baseKey);
            if (at != std::string::npos)
                written = "$$/" + written.substr(at + base.size());
            updates += "  loadbythread(\"" + written + "\",\"OnDownLoadEnd\");\r\n";
        }
    }
    if (count > 0)
    {
        text += "****************************\r\n** 版本更新文件\r\n****************************\r\n";
        text +=
            "new LoadSomeFileByThread\r\n{\r\n  var needdowncount=" + decimal(count) +
            ";\r\n  var downloadend=0;\r\n  void OnDownLoadEnd(filename)\r\n  {\r\n      downloadend+=1;\r\n"
            "      loadonefile(downloadend,needdowncount,filename);\r\n"
            "      if (downloadend==needdowncount) loadallfile();//全部下载完成，自己处理\r\n  }\r\n"
            "  //新增加的文件\r\n";
        text += updates;
        text += "}\r\n";
    }
    lastListing() = System::currentTimeMillis();
    return XString(text.data(), static_cast<int>(text.size()));
}
