// The node of every SQL expression, table filter and server-side filter, and
// the vocabulary around it: node kinds, operators, parser permissions,
// optimisation levels and aggregate kinds. Kinds, operators and the type codes
// of data_types.h travel in packed trees, so every value here is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/function_definition.h"
#include "engine/storage/values/data_types.h"

namespace engine {

enum TExpTokenType : std::uint8_t {
    etNULL = 0,      // fresh node
    etUNARY = 1,     // left operand
    etBINARY = 2,    // left and right operands
    etCOMPARE = 3,   // comparison prepared for index use
    etEXTBINARY = 4, // LIKE, IN, BETWEEN and their negations: argument list
    etFIELD = 5,     // column reference, also the carrier of a sub-select
    etCONST = 6,     // constant or parameter
    etTUPLE = 7,     // reserved, never built
    etFUNC = 8,      // function, aggregate, CAST, EXTRACT, CASE and its parts
};
inline constexpr int ExpTokenTypeCount = 9;

// A set of node kinds; kind n is bit n.
class TExpTokenTypeSet {
public:
    constexpr TExpTokenTypeSet() = default;
    constexpr TExpTokenTypeSet(std::initializer_list<TExpTokenType> kinds) {
        for (auto k : kinds)
            Bits = static_cast<std::uint16_t>(Bits | (1u << k));
    }
    constexpr bool Contains(TExpTokenType kind) const { return kind < 16 && ((Bits >> kind) & 1u); }
    std::uint16_t Bits = 0;
};

// The order is a wire format: never insert, never reorder.
enum TExpOperator : std::uint8_t {
    eoNOTDEFINED,
    eoISBLANK,
    eoNOTBLANK,
    eoEQ,
    eoNE,
    eoGT,
    eoLT,
    eoGE,
    eoLE,
    eoNOT,
    eoAND,
    eoOR,
    eoTUPLE,
    eoFIELD,
    eoCONST,
    eoMINUS,
    eoPLUS,
    eoADD,
    eoSUB,
    eoMUL,
    eoDIV,
    eoSUM,
    eoRUNSUM,
    eoCOUNT,
    eoMIN,
    eoMAX,
    eoAVG,
    eoSTDDEV,
    eoLIKE,
    eoIN,
    eoSUBIN,
    eoUPPER,
    eoLOWER,
    eoBETWEEN,
    eoNOTBETWEEN,
    eoNOTLIKE,
    eoNOTIN,
    eoNOTSUBIN,
    eoSUBSTRING,
    eoREPLACE,
    eoPOS,
    eoOCCURS,
    eoTRIMLEADING,
    eoTRIMTRAILING,
    eoTRIMBOTH,
    eoLENGTH,
    eoLEFT,
    eoRIGHT,
    eoREPEAT,
    eoCONCAT,
    eoCAST,
    eoEXTRACTYEAR,
    eoEXTRACTMONTH,
    eoEXTRACTWEEK,
    eoEXTRACTDAY,
    eoEXTRACTDAYOFWEEK,
    eoEXTRACTDAYOFYEAR,
    eoEXTRACTHOUR,
    eoEXTRACTMINUTE,
    eoEXTRACTSECOND,
    eoEXTRACTMSECOND,
    eoMSECSYEARS,
    eoMSECSDAYS,
    eoMSECSHOURS,
    eoMSECSMINS,
    eoMSECSSECS,
    eoMSECSMSECS,
    eoIF,
    eoCOALESCE,
    eoIFNULL,
    eoABS,
    eoROUND,
    eoMOD,
    eoACOS,
    eoASIN,
    eoATAN,
    eoATAN2,
    eoCEILING,
    eoCOS,
    eoCOT,
    eoDEGREES,
    eoEXP,
    eoFLOOR,
    eoLOG,
    eoLOG10,
    eoPI,
    eoPOWER,
    eoRADIANS,
    eoRAND,
    eoSIGN,
    eoSIN,
    eoSQRT,
    eoTAN,
    eoTRUNCATE,
    eoTEXTSEARCH,
    eoTEXTOCCURS,
    eoLASTAUTOINC,
    eoIDENTCURRENT,
    eoCUSTOMFUNC,
    eoCURDATE,
    eoCURTIME,
    eoCURTIMESTAMP,
    eoCURGUID,
    eoSUBEXISTS,
    eoNOTSUBEXISTS,
    eoNULLIF,
    eoCASE,
    eoCASEOPTION,
    eoCASERESULT,
    eoLIST,
};
inline constexpr int ExpOperatorCount = 110;

static_assert(eoLIST == ExpOperatorCount - 1);
static_assert(eoCAST == 50 && eoIF == 67 && eoABS == 70 && eoCURDATE == 99);

// EXTRACT of one part, YEAR to MSECOND.
constexpr bool IsExtractOperator(TExpOperator Op) {
    return Op >= eoEXTRACTYEAR && Op <= eoEXTRACTMSECOND;
}

// What a caller of the parser permits; a TParseOptions holds bit 1 << value.
enum TParseModifiers : std::uint8_t {
    pmAllowAggregates = 0,
    pmAllowAllFields = 1,
    pmAllowExtPredicates = 2,
    pmAllowParameters = 3,
    pmAllowSubSelects = 4,
    pmAllowTableQualifier = 5,
};

class TParseOptions {
public:
    constexpr TParseOptions() = default;
    constexpr TParseOptions(std::initializer_list<TParseModifiers> mods) {
        for (auto m : mods)
            Bits = static_cast<std::uint8_t>(Bits | (1u << m));
    }
    constexpr bool Contains(TParseModifiers m) const { return (Bits >> m) & 1u; }
    constexpr TParseOptions With(TParseModifiers m) const {
        TParseOptions r = *this;
        r.Bits = static_cast<std::uint8_t>(r.Bits | (1u << m));
        return r;
    }
    constexpr TParseOptions Without(TParseModifiers m) const {
        TParseOptions r = *this;
        r.Bits = static_cast<std::uint8_t>(r.Bits & ~(1u << m));
        return r;
    }
    friend constexpr bool operator==(TParseOptions, TParseOptions) = default;
    std::uint8_t Bits = 0;
};

enum TOptimizeLevel : std::uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

enum TResultCalculation : std::uint8_t {
    rcNone,
    rcSum,
    rcRunSum,
    rcMin,
    rcMax,
    rcAvg,
    rcStdDev,
    rcStdDevSum,
    rcCount,
    rcList,
};

class TExpCursor;

// What a column, TEXTSEARCH or LASTAUTOINC node refers to once resolved: a
// query's table entry or a cursor. The layers above derive from this.
class TExpDataSource {
public:
    virtual ~TExpDataSource() = default;
    // The cursor the source reads: a query table's data cursor, or the
    // cursor itself; nullptr while none is open.
    virtual TExpCursor *DataCursor() { return nullptr; }
    // True for a table entry of a query; LASTAUTOINC asks only those.
    virtual bool IsSourceTable() const { return false; }
    // The name of the source's table.
    virtual std::string TableName() const { return {}; }
};

class TExpQuery;

class TExpToken {
public:
    TExpToken();
    ~TExpToken() = default;
    TExpToken(const TExpToken &) = delete;
    TExpToken &operator=(const TExpToken &) = delete;

