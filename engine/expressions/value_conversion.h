// The engine's one table of conversions between data types: CAST, the value
// copies of IF, IFNULL, COALESCE and CASE, INSERT and UPDATE values,
// parameters, ALTER TABLE, table streams and delimited text all go through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/format_settings.h"

namespace engine {

// Converts the value held in Buffer in the stored form of FromType (FromSize
// bytes; a text counts its terminator) to the stored form of ToType, in
// place. Text is the locale-independent SQL literal form, except BCD text,
// which is written with Settings' decimal separator (the user's locale) and
// read with it or with ".". Time to timestamp takes today's date from the
// current clock.
//
// On success the first ToSize bytes of Buffer hold the target value; a text
// target gets the whole text and its terminator, which the caller cuts to
// its size. On failure the first ToSize bytes are zero and the result is
// false: conversions never raise (a NULL in expressions, the caller's own
// error elsewhere). FromDecimals is not used.
//
// BufferSize is the capacity of Buffer and must hold FromSize and ToSize
// bytes (std::invalid_argument otherwise); text longer than the buffer is cut.
bool ConvertFieldValue(std::uint8_t FromType, std::int32_t FromSize, std::uint8_t FromDecimals, std::uint8_t *Buffer,
                       std::size_t BufferSize, std::uint8_t ToDecimals, std::int32_t ToSize, std::uint8_t ToType,
                       const rtl::TFormatSettings &Settings);

} // namespace engine
