// ExpDbUpInfo: the record file and its version, the memory form and the
// client's comparison, the task list worked one download at a time, and the
// recording of a finished task's rows. Traces: 430 steps, 431 leaving, 432
// errors; printed texts go to the trace service's plain output.
#include "expdbupinfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "download.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxsavefile.h"
#include "system.h"
#include "tbdata.h"
#include "util/runtables.h"
#include "window.h"

namespace
{
using M = script::Members<ExpDbUpInfo>;
using script::MemberArgs;
using script::Ret;
namespace dbup = ksc::dbup;

constexpr unsigned kStep = 430;
constexpr unsigned kLeave = 431;
constexpr unsigned kError = 432;
// The tag goes out with the download in DownloadCurFile and comes back as the function argument of
// OnDownload, where it is compared by content to tell an update download from the item's others.
constexpr char kUpdateTag[] = "updatefile";

// One State serves all items and the static calls, so two items share one task list and one busy
// flag.
struct State
{
    dbup::Records hasData;
    // Stays -1 until read_vec has hashed a record file, and returns to -1 when read_vec cannot
    // open it.
    int32_t version = -1;
    std::string fileName = "ExpDbUp.ini";
    std::string runtimeFolder;
    std::string downloadUrl;
    std::string destPath;
    std::deque<ExpDbUpInfo::Task> tasks;
    // Set when the front task's download starts and cleared when it is answered, which keeps the
    // downloads to one at a time.
    bool busy = false;
    // The database name of the front task, copied by OnUpdate for DownloadCurFile, which takes no
    // arguments.
    std::string current;
};

// A function-local static is built at its first use, so a call made during static initialisation
// also finds it ready.
State& state()
{
    static State s;
    return s;
}

// The run's list, settings and tasks. A download still running at the
// teardown is never answered (its item is gone), so the next run would find
// the list busy for good and never fetch its own tasks; it starts empty.
[[maybe_unused]] const bool stateReleased = ksc::releaseAtRunEnd(ExpDbUpInfo::Reset);

template <class... A> void trace(unsigned level, const char* format, A... args)
{
    ixprobe::getInstance()->traceLevel(level, format, args...);
}

// Lets a caller skip work done only for a trace, such as turning a column into text for every row
// compared.
bool tracing(unsigned level)
{
    return ixprobe::getInstance()->isLevelOn(level) != 0;
}

// A printed text: formatted here, written as it stands.
void printText(const char* format, ...)
{
    // A text of 1024 bytes or more is cut to 1023, and vsnprintf still ends it with a zero.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ixprobe::getInstance()->print(text);
}

// The whole file, or false when it does not open.
bool readFile(const std::string& path, std::string& out)
{
    FILE* f = qfx::disk::FOpen(path.c_str(), "rb");
    if (!f)
        return false;
    // Emptied only once the file is open, so a failed open leaves the caller's string as it was.
    out.clear();
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return true;
}

// Keys go to the database as wide as a 64-bit key column reads them; a
// narrower column reads the low bytes, which hold the same number.
struct Key
{
    // The widening keeps the sign: -1 becomes a 64-bit -1, whose low four bytes still read as -1.
    // ptr() points into this object, so the Key must outlive the call that reads it; the callers
    // hold it in a named local.
    explicit Key(int32_t v) : value(v) {}
    const void* ptr() const { return &value; }
    int64_t value;
};

// Column 3 of a row as text, for the traces.
std::string column3(const TBDATA::CDBRow& row)
{
    // Zero filled, so the result is an empty text when nothing is written to it.
    char text[256] = {};
    row.GetDataToString(3, text, sizeof text);
    return text;
}

// The cache file of a database: its name up to the first '.', ".pelt".
std::string cacheName(const std::string& dbName)
{
    // "item.db" gives "item.pelt" and "a.b.c" gives "a.pelt". Without a '.', find returns npos and
    // substr keeps the whole name, so "item" also gives "item.pelt".
    return dbName.substr(0, dbName.find('.')) + ".pelt";
}
} // namespace

// This is the live list, not a copy: ReadExpFile and CompreUpRecord refill it, so no iterator or
// element reference may be kept across them.
dbup::Records& ExpDbUpInfo::HasData()
{
    return state().hasData;
}

int32_t ExpDbUpInfo::Version()
{
    return state().version;
}

