#pragma once
// Navigation rules of the screen engine that need no widgets: the command masks,
// the step history and the remembered scroll positions.
#include <QString>
#include <QStringList>

namespace Navigation {

// What the command masks do to the application; the main form implements it over
// the application object, tests record the calls.
class TMaskCommandHost {
public:
    virtual ~TMaskCommandHost() = default;
    virtual int MOrder() const = 0;
    virtual int Employee() const = 0;
    virtual void StartMOrder(int order) = 0;
    virtual bool FinishMOrder(int order, bool completed) = 0; // false: a store failed
    virtual void LeaveOrder() = 0; // MOrder := 0, Application := 0
    virtual bool SetMData(int dType, const QString& value1) = 0; // false: the store failed
    virtual void SetEmployee(int employee) = 0;
    virtual void ChangeDB(int index) = 0;
    virtual void RepairDB() = 0;
    virtual void DataSave() = 0;
    virtual void SetServices() = 0;
    virtual void ShowInfoMsg(const QString& msg) = 0;
    virtual void ExecuteTask(int code, bool rebuildWhenDone) = 0;
    virtual QString GlobalValue(int index) const = 0;
    virtual void SetGlobalValue(int index, const QString& value) = 0;
    virtual QStringList& StepHistory() = 0;
    virtual QString NowText() const = 0; // "dd.mm.yyyy hh:nn"
};

// True for the masks that stand for a command (51..65, 89).
bool IsCommandMask(int mask);

// Performs the command of mask (when it is one); mask and previous are updated as
// the command table says; value is the result of the last executed element. A
// finish (52, 53) whose store fails stops there: the order stays open and mask
// and previous keep their values.
// Returns false when mask is no command mask (nothing changed).
bool ExecMaskCommand(TMaskCommandHost& host, int& mask, int& previous, const QString& value);

// The history after leaving previous: masks of 130 and above are appended; 100
// and 110 restart it as "100"; any other mask empties it.
void UpdateHistory(QStringList& history, int previous);
// The last entry as integer (0 when empty or not numeric), removed from the list.
int PopHistory(QStringList& history);

// ScrollPosList: lines "mask=offset". Remember: an existing line gets the offset; a
// new line is added only for an offset above 0.
void RememberScrollPos(QStringList& list, int mask, int offset);
int RememberedScrollPos(const QStringList& list, int mask);

} // namespace Navigation
