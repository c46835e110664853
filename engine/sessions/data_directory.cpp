#include "engine/sessions/data_directory.h"

#include "engine/sessions/data_session.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

TDataDirectory::TDataDirectory(TDataSession &Session, std::string_view Name, std::string_view Directory)
    : FDataSession(Session), FName(Name), FDirectory(Directory),
      FInMemory(Directory.empty() && IsMemoryDirectory(Name)) {
    if (!IsRemote()) {
        FDataDirectoryLocks = std::make_unique<TDataDirectoryLocks>(*this);
        FDataDirectoryLocks->Open();
    }
}

TDataDirectory::~TDataDirectory() = default;

TDataEngine &TDataDirectory::DataEngine() const {
    return FDataSession.DataEngine();
}

bool TDataDirectory::IsRemote() const {
    return FDataSession.IsRemote();
}

void TDataDirectory::ListTableNames(std::vector<std::string> &List) const {
    GetFileNames(DataEngine(), FInMemory, FDirectory + "*" + DataEngine().DataExtension(), false, List);
}

} // namespace engine