std::string ExpDbUpInfo::RecordFilePath()
{
    // Plain joining, so the folder has to bring its own separator. Until OnCreated has set the
    // folder the path is the bare file name, looked up in the current directory.
    return state().runtimeFolder + state().fileName;
}

size_t ExpDbUpInfo::TaskCount()
{
    return state().tasks.size();
}

bool ExpDbUpInfo::Busy()
{
    return state().busy;
}

void ExpDbUpInfo::Reset()
{
    // Assigns into the same object, so a State reference held elsewhere stays valid, while
    // references to its tasks or records do not.
    state() = State{};
}

void ExpDbUpInfo::SetDownLoadURL(const std::string& url)
{
    state().downloadUrl = url;
}

void ExpDbUpInfo::SetDestPath(const std::string& path)
{
    state().destPath = path;
}

void ExpDbUpInfo::read_vec()
{
    State& s = state();
    // Set first, so that a file which does not open leaves -1 and not the version of an earlier
    // read.
    s.version = -1;
    std::string bytes;
    if (!readFile(RecordFilePath(), bytes))
    {
        System::Alert("ExpDbUpInfo::read_vec no this file");
        return;
    }
    // Folding before hashing gives the same version to files that differ only in their line ends,
    // as after a copy between systems.
    const std::string text = dbup::FoldLineEnds(bytes);
    s.version = System::hascord2(text.data(), static_cast<int>(text.size()));
    trace(kStep, "读取版本号:%i\n", s.version);
}

void ExpDbUpInfo::ReadExpFile()
{
    trace(kStep, "进入ExpDbUpInfo::ReadExpFile()\n");
    State& s = state();
    // Cleared before the file is opened, so a missing file leaves an empty list instead of the old
    // one.
    s.hasData.clear();
    const std::string path = RecordFilePath();
    trace(kStep, "退出ExpDbUpInfo::read_from_file() 文件名:%s\n", path.c_str());
    std::string bytes;
    if (readFile(path, bytes))
    {
        dbup::ReadRecordLines(dbup::FoldLineEnds(bytes), s.hasData,
                              [](std::string_view line)
                              {
                                  printText("ExpDbUpInfo::read_from_file未知的数据:%c\n", line[0]);
                                  trace(kError, "ExpDbUpInfo::read_from_file未知的数据\n");
                              });
        // Reached only when the file has opened, so a missing file raises no box here and the
        // version stays as last computed.
        read_vec();
    }
    trace(kLeave, "退出ExpDbUpInfo::ReadExpFile()\n");
}

int32_t ExpDbUpInfo::GetFileVec()
{
    // Hashes the file anew at each call, which picks up a change made on disk since; Version()
    // only returns the stored number.
    read_vec();
    return state().version;
}

bool ExpDbUpInfo::write_to_file()
{
    trace(kStep, "ExpDbUpInfo::write_to_file(),写配置文件\n");
    std::string text;
    // When the text cannot be made or the save fails, the version is left alone, since no new file
    // has been put in place.
    if (!dbup::RecordFileText(state().hasData, text) ||
        !qfx::SaveFileReplacing(RecordFilePath().c_str(), text.data(), text.size()))
        return false;
    // The version is taken from the file just saved and not from the text in memory, so it is the
    // number a later read_vec would get.
    read_vec();
    return true;
}

std::string ExpDbUpInfo::GetUpRecord()
{
    trace(kStep, "进入ExpDbUpInfo::GetUpRecord()\n");
    std::string mem = dbup::MemoryForm(state().hasData);
    // The memory form holds zero bytes, so %s shows only its start. The returned string carries
    // the full length, and a caller that sends it must use size().
    trace(kStep, "退出ExpDbUpInfo::write_to_mem() 根据HasData写入mem:%s\n", mem.c_str());
    trace(kLeave, "退出ExpDbUpInfo::GetUpRecord()\n");
    return mem;
}

