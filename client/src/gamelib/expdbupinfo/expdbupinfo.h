#pragma once
// ExpDbUpInfo ("ExpDbUpInfo"): the list of table rows a server offers for
// row updates, with the hash code of each row (the update record list), kept
// in "ExpDbUp.ini" beside the runtime; the file's content hash is the update
// version. Its tasks download a newer database cache file, put it in place
// and record the hash codes of the rows they name.
//
// The list, the settings and the tasks are class-wide: the client's
// comparison (CompreUpRecord) runs where no ExpDbUpInfo item exists. They
// are the run's: the next run starts without them.
//
// Ours: the version is the engine's name hash of the file's bytes (line
// ends folded to a line feed) without interning the file as a name; a
// failed download of another tag than "updatefile" leaves the update task
// alone; the comparison passes over heads naming a table this client does
// not have (its rows would be refused, and opening one would raise the
// database's box).
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dbupdata.h"
#include "item.h"
#include "scrivomembers.h"

class ExpDbUpInfo : public Item
{
    LUMO_SCRIPT_CLASS(ExpDbUpInfo, "ExpDbUpInfo", Item, Item)
    SCRIVO_MEMBER_TABLE(ExpDbUpInfo, Item)

public:
    struct Task
    {
        std::string dbName;
        std::string tbName;
        int32_t index = 0;
        std::string keys; // decimal numbers separated by ';'
    };

    ExpDbUpInfo() = default;
    ~ExpDbUpInfo() override = default;

    void update() override;
    void OnCreated() override;
    void OnUpdate(unsigned long updateCount) override;
    void OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                    const char* function) override;
    // Starts the download of the current file.
    virtual void DownloadCurFile();

    // Class-wide.
    static ksc::dbup::Records& HasData();
    // The record file read again: HasData cleared and filled from it.
    static void ReadExpFile();
    // The version of the record file as it is now (-1, with a box, when it
    // is missing).
    static int32_t GetFileVec();
    // The version as last computed.
    static int32_t Version();
    // The memory form of HasData.
    static std::string GetUpRecord();
    // Client: HasData replaced by the server's memory form, compared with
    // the local rows; the records of missing rows and of rows whose hash
    // code differs are appended to out.
    static void CompreUpRecord(const char* mem, size_t size, std::vector<DbUpData>& out);
    // Server: the values of a client's record that HasData lists under its
    // head; false when the head is not offered.
    static bool OfferedKeys(const DbUpData& record, std::vector<int32_t>& keys);
    // A task for the task list; false (reported) when a name or the keys
    // are missing.
    static bool AddTask(const std::string& dbName, const std::string& tbName, int32_t index,
                        const std::string& keys);
    static void SetDownLoadURL(const std::string& url);
    static void SetDestPath(const std::string& path);
    // The record file's path: the runtime folder and the file name.
    static std::string RecordFilePath();
    static size_t TaskCount();
    static bool Busy();
    // Back to the state at load: the list, the settings and the tasks (at
    // the run's end, and by tests).
    static void Reset();

    // Records the hash codes of the task's rows and, when any was found,
    // writes the record file and tells the room's children ("StartUpDb").
    // The result of writing the file; true when nothing was recorded.
    bool AddUpRecord(const std::string& dbName, const std::string& tbName, int32_t index,
                     const std::string& keys);

private:
    static bool write_to_file();
    static void read_vec();
};
