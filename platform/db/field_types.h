// The dataset framework's field types, in the order ranges over them rely on,
// and the small sets of attributes and options that definitions carry.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace db {

// Values run from 0 without gaps, and FieldTypeName indexes its table by them, so a new type needs
// a name at the same position.
enum TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftWideMemo,
};
// Depends on ftWideMemo staying last; a type added after it must take its place here.
inline constexpr int FieldTypeCount = ftWideMemo + 1;

// A set of up to 32 enumeration values.
template <typename E> class TSmallSet {
public:
    constexpr TSmallSet() = default;
    // Repeated values do no harm, since each one only sets its bit: {faReadonly, faRequired} gives
    // 2 | 4 = 6.
    constexpr TSmallSet(std::initializer_list<E> values) {
        for (E v : values)
            FBits |= Bit(v);
    }
    constexpr bool Contains(E v) const { return (FBits & Bit(v)) != 0; }
    constexpr void Include(E v) { FBits |= Bit(v); }
    // Removing a value that is not in the set changes nothing.
    constexpr void Exclude(E v) { FBits &= ~Bit(v); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint32_t Bits() const { return FBits; }
    friend constexpr bool operator==(TSmallSet, TSmallSet) = default;
    friend constexpr TSmallSet operator+(TSmallSet a, TSmallSet b) { return FromBits(a.FBits | b.FBits); }
    // Difference: the values of a that are not in b. Those found only in b are ignored.
    friend constexpr TSmallSet operator-(TSmallSet a, TSmallSet b) { return FromBits(a.FBits & ~b.FBits); }

private:
    // The value is the shift count and must be below 32, as a larger shift is undefined.
    // ixExpression is 4, so its bit is 16.
    static constexpr std::uint32_t Bit(E v) { return std::uint32_t{1} << static_cast<unsigned>(v); }
    // Takes a ready mask, which the public constructors do not accept.
    static constexpr TSmallSet FromBits(std::uint32_t bits) {
        TSmallSet s;
        s.FBits = bits;
        return s;
    }
    std::uint32_t FBits = 0;
};

// These values are bit positions within TFieldAttributes, not masks to be combined with |.
enum TFieldAttribute : std::uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSmallSet<TFieldAttribute>;

enum TIndexOption : std::uint8_t {
    ixPrimary,
    ixUnique,
    ixDescending,
    ixCaseInsensitive,
    ixExpression,
    ixNonMaintained
};
using TIndexOptions = TSmallSet<TIndexOption>;

// Name of a type for messages ("String", "Integer" ...).
const char *FieldTypeName(TFieldType type);

} // namespace db
