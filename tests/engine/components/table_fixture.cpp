/*
 * Turns a short description of fields and indexes into the definitions a cursor takes, and creates
 * the table from them. Fields are numbered by their place in the list, and key names are then
 * looked up in that list to give the key numbers. The cursor comes last, so a wrong key name
 * raises before the database is touched.
 */
#include "table_fixture.h"

#include <stdexcept>

#include "engine/cursors/data_cursor.h"
#include "engine/storage/tables/index_header.h"

namespace engine::testing {

void CreateTable(TDataDirectory &Database, const std::string &Name, const std::vector<FieldSpec> &Fields,
                 const std::vector<IndexSpec> &Indexes) {
    std::vector<TFieldDefinition> fields;
    for (size_t i = 0; i < Fields.size(); ++i) {
        TFieldDefinition d;
        d.FieldNum = static_cast<uint16_t>(i + 1);
        d.FieldName = Fields[i].Name;
        d.DataType = Fields[i].DataType;
        d.Length = Fields[i].Length;
        fields.push_back(d);
    }
    auto numberOf = [&](const std::string &FieldName) -> uint16_t {
        if (FieldName == "RecordID")
            return RecordIDKeyField;
        for (size_t i = 0; i < Fields.size(); ++i)
            if (Fields[i].Name == FieldName)
                return static_cast<uint16_t>(i + 1);
        throw std::invalid_argument("no field " + FieldName);
    };
    TIndexDefinitions indexes{};
    for (size_t i = 0; i < Indexes.size(); ++i) {
        TIndexDefinition &index = indexes[i];
        if (i > 0)
            index.IndexName = Indexes[i].Name;
        index.KeyCaseInsensitive = Indexes[i].CaseInsensitive;
        index.KeyUnique = Indexes[i].Unique;
        for (size_t k = 0; k < Indexes[i].Fields.size(); ++k) {
            std::string field = Indexes[i].Fields[k];
            // The mark comes off before the lookup: "-Price" sets the descending flag for this key
            // position and is then looked up as "Price".
            if (field[0] == '-') {
                index.KeyDescendingFields[k] = true;
                field.erase(0, 1);
            }
            index.KeyFields[k] = numberOf(field);
        }
    }
    TDataCursor cursor(Database);
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    // The count passed leaves out the primary index at position 0: three descriptions give 2, and
    // one or none gives 0.
    cursor.CreateTable(0, 1, 0, false, "", "", 1024, 64, 0, nullptr, {}, {}, false, fields,
                       static_cast<uint8_t>(Indexes.empty() ? 0 : Indexes.size() - 1), indexes, false);
}

} // namespace engine::testing
