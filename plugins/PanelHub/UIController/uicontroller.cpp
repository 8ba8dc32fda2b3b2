// UIController: table lookups through one shared row wrapper, and the page,
// dialog and request operations built on them.
#include "uicontroller.h"

#include "ixprobe.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
// Texts of the controller and of its rows live in 260-byte buffers in the
// tables' own tools: longer texts are cut to 259 characters.
constexpr size_t kTextMax = 259;

// Copies the text, with null becoming empty, and keeps at most kTextMax bytes: 300 bytes come back
// as the first 259, while 259 or fewer stay whole.
std::string cut(const char* text)
{
    std::string s = text ? text : "";
    if (s.size() > kTextMax)
        s.resize(kTextMax);
    return s;
}

// Lets a possibly null text be given to the %s of the trace calls, where a null pointer is not
// allowed.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}
} // namespace

UIController::~UIController()
{
    m_row = nullptr;
}

bool UIController::OnDelete()
{
    // Lets go of the row wrapper at deletion instead of waiting for the destructor. openRow copes
    // with the null by creating a new wrapper.
    m_row = nullptr;
    return true;
}

void UIController::SetDbFilename(const char* name)
{
    // Keeps a copy, so the caller's buffer may go away. A null name empties the database name, and
    // CanSwitchForUI and CanPopUpForDlg then refuse every lookup.
    m_dbFile = cut(name);
}

// The first lookup creates the wrapper and later ones point the same object at another row. What
// was read from the previous row must therefore be copied before the next call. The key is an
// untyped pointer that has to fit the key column: the characters for a text column, the address of
// an int32_t for an integer one.
bool UIController::openRow(const char* db, const char* table, int keyColumn, const void* key)
{
    if (!m_row)
        m_row = new TBDATA::CDBRow(db, table, keyColumn, key, 0);
    else
        m_row->Open(db, table, keyColumn, key, 0);
    return m_row->IsValid();
}

// Finds the "UI" row whose column 0 is the name and hands out column 1 as the item and column 2 as
// the page file. On false both outputs are left as they were.
bool UIController::CanSwitchForUI(const char* uiName, std::string& itemName, std::string& pageFile)
{
    if (m_dbFile.empty() || !uiName)
        return false;
    if (!openRow(m_dbFile.c_str(), "UI", 0, uiName))
        return false;
    // Copies are taken because loading the page may lead to another lookup through the shared
    // wrapper.
    itemName = cut(m_row->GetString(1));
    pageFile = cut(m_row->GetString(2));
    return true;
}

bool UIController::CanPopUpForDlg(int32_t dialogId, std::string& container, std::string& dialogClass)
{
    if (m_dbFile.empty())
        return false;
    // The id column is an integer, so the key is the address of the parameter, not a text as in
    // CanSwitchForUI.
    if (!openRow(m_dbFile.c_str(), "DIALOG", 0, &dialogId))
        return false;
    container = cut(m_row->GetString(1));
    dialogClass = cut(m_row->GetString(2));
    return true;
}

// Looks the name up first and touches the window only when a row was found. A missing row, window
// or item ends the call without a change or a message.
void UIController::LoadUI(const char* uiName)
{
    std::string itemName, pageFile;
    if (!CanSwitchForUI(uiName, itemName, pageFile))
        return;
    Window* window = getWindow();
    Item* target = window ? window->find(itemName.c_str(), 1000) : nullptr;
    if (!target)
        return;
    target->load(pageFile.c_str(), 0);
}

// Replaces the content of a container by one new dialog object. With a row of id 7, container
// "dock" and class "PanelHubDlg", the children of dock are deleted, a PanelHubDlg is created in it
// and its procedure PanelHubDlg is called with 7.
void UIController::LoadDLG(int32_t dialogId)
{
    std::string containerName, dialogClass;
    if (!CanPopUpForDlg(dialogId, containerName, dialogClass))
        return;
    Window* window = getWindow();
    Item* container = window ? window->find(containerName.c_str(), 1000) : nullptr;
    if (!container)
        return;
    // Deleting children, creating the object and running its procedure can all run script that
    // drops the container. This reference keeps it until the function returns.
    script::VREFT<Item> hold(container);
    container->delAllChild();
    // The container is the new object's owner: that makes it its child.
    Item* dialog = container->__NEW(__FILE__, __LINE__, dialogClass.c_str(), container, true);
    // The old children are gone by now, so a class that cannot be created leaves the container
    // empty.
    if (!dialog)
        return;
    script::ARGS args;
    args.add(VREF(new script::LongObject(dialogId)));
    dialog->scriptprc(dialogClass.c_str(), args);
}

