// TDUVUZODBDataSet: a cursor-backed dataset bound by name to a database
// component of a session. It holds the database component only while it
// needs it: each reason (an open cursor, a prepared statement, a table
// operation, a field or index list, a provider call) is one use flag; the
// first flag set opens the database component, the last one cleared hands
// it back to its session.
#pragma once

#include <bitset>
#include <functional>
#include <string>

#include "engine/components/cursor_dataset.h"

namespace engine {

class TDataDirectory;
class TDUVUZODatabase;
class TDUVUZOSession;

// Why a dataset holds its database component.
enum TDBFlag : int {
    dbfOpened = 0,    // the cursor is open (an open dataset, ExecSQL)
    dbfPrepared = 1,  // a statement is prepared
    dbfTable = 3,     // a table operation or a table property read
    dbfFieldList = 4, // the field list is read
    dbfIndexList = 5, // the index list is read or maintained
    dbfProvider = 6,  // a provider operation
    dbfClosing = 7    // the database component is closing (DatabaseClosing)
};

class TDUVUZODBDataSet : public TDUVUZODataSet {
public:
    // The provider interface over the database component (dataset_provider.cpp).
    // Without OnUpdateRecord's answer, the update object's statement for the
    // kind runs with "OLD_" parameters taking the record's old values and the
    // others its new ones; "Record not found or changed by another user"
    // when it changes no row.
    bool PSUpdateRecord(db::TUpdateKind UpdateKind, db::TUpdateDelta &Delta) override;
    bool PSInTransaction() override;
    void PSStartTransaction() override;
    void PSEndTransaction(bool Commit) override;
    int PSExecuteStatement(const std::string &ASQL, const db::TParams *AParams,
                           std::unique_ptr<db::TDataSet> *ResultSet = nullptr) override;

    explicit TDUVUZODBDataSet(db::TComponent *AOwner = nullptr);
    ~TDUVUZODBDataSet() override;
    std::string ClassName() const override { return "TDUVUZODBDataSet"; }

    // Either delimiter may be written; both become the system's. A changed
    // name needs a closed dataset, and a dataset that still holds its
    // database component for another reason refuses it ("Cannot perform
    // this operation on an open database").
    const std::string &DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string &Value);
    // A changed name needs a closed dataset.
    const std::string &SessionName() const { return FSessionName; }
    void SetSessionName(const std::string &Value);

    // The database component while a use flag is set, else nil.
    TDUVUZODatabase *Database() const { return FDatabase; }
    // The database component's engine database, nil without one.
    TDataDirectory *DBHandle() const;
    // The database component's session, else the session named SessionName,
    // else the default session.
    TDUVUZOSession *DBSession() const;
    bool DBFlag(int Flag) const { return Flag >= 0 && Flag < 16 && FDBFlags.test(static_cast<size_t>(Flag)); }

    // Closes the dataset (a query also lets its statement go).
    virtual void Disconnect() { Close(); }
    // The database component closes or goes away: the dataset closes, lets
    // go of everything made on the component's engine database (a query its
    // prepared statement) and forgets the component, which unregisters it.
    void DatabaseClosing();

protected:
    // Flags 0 to 15; others count as never set.
    void SetDBFlag(int Flag, bool Value);
    // The last flag is about to be cleared, the database component still held.
    virtual void ReleasingDatabase() {}
    // A name the dataset's database or session follows is about to change.
    virtual void NamesChanging() {}
    // Raises the framework's error unless the dataset is closed.
    void CheckInactive() const;
    // Holds Flag for the time of Body (left as it was before afterwards).
    void WithDBFlag(int Flag, const std::function<void()> &Body);

    void InternalOpen() override;
    void InternalClose() override;

private:
    void OpenDatabase();
    void CloseDatabase();

    std::bitset<16> FDBFlags;
    TDUVUZODatabase *FDatabase = nullptr;
    std::string FDatabaseName;
    std::string FSessionName;
};

} // namespace engine
