// DbManage's script members: registrations, selects into registered tables
// and the database set-up calls, each handing its converted arguments to one
// operation of the database (or of the SQL back-end).
#include <cstring>
#include <ctime>
#include <string>

#include "dbchangeevent.h"
#include "dbmanage.h"
#include "dbservices.h"
#include "dbworkspace.h"
#include "lmlscript.h"
#include "qfxmodule.h"
#include "sqldbsetinterface.h"
#include "system.h"
#include "winprofile.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// The argument as a string of its own. Callers write text(a, i).c_str() inside a call: the
// temporary lives until that full expression ends, so the pointer is good for the length of the
// call and must not be kept past it.
std::string text(const MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// The argument as an int, cut down from the long that toLong gives. Callers that need 16 or 8 bits
// cut it further themselves.
int integer(const MemberArgs& a, int i)
{
    return int(a.toLong(i));
}

// The argument's underlying object as an item; null when it is none.
Item* itemArg(const MemberArgs& a, int i)
{
    script::ScriptObject* object = a.object(i);
    if (!object)
        return nullptr;
    // When exuviate() gives an inner object, that one is asked for its Item side; otherwise the
    // argument itself is asked.
    VREF inner = object->exuviate();
    script::ScriptObject* base = inner ? inner.get() : object;
    VREF found = base->QueryInterface("Item");
    // The cast turns an empty result into null as well. The pointer returned is a raw one, so
    // callers hand it straight on instead of storing it; DbManage's methods return early on a null
    // item.
    return dynamic_cast<Item*>(found.get());
}

Ret okIf(bool condition)
{
    return condition ? Ret::ok() : Ret::err();
}

// A path is absolute with a drive (a ':') or a leading separator.
bool isAbsolute(const char* path)
{
    // The colon counts wherever it stands: "D:\data" and "\data" are absolute, "data/x" is
    // relative. A path without characters is relative too, so SetAdoDbPath turns it into the
    // program's folder.
    return std::strchr(path, ':') || path[0] == '/' || path[0] == '\\';
}
} // namespace

// Takes either a folder or an INI file that names one. A folder is set directly; an absolute INI
// path is opened for its DbPath entry; a relative INI path stands for the program's folder.
void DbManage::SetAdoDbPath(const char* path)
{
    if (!path)
        return;
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    // Any path containing ".ini" in lower case is taken for an INI file, wherever the letters
    // stand. In the folder branch the joined string is a temporary that lives until SetAdoDbPath
    // has returned.
    if (!std::strstr(path, ".ini"))
    {
        // The program's folder ends in a separator already.
        set->SetAdoDbPath(isAbsolute(path) ? path : (qfxGetProgramFolder() + path).c_str());
        return;
    }
    if (!isAbsolute(path))
    {
        // The INI file is not opened here: its name only selects the program's own folder.
        set->SetAdoDbPath(qfxGetProgramFolder().c_str());
        return;
    }
    // The call below is told the buffer's size, so it cuts a longer value to 259 characters and
    // the terminating zero.
    char folder[260] = {};
    GetPrivateProfileStringA("DAOBase", "DbPath", "", folder, sizeof folder, path);
    // A value of no or one character leaves the folder set earlier in force: "." is ignored,
    // "D:\db" is taken.
    if (std::strlen(folder) > 1)
        set->SetAdoDbPath(folder);
}

// The converters between script arguments and DbManage. All but readDataToMem refuse a wrong
// argument count before converting anything. An ok says that the count was right, not that
// something was registered or selected. Being nested, the struct may use DbManage's private
// members.
struct DbManage::Script
{
    // The property forms: the assigned text parsed by its type letters, the
    // method of the same name run on the list.
    template <Ret (*Method)(DbManage&, MemberArgs&)>
    static bool property(DbManage& self, MemberArgs& a, const char* types)
    {
        // One type letter stands for one value: with "ssii" the text "GameUI.mdb,Items,0,1" gives
        // setRowKey two texts and the integers 0 and 1, as if the method had been called with four
        // arguments.
        script::ARGS* list = LmlScript::GetArgument(types, a.value(0).get());
        {
            // MemberArgs reads the list in place: it must outlive the call.
            const script::Argument values = list ? script::Argument(*list) : script::Argument();
            MemberArgs parsed(values, nullptr);
            Method(self, parsed);
        }
        // The list is freed by hand, and only after the inner braces have ended both values and
        // parsed, which refer to it.
        LmlScript::DelArgs(list);
        // The method's Ret is dropped: an assignment whose list has the wrong length does nothing
        // and still reports true.
        return true;
    }

