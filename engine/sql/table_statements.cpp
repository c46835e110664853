// The thirteen table statements: each sets the target cursor's open mode,
// honours IF [NOT] EXISTS, hands the statement's callbacks to the cursor and
// runs one table operation of the cursor layer. Every cursor opened here is
// closed however the statement ends.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// The target as every table operation wants it: neither a system, a
// temporary nor a result-set cursor.
TDataCursor &Target(TDataCursor &Table, bool Exclusive) {
    Table.SetSystemOpen(false);
    Table.SetExclusive(Exclusive);
    Table.SetTemporary(false);
    Table.SetResultSet(false);
    return Table;
}

// Closes the cursor when the statement's work ends, by return or by error.
auto Closing(TDataCursor &Table) {
    return rtl::TAtExit([&Table] { Table.CloseCursor(false); });
}

// The prepared definitions as the cursor takes them.
struct TDefinitionCopy {
    std::vector<TFieldDefinition> Fields;
    TIndexDefinitions Indexes{};
};

TDefinitionCopy CopyDefinitions(const TDataQuery &Query) {
    TDefinitionCopy copy;
    for (const auto &field : Query.FFieldDefinitions)
        copy.Fields.push_back(*field);
    for (std::size_t pos = 0; pos < IndexPositions; ++pos)
        if (const TIndexDefinition *index = Query.IndexDefinition(static_cast<std::uint8_t>(pos)))
            copy.Indexes[pos] = *index;
    return copy;
}

} // namespace

bool TDataQuery::IsTableStatement(std::uint8_t QueryType) {
    return QueryType >= qkCreateTable && QueryType <= qkDropIndex;
}

void TDataQuery::PrepareTableStatement() {
    switch (FQueryType) {
    case qkCreateTable:
        PrepareCreateTable();
        break;
    case qkCreateIndex:
        PrepareCreateIndex();
        break;
    case qkAlterTable:
        PrepareAlterTable();
        break;
    default:
        // The table need not exist yet: IF EXISTS is decided at execution.
        OpenResultTable();
    }
}

void TDataQuery::ExecuteTableStatement() {
    switch (FQueryType) {
    case qkCreateTable:
        return ExecuteCreateTable();
    case qkAlterTable:
        return ExecuteAlterTable();
    case qkEmptyTable:
        return ExecuteEmptyTable();
    case qkOptimizeTable:
        return ExecuteOptimizeTable();
    case qkExportTable:
        return ExecuteExportTable();
    case qkImportTable:
        return ExecuteImportTable();
    case qkVerifyTable:
        return ExecuteVerifyTable();
    case qkRepairTable:
        return ExecuteRepairTable();
    case qkUpgradeTable:
        return ExecuteUpgradeTable();
    case qkDropTable:
        return ExecuteDropTable();
    case qkRenameTable:
        return ExecuteRenameTable();
    case qkCreateIndex:
        return ExecuteCreateIndex();
    case qkDropIndex:
        return ExecuteDropIndex();
    default:
        break;
    }
}

bool TDataQuery::SkipMissingTable() {
    return FOnlyIfExists && !FResultDataDirectory->DataTableExists(FResultTable->TableName(), false, false);
}

void TDataQuery::InstallCallbacks() {
    TQueryStatement &statement = FQueryStatement;
    TDataCursor &table = *FResultTable;
    table.SetProgressCallback(0, [&statement](TCallbackClientData, std::uint16_t Percent) {
        const auto &callback = statement.FProgressCallback;
        if (callback)
            callback.Function(callback.ClientData, Percent);
    });
    table.SetSteppedProgressCallback(0, [&statement](TCallbackClientData, std::string &Step, std::uint16_t Percent) {
        const auto &callback = statement.FSteppedProgressCallback;
        if (callback)
            callback.Function(callback.ClientData, Step, Percent);
    });
    table.SetDataLostCallback(0, [&statement](TCallbackClientData, std::uint8_t Cause, std::string &Context,
                                              bool &Continue, bool &StopAsking) {
        const auto &callback = statement.FDataLostCallback;
        if (callback)
            callback.Function(callback.ClientData, Cause, Context, Continue, StopAsking);
    });
    table.SetLogCallback(0, [&statement](TCallbackClientData, std::string &Message) {
        const auto &callback = statement.FLogCallback;
        if (callback)
            callback.Function(callback.ClientData, Message);
    });
}

// Definitions -----------------------------------------------------------------------------