void ExpDbUpInfo::CompreUpRecord(const char* mem, size_t size, std::vector<DbUpData>& out)
{
    // A null mem becomes an empty view whatever size says, so neither the trace nor the reader
    // touches the pointer.
    const std::string_view bytes(mem ? mem : "", mem ? size : 0);
    if (tracing(kStep))
        trace(kStep, "进入ExpDbUpInfo::CompreUpRecord(),mem:%s,mem.size:%i\n",
              std::string(bytes.substr(0, bytes.find('\0'))).c_str(), static_cast<int>(bytes.size()));
    dbup::ReadMemoryForm(bytes, state().hasData);
    const bool steps = tracing(kStep);
    // Records are appended to what the caller already has in out, so the closing trace subtracts
    // the earlier count.
    const size_t before = out.size();
    TBDATA::CDBRow row;
    for (const auto& [head, keys] : state().hasData)
    {
        DbUpData d;
        // A head that does not split into database, table and key column names no table to look
        // in, so its keys are passed over.
        if (!dbup::SplitHead(head, d.dbName, d.tbName, d.index))
            continue;
        // A table this client does not have: its rows would be refused when
        // they came, and opening one would raise the set's box.
        std::string table;
        if (TBDATA::GetDBSetInterface()->PeekSelectTable(d.dbName.c_str(), ("SELECT * FROM " + d.tbName).c_str(),
                                                         table) <= 0)
        {
            trace(kError, "ExpDbUpInfo::CompreUpRecord: no table %s %s here, passed over\n", d.dbName.c_str(),
                  d.tbName.c_str());
            continue;
        }
        for (const auto& [key, hash] : keys)
        {
            const Key k(key);
            // The one row object is opened again for each key, so the values needed from it are
            // read before the next turn. IsValid tells whether this key was found.
            row.Open(d.dbName.c_str(), d.tbName.c_str(), d.index, k.ptr(), 0);
            if (!row.IsValid())
            {
                if (steps)
                    trace(kStep, "找不到这条数据%i\n", key);
                // A missing row has no local hash to compare, so its key is asked for outright.
                d.values.push_back(key);
                continue;
            }
            const int32_t local = row.GetHascode();
            if (steps)
                trace(kStep, "本地的hascord为%i,网络的hascord:%i 数据为:%s\n", local, hash, column3(row).c_str());
            // With 5:100, 6:200 and 7:300 from the server, and local hashes 100 for row 5, 201 for
            // row 6 and no row 7, the values become 6 and 7. Row 5 matches and is not asked for.
            if (local != hash)
            {
                if (steps)
                    trace(kStep, "对比hascord不同,本地的为%i,网络的为:%i\n", local, hash);
                d.values.push_back(key);
            }
            else if (steps)
                trace(kStep, "对比相同:%i\n", key);
        }
        // A table whose rows all match adds no record, so a caller can take an out that gained
        // nothing to mean there is nothing to request.
        if (!d.values.empty())
            out.push_back(std::move(d));
    }
    trace(kLeave, "退出ExpDbUpInfo::CompreUpRecord(),得到%i条需要更新的记录\n", static_cast<int>(out.size() - before));
}

bool ExpDbUpInfo::OfferedKeys(const DbUpData& record, std::vector<int32_t>& keys)
{
    // Cleared before the lookup, so a false result comes with no keys. True can also come with
    // none, when the head is offered but none of the values is listed.
    keys.clear();
    // find, unlike operator[], does not add the asked head to the list, so a client's request
    // cannot enlarge what is offered.
    const auto found = state().hasData.find(dbup::HeadOf(record.dbName, record.tbName, record.index));
    if (found == state().hasData.end())
        return false;
    // The order and the repeats of the request are kept: with 1, 2 and 3 listed, a request for 2,
    // 9, 2 gives 2, 2.
    for (int32_t v : record.values)
        if (found->second.count(v))
            keys.push_back(v);
    return true;
}

bool ExpDbUpInfo::AddTask(const std::string& dbName, const std::string& tbName, int32_t index,
                          const std::string& keys)
{
    trace(kStep, "进入ExpDbUpInfo::AddTask()\n");
    if (dbName.empty() || tbName.empty() || keys.empty())
    {
        printText("ExpDbUpInfo::AddTask出错,参数为空\n");
        trace(kError, "ExpDbUpInfo::AddTask出错,参数为空\n");
        return false;
    }
    trace(kStep, "dbname:%s,tbname:%s,index:%s,selectdata:%s\n", dbName.c_str(), tbName.c_str(),
          std::to_string(index).c_str(), keys.c_str());
    // Only queued here; OnUpdate starts it once the tasks before it are done. The keys stay text
    // until AddUpRecord reads them, and an equal task already waiting is not looked for.
    state().tasks.push_back(Task{dbName, tbName, index, keys});
    return true;
}

