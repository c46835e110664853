// Tables for the components' tests, made and read through a cursor of an
// engine database, and the bytes of a folder's files.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/sessions/data_directory.h"

namespace engine::testing {

// Code (integer, the primary key) and Name (string of 20).
void CreateStockTable(TDataDirectory &Database, const std::string &Name, const std::string &Password = "");
// One record appended through a cursor of its own.
void AppendStock(TDataDirectory &Database, const std::string &Name, int32_t Code, const std::string &Text);
int32_t CountRows(TDataDirectory &Database, const std::string &Name);
// Every file of the folder (not the lock file) and its bytes.
std::map<std::string, std::string> FolderFiles(const std::string &Folder);
// The bytes of the in-memory database's files of a table.
std::map<std::string, std::string> MemoryFiles(TDataEngine &Engine, const std::string &Table);

} // namespace engine::testing