    static Ret regDbRow(DbManage& s, MemberArgs& a)
    {
        // Five are needed; further arguments are ignored.
        if (a.count() < 5)
            return Ret::err();
        // The key always travels as text. RegDbRow looks up the field's type and turns the key
        // into a number for an integer field, so "12" finds the row holding 12. A null item or a
        // negative field registers nothing, and the script still gets ok.
        s.RegDbRow(itemArg(a, 0), text(a, 1).c_str(), text(a, 2).c_str(), integer(a, 3), text(a, 4).c_str());
        return Ret::ok();
    }
    static Ret regDbTable(DbManage& s, MemberArgs& a)
    {
        const int n = a.count();
        if (n != 3 && n != 4)
            return Ret::err();
        // The name is kept in a local because its pointer is chosen by a condition: a temporary
        // inside that expression would be harder to follow, while the local plainly outlives the
        // call.
        const std::string name = n == 4 ? text(a, 3) : std::string();
        // Null, not an empty text, means that no name was given. The watch is then added unnamed,
        // and GetRegDbTable cannot find it. The item is told RegDbTableOK from inside this call,
        // before the script gets its answer.
        s.RegDbTable(itemArg(a, 0), text(a, 1).c_str(), text(a, 2).c_str(), n == 4 ? name.c_str() : nullptr);
        return Ret::ok();
    }
    static Ret getRegDbTable(DbManage& s, MemberArgs& a)
    {
        if (a.count() < 2)
            return Ret::err();
        // A name nobody registered adds no watch and tells the item nothing, yet the answer is ok.
        // Otherwise the item shares the found table, and this watch does not own the name.
        s.GetRegDbTable(itemArg(a, 0), text(a, 1).c_str());
        return Ret::ok();
    }
    static Ret selectByRegDbTable(DbManage&, MemberArgs& a)
    {
        if (a.count() != 3)
            return Ret::err();
        CDBTableInterface* found = TBDATA::GetDBSetInterface()->GetRegDbTable(text(a, 0).c_str());
        // An unknown name is no error to the script: nothing is selected.
        if (!found)
            return Ret::ok();
        // The items told may end the registration that holds the table.
        DbChangeCallScope scope;
        // Keeps the table alive while it is in use below, even if its last registration ends
        // meanwhile. Declared after scope, it is released before scope closes.
        xref<CDBTableInterface> hold(found);
        found->Select(text(a, 1).c_str(), text(a, 2).c_str(), nullptr, true);
        // Must follow Select, so that it works on the rows just selected.
        found->UpdateTable();
        return Ret::ok();
    }
    static Ret setAdoDbPath(DbManage& s, MemberArgs& a)
    {
        if (a.count() == 0)
            return Ret::err();
        // getFilePath leaves its result in the string it is given, so the argument is copied into
        // a local first. SetAdoDbPath then tests the converted path, not the script's text, for
        // ".ini" and for being absolute.
        qfx_singlebyte::XString path(text(a, 0).c_str());
        System::getFilePath(path, 1);
        s.SetAdoDbPath(static_cast<const char*>(path));
        return Ret::ok();
    }
    static Ret setDBDriver(DbManage&, MemberArgs& a)
    {
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // The count alone picks the form: five, four or two arguments. One or three are refused.
        switch (a.count())
        {
        case 5:
            set->SetDBDriver(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(), text(a, 3).c_str(),
                             text(a, 4).c_str());
            return Ret::ok();
        // Without the leading argument everything moves up one place: argument 0 becomes the
        // second parameter, argument 3 the fifth.
        case 4:
            set->SetDBDriver("", text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(),
                             text(a, 3).c_str());
            return Ret::ok();
        // The short form: ("GameUI.mdb", "Access") fills the second and third parameters, and the
        // converter supplies the other three.
        case 2:
            set->SetDBDriver("", text(a, 0).c_str(), text(a, 1).c_str(), "", "");
            return Ret::ok();
        default:
            return Ret::err();
        }
    }
    static Ret setRowKey(DbManage&, MemberArgs& a)
    {
        if (a.count() != 4)
            return Ret::err();
        // The field is cut to 16 bits and the last argument to 8: field 65536 arrives as 0, the
        // first field, -1 as 65535, and a last argument of 256 as 0.
        TBDATA::GetDBSetInterface()->SetRowKey(text(a, 0).c_str(), text(a, 1).c_str(),
                                               uint16_t(integer(a, 2)), uint8_t(integer(a, 3)));
        return Ret::ok();
    }
    static Ret readDataToMem(DbManage&, MemberArgs& a)
    {
        // Only two arguments with a non-zero second reach the database. Every other call, the
        // property form with its single text included, is accepted without effect.
        if (a.count() == 2 && integer(a, 1) != 0)
            TBDATA::GetDBSetInterface()->ReadDataToMem(text(a, 0).c_str());
        return Ret::ok();
    }
};