bool ExpDbUpInfo::AddUpRecord(const std::string& dbName, const std::string& tbName, int32_t index,
                              const std::string& keys)
{
    // The database set has no operation for a new cache file: the rows
    // recorded are those the in-memory database holds.
    const std::string head = dbup::HeadOf(dbName, tbName, index);
    TBDATA::CDBRow row;
    int stored = 0;
    size_t at = 0;
    while (at < keys.size())
    {
        // Skips a run of separators, so empty pieces do not turn into a key 0. For "7;;12" the
        // pieces start at 0 and 3 and give 7 and 12; a trailing ';' ends the loop through npos.
        at = keys.find_first_not_of(';', at);
        if (at == std::string::npos)
            break;
        size_t end = keys.find(';', at);
        if (end == std::string::npos)
            end = keys.size();
        const int32_t key = dbup::Decimal(std::string_view(keys).substr(at, end - at));
        // Moved on before the row is looked up, because the continue for a missing row would
        // otherwise read the same piece for ever.
        at = end;
        const Key k(key);
        row.Open(dbName.c_str(), tbName.c_str(), index, k.ptr(), 0);
        if (!row.IsValid())
        {
            printText("ExpDbUpInfo::AddUpRecord出错,dbname:%s tbname:%s index:%i\n", dbName.c_str(), tbName.c_str(),
                  index);
            // One missing row does not stop the others, and a hash already listed for it stays in
            // the list.
            continue;
        }
        const int32_t code = row.GetHascode();
        // The head is created by the first row found, so a task that finds none adds no empty
        // head. A key already listed gets the new hash.
        state().hasData[head][key] = code;
        ++stored;
        if (tracing(kStep))
            trace(kStep, "ExpDbUpInfo::AddUpRecord head:%s,hascode:%i 数据:%s\n", head.c_str(), code,
                  column3(row).c_str());
    }
    // With nothing recorded the list is unchanged, so the file, its version and the room are left
    // alone and the call counts as a success.
    if (stored == 0)
    {
        trace(kLeave, "没有数据,退出ExpDbUpInfo::AddUpRecord()\n");
        return true;
    }
    trace(kLeave, "退出ExpDbUpInfo::AddUpRecord()\n");
    // Written before the room is told, so after a successful save the script run by StartUpDb
    // already meets the new version. The room is told whatever the save returned; the caller gets
    // that result.
    const bool written = write_to_file();
    if (Window* window = getWindow())
        if (script::VREFT<Item> room = window->find("ROOMGROUP1", 0))
            room->scriptprcallsub("StartUpDb", script::ARGS());
    return written;
}

void ExpDbUpInfo::update()
{
    xprobescope scope(__FILE__, __LINE__, "ExpDbUpInfo::update");
    Item::update();
}

void ExpDbUpInfo::OnCreated()
{
    // The folder has to be set before ReadExpFile, which builds its path from it. A null result
    // keeps the folder as it was.
    if (const char* folder = File::GetLumoDllPath())
        state().runtimeFolder = folder;
    ReadExpFile();
    Item::OnCreated();
}

void ExpDbUpInfo::OnUpdate(unsigned long updateCount)
{
    State& s = state();
    // The front task stays in the list while its download runs, because OnDownload reads it there
    // and then removes it.
    if (!s.busy && !s.tasks.empty())
    {
        // Set before the download starts: were it set afterwards, an answer given inside that call
        // would clear the flag too early and the list would stay busy.
        s.busy = true;
        s.current = s.tasks.front().dbName;
        DownloadCurFile();
    }
    Item::OnUpdate(updateCount);
}

void ExpDbUpInfo::DownloadCurFile()
{
    State& s = state();
    std::string name = s.current;
    // "item.db" is fetched as the download prefix plus "item.pelt"; a name without a '.' is
    // fetched unchanged.
    if (name.find('.') != std::string::npos)
        name = cacheName(name);
    const std::string address = s.downloadUrl + name;
    DownLoad::removefile(address.c_str());
    download(address.c_str(), kUpdateTag, 0, 0, 0);
}