    // Values of 1..1024 bytes live in exactly 1024 bytes so that evaluation
    // rewrites them in place; larger buffers grow and never shrink below their
    // largest size above 1024; 0 or less frees the buffer.
    // A small buffer nobody has written yet is all zeros and is only
    // allocated when first written (most nodes of a parsed tree never hold a
    // value); readers see the same zeros either way.
    void AllocateValueBuffer(int Size);
    std::int32_t ValueBufferSize() const { return FValueBufferSize; }
    std::uint8_t *Value() { return FValue.empty() ? MaterialiseValue() : FValue.data(); }
    const std::uint8_t *Value() const {
        if (!FValue.empty())
            return FValue.data();
        return FValueBufferSize > 0 ? UnwrittenValue : nullptr;
    }

    std::int32_t DataSize() const { return FDataSize; }
    void SetDataSize(std::int32_t Value);

    int ArgumentCount() const { return static_cast<int>(FArgumentExpTokens.size()); }
    TExpToken *GetArgument(int Index) const;
    void SetArgument(int Index, TExpToken *Node);
    // Appends at the end of the list (the parser builds lists this way).
    void AddArgument(TExpToken *Node) { FArgumentExpTokens.push_back(Node); }
    std::vector<TExpToken *> &Arguments() { return FArgumentExpTokens; }
    const std::vector<TExpToken *> &Arguments() const { return FArgumentExpTokens; }