void TDataQuery::ExecuteCreateTable() {
    TDataCursor &table = Target(*FResultTable, true);
    if (FOnlyIfNotExists && FResultDataDirectory->DataTableExists(table.TableName(), false, false))
        return;
    TDefinitionCopy copy = CopyDefinitions(*this);
    const bool textParams = FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet;
    table.CreateTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted, FEncryptionPassword, FDescription,
                      FIndexPageSize, FBlobBlockSize, FLastAutoInc < 0 ? 0 : FLastAutoInc,
                      textParams ? &FStopWords : nullptr, FSpaceChars, FIncludeChars, false, copy.Fields, FIndexCount,
                      copy.Indexes, false);
}

void TDataQuery::ExecuteCreateIndex() {
    TDataCursor &table = Target(*FResultTable, false);
    auto close = Closing(table);
    const TIndexDefinition &definition = *FIndexDefinitions[FIndexCount];
    // Only a new index needs the table to itself.
    if (FOnlyIfNotExists) {
        table.OpenCursor();
        if (table.IndexExists(definition.IndexName))
            return;
        table.CloseCursor(false);
    }
    table.SetExclusive(true);
    table.OpenCursor();
    InstallCallbacks();
    table.AddSecondaryIndex(definition, false, static_cast<bool>(FQueryStatement.FProgressCallback),
                            static_cast<bool>(FQueryStatement.FDataLostCallback));
}

// Maintenance -----------------------------------------------------------------------------

namespace {

// The work of a statement on an existing table: nothing when IF EXISTS holds,
// else Work on the target in its mode with the caller's callbacks, the target
// closed afterwards however the work ends.
template <typename Work> void OnTarget(TDataQuery &Query, bool Exclusive, Work &&Run) {
    TDataCursor &table = Target(*Query.FResultTable, Exclusive);
    if (Query.SkipMissingTable())
        return;
    auto close = Closing(table);
    Query.InstallCallbacks();
    Run(table);
}

// The fields a transfer names, in order, or every field of the table.
std::vector<const TFieldDefinition *> TransferFields(TDataCursor &Table, const std::vector<std::string> *Names) {
    std::vector<const TFieldDefinition *> fields;
    if (Names != nullptr) {
        for (const std::string &name : *Names)
            fields.push_back(Table.GetFieldDefinitionByName(name));
        return fields;
    }
    for (std::uint16_t pos = 1; pos <= Table.FieldCount(); ++pos)
        fields.push_back(Table.GetFieldDefinitionByPos(pos));
    return fields;
}

// What a change would lose that nobody was asked about: the first record or
// value that stopped it, with the error that refused the record.
struct TRefusedLoss {
    bool Stopped = false;
    std::string Context;
    std::exception_ptr Error;
};

// Without a caller's data-lost callback, the change stops at the first record
// the new table refuses or value that does not convert, so that the table
// stays as it was; the values of the columns the statement drops go as asked.
// The cursor keeps the callback, so the callback shares the answer.
std::shared_ptr<TRefusedLoss> StopAtFirstLoss(TDataCursor &Table) {
    auto loss = std::make_shared<TRefusedLoss>();
    Table.SetDataLostCallback(
        0, [loss](TCallbackClientData, std::uint8_t Cause, std::string &Context, bool &Continue, bool &) {
            if (Cause == dlFieldDeletion)
                return;
            // A refused record is reported while its error is being handled.
            *loss = {true, Context, std::current_exception()};
            Continue = false;
        });
    return loss;
}

// The loss as the statement's error: the error that refused the record, or
// for a value that does not convert (reported outside any error) 11950.
[[noreturn]] void RaiseRefusedLoss(const TDataQuery &Query, const TRefusedLoss &Loss) {
    if (Loss.Error)
        std::rethrow_exception(Loss.Error);
    Query.ExecuteError(std::string(sqltext::ValueNotConvertedStart) + Loss.Context +
                       std::string(sqltext::ValueNotConvertedEnd));
}

} // namespace