void ExpDbUpInfo::OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                             const char* function)
{
    State& s = state();
    const bool ours = function && std::strcmp(function, kUpdateTag) == 0;
    // A download with another tag, or none, goes to the base class, as does progress on ours
    // (status 0 to 99). What remains is our download finished (100 and up) or failed (below 0).
    if (!ours || (status >= 0 && status < 100))
    {
        Item::OnDownload(webFile, address, file, size, status, function);
        return;
    }
    // Reset may have emptied the list while the download ran; its answer then belongs to no task,
    // and busy is already false.
    if (s.tasks.empty())
        return;
    // A copy, because AddUpRecord runs script and the front of the list need not outlive that.
    const Task task = s.tasks.front();
    if (status >= 100)
    {
        // The file is stored under the cache name, while the traces report the database name as
        // the task gave it.
        const std::string target = s.destPath + cacheName(task.dbName);
        const std::string reported = s.destPath + task.dbName;
        std::string bytes;
        if (file && readFile(file, bytes) && qfx::SaveFileReplacing(target.c_str(), bytes.data(), bytes.size()))
        {
            trace(kStep, "ExpDbUpInfo::OnDownload拷贝文件%s成功\n", reported.c_str());
            // Keeps a reference to this item over AddUpRecord, whose StartUpDb call runs script
            // that could let go of it.
            script::VREFT<ExpDbUpInfo> hold(this);
            AddUpRecord(task.dbName, task.tbName, task.index, task.keys);
        }
        else
        {
            printText("ExpDbUpInfo::OnDownload拷贝文件%s失败\n", reported.c_str());
            trace(kError, "ExpDbUpInfo::OnDownload拷贝文件%s失败\n", reported.c_str());
        }
    }
    // Success and failure both end here, so a failed download is dropped, not tried again, and the
    // next OnUpdate can start the following task.
    s.busy = false;
    // Tested again because script has run since the first test.
    if (!s.tasks.empty())
        s.tasks.pop_front();
}

const script::MemberTable& ExpDbUpInfo::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ExpDbUpInfo, Item>({
        M::method("AddUpRecord",
                  [](ExpDbUpInfo&, MemberArgs& a)
                  {
                      if (a.count() != 4)
                          return Ret::err();
                      // The script name AddUpRecord only queues the task; the C++ method of that
                      // name does the recording later, from OnDownload. A task AddTask refuses is
                      // reported there, and the script still gets ok.
                      AddTask(std::string(a.text(0)), std::string(a.text(1)), static_cast<int32_t>(a.toLong(2)),
                              std::string(a.text(3)));
                      return Ret::ok();
                  })
            .doc("(database, table, key column, keys \"1;2;3\") queues a task: download the database's cache "
                 "file, put it in the destination folder, record the hash codes of the rows"),
        M::method("ReadExpFile",
                  [](ExpDbUpInfo&, MemberArgs&)
                  {
                      ReadExpFile();
                      return Ret::ok();
                  })
            .doc("() reads the update record list from the record file again"),
        M::method("GetFileVec", [](ExpDbUpInfo&, MemberArgs&) { return Ret::integer(GetFileVec()); })
            .doc("() the record file's version, -1 when there is no file"),
        M::method("GetUpRecord",
                  [](ExpDbUpInfo&, MemberArgs&)
                  {
                      const std::string mem = GetUpRecord();
                      return Ret::text(std::string_view(mem.c_str()));
                  })
            .doc("() the list's memory form as a text, which ends at its first zero (the first head)"),
        M::method("ShowAll",
                  [](ExpDbUpInfo&, MemberArgs&)
                  {
                      const dbup::Records& records = HasData();
                      printText("show_all size:%i\n", static_cast<int>(records.size()));
                      for (const auto& [head, keys] : records)
                          printText("show_all:%s %s\n", head.c_str(), dbup::DataText(keys).c_str());
                      return Ret::ok();
                  })
            .doc("() prints every head of the list with its data text"),
        M::method("SetDownLoadURL",
                  [](ExpDbUpInfo&, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      SetDownLoadURL(std::string(a.text(0)));
                      return Ret::ok();
                  })
            .doc("(address) the prefix of the cache files' download addresses"),
        M::method("SetDestPath",
                  [](ExpDbUpInfo&, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      SetDestPath(std::string(a.text(0)));
                      return Ret::ok();
                  })
            .doc("(folder) where downloaded cache files are put (a prefix, ends with a separator)"),
    });
    return t;
}