    // Shallow copy: the copy links to the same operands and arguments.
    void Copy(const TExpToken &Source);
    void CopyValue(const TExpToken &Source);
    // Node equality without sub-trees; ExpressionsEqual compares whole trees.
    bool Compare(const TExpToken &Other) const;

    // Packed node record (packed_tree.h).
    std::int32_t GetTotalPackSize() const;
    std::size_t CopyToBuffer(std::vector<std::uint8_t> &DestBuffer, std::size_t DestBufferPos) const;
    std::size_t CopyFromBuffer(const std::uint8_t *SourceBuffer, std::size_t SourceBufferSize,
                               std::size_t SourceBufferPos);

    // Stores a zero-terminated string value and its size (terminator included).
    void SetStringValue(std::string_view text);

    std::string FTokenLiteral;
    TExpTokenType FTokenType = etNULL;
    TExpOperator FTokenOperator = eoNOTDEFINED;
    TOptimizeLevel FOptimizeLevel = olNone;
    std::int32_t FOptimizeCount = 0;
    std::int64_t FOptimizeCost = 0;
    std::int32_t FLevel = 0;
    std::string FFieldName; // at most 255 characters
    std::uint16_t FFieldNumber = 0;
    std::string FSourceAlias; // at most 255 characters
    TExpDataSource *FDataSource = nullptr;
    TExpQuery *FSourceObject = nullptr;
    bool FIsNull = false;
    bool FInvalidValue = false;
    std::int32_t FPartialLength = 0;
    bool FCaseInsensitive = false;
    bool FDescending = false;
    std::uint8_t FDataType = dtUnknown;
    std::uint8_t FSubType = sdtNone;
    std::uint8_t FDataDecimals = 0;
    std::int32_t FLine = 0;
    std::int32_t FColumn = 0;
    TExpToken *FUpperExpToken = nullptr;
    TExpToken *FLeftExpToken = nullptr;
    TExpToken *FRightExpToken = nullptr;
    TExpToken *FParamExpToken = nullptr;
    std::int32_t FLeftPackOffset = 0;
    std::int32_t FRightPackOffset = 0;
    std::int32_t FExtraPackOffset = 0;
    std::int32_t FArgumentsPackOffset = 0;
    std::int32_t FPackPos = 0;
    std::int32_t FUnpackPos = 0;
    const TFunctionDefinition *FFunctionDefinition = nullptr;

private:
    static constexpr int SmallValueBufferSize = 1024;
    static const std::uint8_t UnwrittenValue[SmallValueBufferSize];
    std::uint8_t *MaterialiseValue();

    std::int32_t FValueBufferSize = 0;
    // Either FValueBufferSize bytes, or empty while the buffer is unwritten.
    std::vector<std::uint8_t> FValue;
    std::int32_t FDataSize = 0;
    std::vector<TExpToken *> FArgumentExpTokens;
};

// Argument forms of a custom-function call. A long node (a string of more than
// 512 characters, or any BLOB) is handed over by reference: a 4-byte length
// followed by a pointer-sized address of the node's value. That slot lives only
// inside this process and is never a wire or file format.
inline constexpr int CustomArgReferenceSize = 4 + static_cast<int>(sizeof(void *));
bool IsLongCustomArg(const TExpToken &Node);
std::uint8_t CustomArgDataType(const TExpToken &Node);
std::uint8_t CustomArgSubType(const TExpToken &Node);
int CustomArgDataSize(const TExpToken &Node);
// Writes CustomArgDataSize(Node) bytes at Dest.
void CopyCustomArgValue(const TExpToken &Node, std::uint8_t *Dest);

} // namespace engine
