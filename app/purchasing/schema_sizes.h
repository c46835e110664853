// The schema's size table: the size of every text column of both scripts,
// read once from the scripts themselves, so that a size is written in one
// place. Texts written into the database through SQL are cut to it. The
// scripts hold one column per line, which is all this reader relies on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct TextColumnSize {
    std::string Table;
    std::string Column;
    int Size;
};

// Every VARCHAR and CHAR column of the company and local scripts, in script order.
const std::vector<TextColumnSize> &SchemaTextSizes();
// The size of a text column, names compared without regard to case as the
// engine does; raises std::out_of_range for a column that is no text column
// of the schema.
int TextSize(std::string_view Table, std::string_view Column);

// The tables a script creates, in script order (CompanySchemaScript(),
// LocalTablesScript()).
std::vector<std::string> TablesOf(std::string_view Script);

} // namespace app