// The table behind DbManage's script names. Several names stand in it twice, as method and as
// setter; both lead to the same converter in Script, so a change there alters the call and the
// assignment alike.
const script::MemberTable& DbManage::scriptMemberTable()
{
    using M = script::Members<DbManage>;
    // Built on the first call and shared by all later ones. The lambdas capture nothing: whatever
    // they need comes in through their two parameters.
    static const script::MemberTable t = script::MemberTable::make<DbManage, Item>({
        M::event("ReLoadMdbEnd", "() raised on the window when Ctrl+Q is pressed and SetReLoadMdbName named databases to reload"),
        M::method("RegDbRow", &Script::regDbRow).doc("(item, database, table, field, key) binds an item to the table's row whose field holds the key: the item hears the row's changes"),
        M::method("RegDbTable", &Script::regDbTable).doc("(item, database, table, name) binds an item (a list) to a table under a name: the item hears the table's rows"),
        M::method("GetRegDbTable", &Script::getRegDbTable).doc("(item, name) binds an item to the table registered under the name, as RegDbTable did for another item"),
        M::method("ReMoveRegDbRow",
                  [](DbManage& s, MemberArgs& a)
                  {
                      if (a.count() == 0)
                          return Ret::err();
                      // Ends all row watches of the item, however many it has, and leaves its
                      // table watches alone. An argument that is no item ends none and still gets
                      // ok.
                      s.ReMoveRegDbRow(itemArg(a, 0));
                      return Ret::ok();
                  }).doc("(item) ends the item's row binding"),
        M::method("ReMoveRegDbTable",
                  [](DbManage& s, MemberArgs& a)
                  {
                      if (a.count() == 0)
                          return Ret::err();
                      // Likewise for all the item's table watches; its row watches stay.
                      s.ReMoveRegDbTable(itemArg(a, 0));
                      return Ret::ok();
                  }).doc("(item) ends the item's table binding"),
        M::method("SelectByRegDbTable", &Script::selectByRegDbTable).doc("(name, database, sql) fills the items bound under that name with the rows the SQL selects"),
        M::method("SetAdoDbPath", &Script::setAdoDbPath).doc("(folder) the folder the database files are read from (a relative folder is beside the program)"),
        M::method("SetDBDriver", &Script::setDBDriver).doc("(database, driver) opens a database file of the game (\"GameUI.mdb\", \"Access\")"),
        M::method("SetDBDriverByIni",
                  [](DbManage&, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      TBDATA::GetDBSetInterface()->SetDbDriverIni(text(a, 0).c_str(), text(a, 1).c_str(),
                                                                  text(a, 2).c_str(), text(a, 3).c_str(),
                                                                  text(a, 4).c_str(), text(a, 5).c_str());
                      return Ret::ok();
                  }).doc("(file, section, source, database, user, password) defines a database's SQL source from a section of an INI file, naming its four keys"),
        M::method("SetRowKey", &Script::setRowKey).doc("(database, table, field, whole) keys the table's rows by a field (0: the first); whole=1 holds the table in memory"),
        M::method("SetRelation",
                  [](DbManage&, MemberArgs& a)
                  {
                      CDBSetInterface* set = TBDATA::GetDBSetInterface();
                      // With six arguments the database is used for both sides and the later ones
                      // move down a place: ("r", "Game", "A", 2, "B", 0) defines the same relation
                      // as ("r", "Game", "A", 2, "Game", "B", 0).
                      if (a.count() == 7)
                          set->SetRelation(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(), integer(a, 3),
                                           text(a, 4).c_str(), text(a, 5).c_str(), integer(a, 6), true);
                      else if (a.count() == 6)
                          set->SetRelation(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(), integer(a, 3),
                                           text(a, 1).c_str(), text(a, 4).c_str(), integer(a, 5), true);
                      else
                          return Ret::err();
                      return Ret::ok();
                  }).doc("(name, database, table, column, related database, related table, related column) defines a relation: from a row to the related table's rows whose related column holds the row's column value (six arguments: the related table in the same database)"),
        M::method("SetRelateSum",
                  [](DbManage&, MemberArgs& a)
                  {
                      if (a.count() != 3)
                          return Ret::err();
                      // The list of names is passed on as one text; it is not split here.
                      TBDATA::GetDBSetInterface()->SetRelateSum(text(a, 0).c_str(), text(a, 1).c_str(),
                                                                text(a, 2).c_str());
                      return Ret::ok();
                  }).doc("(name, names, database) defines a relation that gathers the rows of the named relations (names: comma-separated)"),
        M::method("SetRelateLink",
                  [](DbManage&, MemberArgs& a)
                  {
                      if (a.count() != 3)
                          return Ret::err();
                      TBDATA::GetDBSetInterface()->SetRelateLink(text(a, 0).c_str(), text(a, 1).c_str(),
                                                                 text(a, 2).c_str());
                      return Ret::ok();
                  }).doc("(name, names, database) defines a relation that applies the named relations one after another"),
        M::method("ReadDataToMem", &Script::readDataToMem).doc("(text) kept for old scripts: reads nothing"),
        M::method("Mdb2Pelt",
                  [](DbManage&, MemberArgs&)
                  {
                      TBDATA::GetDBSetInterface()->Mdb2Pelt();
                      return Ret::ok();
                  }).doc("() loads every table of the Access databases, bringing their cache files up to date"),
        M::method("GetAllDBHascode",
                  [](DbManage&, MemberArgs&)
                  {
                      TBDATA::GetDBSetInterface()->GetAllDBHascode();
                      return Ret::ok();
                  }).doc("() works out the checksum of every table (the value is not returned)"),
        M::method("Gethascode",
                  [](DbManage&, MemberArgs& a)
                  {
                      if (a.count() == 1)
                          TBDATA::GetDBSetInterface()->GetDBHascode(text(a, 0).c_str());
                      else if (a.count() == 2)
                          TBDATA::GetDBSetInterface()->GetTableHascode(text(a, 0).c_str(), text(a, 1).c_str());
                      else
                          return Ret::err();
                      return Ret::ok();
                  }).doc("(database, table) works out the checksum of a table, or of a whole database without table (the value is not returned)"),
        M::method("ShowTableData",
                  [](DbManage&, MemberArgs& a)
                  {
                      if (a.count() != 2)
                          return Ret::err();
                      CDBDebugInterface::getInstance()->ShowTableData(text(a, 0).c_str(), text(a, 1).c_str());
                      return Ret::ok();
                  }).doc("(database, table) shows the table's rows in the debug window"),
        M::method("ShowTableDataByRegDbTable",
                  [](DbManage&, MemberArgs& a)
                  {
                      // The count is tested first, so the name is read only when there is one. A
                      // missing argument and an unknown name give the same error.
                      return okIf(a.count() > 0 &&
                                  TBDATA::GetDBSetInterface()->GetRegDbTable(text(a, 0).c_str()) != nullptr);
                  }).doc("(name) 1 when a table is registered under the name (nothing is shown)"),
        M::method("_InitTableData",
                  [](DbManage&, MemberArgs& a)
                  {
                      // Too few arguments are passed over silently: the answer is ok either way.
                      if (a.count() >= 2)
                          CDBDebugInterface::getInstance()->_InitTableData(text(a, 0).c_str(), text(a, 1).c_str());
                      return Ret::ok();
                  }).doc("(database, table) reads the values of every row of the table again from its file"),
        M::method("SetMessageType",
                  [](DbManage&, MemberArgs& a)
                  {
                      // Goes to the SQL back-end's own set, not the one the other members use. The
                      // mode is cut to 8 bits, so 256 arrives as 0; without an argument the mode
                      // stays as it was.
                      if (a.count() > 0)
                          Lumo2exSqlDbSet()->SetErrorMode(uint8_t(integer(a, 0)));
                      return Ret::ok();
                  }).doc("(mode) how the SQL database reports its errors"),
        M::method("SetReLoadMdbName",
                  [](DbManage& s, MemberArgs& a)
                  {
                      if (a.count() == 0)
                          return Ret::err();
                      // Appended without a look for duplicates. OnKeyDown tests only whether this
                      // list is empty: the first name added is what makes Ctrl+Q raise
                      // ReLoadMdbEnd on the window.
                      s.m_vReLoadMdbName.push_back(text(a, 0));
                      return Ret::ok();
                  }).doc("(database) adds a database to those read again when the data is reloaded"),
        M::method("SetDBUpdate",
                  [](DbManage& s, MemberArgs&)
                  {
                      // Arguments are ignored, so a script cannot clear the flag this way; the
                      // destructor sets it back to false.
                      s.m_bDBUpdate = true;
                      return Ret::ok();
                  }).doc("() marks the databases as updated"),
        M::method("PrintTime",
                  [](DbManage&, MemberArgs&)
                  {
                      // The local time is worked out into a variable of this call and dropped;
                      // nothing is printed.
                      std::time_t now = std::time(nullptr);
                      std::tm local{};
                      localtime_r(&now, &local);
                      return Ret::ok();
                  }).doc("() does nothing"),
        M::method("SetDBWorkSpaceCount",
                  [](DbManage&, MemberArgs& a)
                  {
                      if (a.count() == 0)
                          return Ret::err();
                      (void)integer(a, 0);
                      return Ret::ok();
                  }).doc("(count) kept for old scripts: does nothing"),
        M::method("SetCurrDBWorkSpace",
                  [](DbManage&, MemberArgs& a)
                  {
                      if (a.count() == 0)
                          return Ret::err();
                      DbSelectWorkSpace(integer(a, 0));
                      return Ret::ok();
                  }).doc("(index) the database workspace later calls use"),
        M::method("SetWorkSpaceMode", [](DbManage&, MemberArgs& a) { return okIf(a.count() == 1); }).doc("(mode) kept for old scripts: does nothing"),
        M::method("SetDbNetConnect", [](DbManage&, MemberArgs& a) { return okIf(a.count() == 2); }).doc("(a, b) kept for old scripts: does nothing"),
        M::method("SetNetDB", [](DbManage&, MemberArgs& a) { return okIf(a.count() == 4); }).doc("(a, b, c, d) kept for old scripts: does nothing"),
        M::method("SetShareTable", [](DbManage&, MemberArgs& a) { return okIf(a.count() == 2); }).doc("(a, b) kept for old scripts: does nothing"),

        M::setter("RegDbRow", [](DbManage& s, MemberArgs& a) { return Script::property<&Script::regDbRow>(s, a, "ssis"); }).doc("\"item,database,table,field,key\" as RegDbRow"),
        M::setter("RegDbTable",
                  [](DbManage& s, MemberArgs& a) { return Script::property<&Script::regDbTable>(s, a, "sss"); }).doc("\"item,database,table\" as RegDbTable"),
        M::setter("GetRegDbTable",
                  [](DbManage& s, MemberArgs& a) { return Script::property<&Script::getRegDbTable>(s, a, "s"); }).doc("\"item,name\" as GetRegDbTable"),
        M::setter("SetRowKey",
                  [](DbManage& s, MemberArgs& a) { return Script::property<&Script::setRowKey>(s, a, "ssii"); }).doc("\"database,table,field,whole\" as SetRowKey"),
        M::setter("SetAdoDbPath",
                  [](DbManage& s, MemberArgs& a) { return Script::property<&Script::setAdoDbPath>(s, a, "s"); }).doc("as SetAdoDbPath(folder)"),
        M::setter("SetDBDriver",
                  [](DbManage& s, MemberArgs& a) { return Script::property<&Script::setDBDriver>(s, a, "ssss"); }).doc("\"database,driver\" as SetDBDriver"),
        M::setter("SelectByRegDbTable",
                  [](DbManage& s, MemberArgs& a)
                  { return Script::property<&Script::selectByRegDbTable>(s, a, "sss"); }).doc("\"name,database,sql\" as SelectByRegDbTable"),
        M::setter("ReadDataToMem",
                  [](DbManage& s, MemberArgs& a) { return Script::property<&Script::readDataToMem>(s, a, "s"); }).doc("as ReadDataToMem(text)"),
    });
    // The table is static, so the reference stays good after the return.
    return t;
}