// Works on the database and table it is given, not on m_dbFile. The row is found by its column 1,
// the function name, and must already exist: an unknown function is traced and no row is added.
void UIController::UserRequest(const char* dbName, const char* tableName, const char* function, const char* params)
{
    ixprobe* probe = ixprobe::getInstance();
    // The null test comes first, so openRow is not called with a null key.
    if (!function || !openRow(dbName, tableName, 1, function))
    {
        probe->traceLevel(230, "UserRequest() 找不到数据 dbname:%s tbname:%s\n", orEmpty(dbName), orEmpty(tableName));
        probe->trace("UserRequest() 找不到数据 dbname:%s tbname:%s\n", orEmpty(dbName), orEmpty(tableName));
        return;
    }
    // Null parameters are written as an empty text, which also clears what an earlier request left
    // in the row.
    m_row->SetString(2, params ? params : "");
    // Read before it is raised, so the traces show the count of earlier requests: the first
    // request on a row with 0 traces 0 and stores 1.
    const int32_t counter = m_row->GetInt(3);
    probe->traceLevel(230, "函数名称(Function):%s , 函数参数(szParams):%s 调用计数(Counter):%d\n",
                      orEmpty(m_row->GetString(1)), orEmpty(m_row->GetString(2)), counter);
    probe->trace("函数名称(Function):%s , 函数参数(szParams):%s 调用计数(Counter):%d\n", orEmpty(m_row->GetString(1)),
                 orEmpty(m_row->GetString(2)), counter);
    // Must come before Update: listeners react to the whole-row announcement and should find the
    // parameters and the new count together.
    m_row->SetInt(3, counter + 1);
    // Keeps the wrapper while listeners run: one may make this controller
    // look another row up.
    xref<TBDATA::CDBRow> row = m_row;
    // Called on the local reference because a listener may also delete this controller, and
    // OnDelete sets m_row to null.
    row->Update();
}

const script::MemberTable& UIController::scriptMemberTable()
{
    using M = script::Members<UIController>;
    // Built once, at the first call, and shared by all controllers afterwards.
    static const script::MemberTable t = script::MemberTable::make<UIController, Item>({
        M::method("LoadUI",
                  [](UIController& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      // The temporary string lives until the end of this statement, so its pointer
                      // stays valid for the whole call, including any script the page load runs.
                      c.LoadUI(std::string(a.text(0)).c_str());
                      return script::Ret::ok();
                  })
            .doc("(name) the item named in the UI table's row of that name loads the row's page"),
        M::method("LoadDLG",
                  [](UIController& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      c.LoadDLG(int32_t(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(id) the container named in the DIALOG table's row of that id is emptied and gets a new "
                 "object of the row's class, which runs its procedure of the class's name with the id"),
        M::method("UserRequest",
                  [](UIController& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 4)
                          return script::Ret::err();
                      const std::string db(a.text(0)), table(a.text(1)), function(a.text(2)), params(a.text(3));
                      c.UserRequest(db.c_str(), table.c_str(), function.c_str(), params.c_str());
                      return script::Ret::ok();
                  })
            .doc("(database, table, function, parameters) writes the parameters into the request row of the "
                 "function, counts it and announces the row (a RequestMonitor then sends it)"),
        M::method("SetRowKey",
                  [](UIController& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 4)
                          return script::Ret::err();
                      const std::string db(a.text(0)), table(a.text(1));
                      // The casts narrow the script's numbers to the widths used here: 16 bits for
                      // the field index and 8 bits for the other value.
                      TBDATA::GetDBSetInterface()->SetRowKey(db.c_str(), table.c_str(), uint16_t(a.toLong(2)),
                                                             uint8_t(a.toLong(3)));
                      // The same call makes this the database of LoadUI and LoadDLG, so no
                      // separate SetDbFilename is needed after it.
                      c.SetDbFilename(db.c_str());
                      return script::Ret::ok();
                  })
            .doc("(database, table, field, whole) keys the table's rows by the field, as DbManage's "
                 "SetRowKey, and makes the database the controller's"),
        M::method("SetAdoDbPath",
                  [](UIController&, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      // The folder goes to the database interface and not into the controller,
                      // which is why the controller parameter has no name.
                      TBDATA::GetDBSetInterface()->SetAdoDbPath(std::string(a.text(0)).c_str());
                      return script::Ret::ok();
                  })
            .doc("(folder) the folder the database files are read from"),
        M::method("SetDbFilename",
                  [](UIController& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      c.SetDbFilename(std::string(a.text(0)).c_str());
                      return script::Ret::ok();
                  })
            .doc("(database) the database whose UI, DIALOG and request tables the controller uses"),
    });
    return t;
}