void TDataQuery::ExecuteAlterTable() {
    // A table missing at preparation left no definitions to apply.
    if (!FStructureAltered || FFieldDefinitions.empty())
        return;
    OnTarget(*this, true, [this](TDataCursor &Table) {
        std::shared_ptr<TRefusedLoss> loss;
        if (!FQueryStatement.FDataLostCallback)
            loss = StopAtFirstLoss(Table);
        TDefinitionCopy copy = CopyDefinitions(*this);
        const bool textParams = FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet;
        Table.AlterTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted, FEncryptionPassword, FDescription,
                         FIndexPageSize, FBlobBlockSize, FLastAutoInc, textParams ? &FStopWords : nullptr,
                         textParams ? FSpaceChars : TCharSet{}, textParams ? FIncludeChars : TCharSet{}, FNoBackups,
                         static_cast<bool>(FQueryStatement.FProgressCallback),
                         static_cast<bool>(FQueryStatement.FDataLostCallback), copy.Fields, FIndexCount, copy.Indexes);
        if (loss && loss->Stopped)
            RaiseRefusedLoss(*this, *loss);
    });
}

void TDataQuery::ExecuteEmptyTable() {
    OnTarget(*this, true, [this](TDataCursor &Table) {
        Table.OpenCursor();
        FRowsAffected = Table.GetRecordCount();
        Table.EmptyTable();
    });
}

void TDataQuery::ExecuteOptimizeTable() {
    OnTarget(*this, true, [this](TDataCursor &Table) {
        std::string indexName = FResultIndexName;
        FRowsAffected =
            Table.OptimizeTable(indexName, FNoBackups, static_cast<bool>(FQueryStatement.FProgressCallback));
    });
}

void TDataQuery::ExecuteVerifyTable() {
    OnTarget(*this, true, [](TDataCursor &Table) { Table.RepairTable(true, false, false, false, false, false); });
}

void TDataQuery::ExecuteRepairTable() {
    OnTarget(*this, true,
             [this](TDataCursor &Table) { Table.RepairTable(false, false, false, false, FForceIndexRebuild, false); });
}

void TDataQuery::ExecuteUpgradeTable() {
    OnTarget(*this, true, [](TDataCursor &Table) { Table.UpgradeTable(false, false); });
}

void TDataQuery::ExecuteDropTable() {
    OnTarget(*this, true, [](TDataCursor &Table) { Table.DeleteTable(); });
}

void TDataQuery::ExecuteRenameTable() {
    OnTarget(*this, true, [this](TDataCursor &Table) {
        std::string newName = FNewResultTableName;
        Table.RenameTable(newName);
    });
}

void TDataQuery::ExecuteDropIndex() {
    OnTarget(*this, true, [this](TDataCursor &Table) {
        Table.OpenCursor();
        if (SameDefinitionName(FResultIndexName, "PRIMARY")) {
            // The automatic primary index is no index of the user's.
            if (!FOnlyIfExists || !Table.GetAutoPrimaryIndex())
                Table.DeleteIndex("");
            return;
        }
        if (!FOnlyIfExists || Table.IndexExists(FResultIndexName))
            Table.DeleteIndex(FResultIndexName);
    });
}

// Transfers -------------------------------------------------------------------------------

std::string TDataQuery::TransferFileName() const {
    if (!DataSession().IsServer())
        return FResultFile;
    // A remote user reaches only the files of the database's own folder.
    const std::string &folder = FResultDataDirectory->Directory();
    if (folder.empty() || !IsPlainFileName(FResultFile))
        ExecuteError(std::string(sqltext::FileOutsideDatabaseStart) + FResultFile +
                     std::string(sqltext::FileOutsideDatabaseEnd));
    return folder + FResultFile;
}

namespace {

// EXPORT (Export) or IMPORT: the records the file took or gave.
void Transfer(TDataQuery &Query, bool Export) {
    const std::string fileName = Query.TransferFileName();
    OnTarget(Query, Query.FResultExclusive, [&](TDataCursor &Table) {
        Table.OpenCursor();
        const std::vector<const TFieldDefinition *> fields = TransferFields(Table, Query.FFields.get());
        const auto count = static_cast<std::uint16_t>(fields.size());
        const bool progress = static_cast<bool>(Query.QueryStatement().FProgressCallback);
        Query.FRowsAffected = Export
                                  ? Table.ExportTable(fileName, Query.FDelimiter, count, fields, Query.FDateFormat,
                                                      Query.FTimeFormat, Query.FDecSeparator, Query.FHeaders, progress)
                                  : Table.ImportTable(fileName, Query.FDelimiter, count, fields, Query.FDateFormat,
                                                      Query.FTimeFormat, Query.FDecSeparator, Query.FHeaders, progress);
    });
}

} // namespace

void TDataQuery::ExecuteExportTable() {
    Transfer(*this, true);
}

void TDataQuery::ExecuteImportTable() {
    Transfer(*this, false);
}

} // namespace engine
