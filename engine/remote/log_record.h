// One entry of a database server's log as it travels to an administrator:
// a packed, little-endian record of 416 bytes. The server writes it and the
// remote session reads it with the same codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace engine {

enum TLogCategory : uint8_t { lcInformation = 0, lcWarning = 1, lcError = 2 };

enum TLogEventType : uint8_t {
    leNone = 0,
    leServerStart = 1,
    leServerStop = 2,
    leConnect = 3,
    leReconnect = 4,
    leDisconnect = 5,
    leLogin = 6,
    leLogout = 7,
    leDeadSession = 8,
    leNoSession = 9,
    leAddressBlock = 10,
    leMaxConnect = 11,
    leInvalidLogin = 12,
    leLoginDenied = 13,
    leConfiguration = 14,
    leScheduledEvent = 15,
    leEncryptionMismatch = 16,
    leVersionMismatch = 17
};

inline constexpr size_t LogRecordSize = 416;
// The room of the record's counted texts.
inline constexpr size_t MaxLogTextLength = 255;
inline constexpr size_t MaxLogAddressLength = 60;
inline constexpr size_t MaxLogUserLength = 30;
inline constexpr size_t MaxLogRequestNameLength = 30;

struct TDataLogRecord {
    rtl::TDateTime DateTime = 0;
    // The category and event type as stored: a server may use values this
    // engine does not name.
    uint8_t Category = lcInformation;
    uint8_t EventType = leNone;
    std::string Text{};
    rtl::Currency ServerVersion{};
    rtl::Currency ClientVersion{};
    std::string ClientAddress{};
    bool ClientEncrypted = false;
    std::string ClientUser{};
    uint16_t ClientRequest = 0;
    std::string ClientRequestName{};
    uint32_t ClientThread = 0;
    int32_t ClientSession = 0;
};

// Texts longer than their room are cut; a stored length byte larger than
// its room reads as the room.
void DecodeLogRecord(const uint8_t *Image, TDataLogRecord &Record);
void EncodeLogRecord(const TDataLogRecord &Record, uint8_t *Image);

} // namespace engine
