// The cursor as the expressions see it: the table behind LASTAUTOINC and
// IDENT_CURRENT. Full-text search is not there yet: until it is, a cursor
// answers as a missing one does (no match, no occurrence).
#include "engine/cursors/data_cursor.h"

namespace engine {

bool TDataCursor::TextSearch(std::uint16_t /*FieldNum*/, const std::string & /*FieldName*/,
                             std::int32_t /*FieldLength*/, const char * /*FieldValue*/, std::int32_t /*SearchLength*/,
                             const char * /*SearchWords*/) {
    return false;
}

std::int32_t TDataCursor::TextOccurs(std::uint16_t /*FieldNum*/, const std::string & /*FieldName*/,
                                     std::int32_t /*FieldLength*/, const char * /*FieldValue*/,
                                     std::int32_t /*SearchLength*/, const char * /*SearchWords*/) {
    return 0;
}

std::int32_t TDataCursor::GetLastAutoIncID() {
    return LastAutoIncID();
}

} // namespace engine
