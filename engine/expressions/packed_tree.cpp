/*
 * Flattens an expression tree into consecutive byte records and rebuilds it from them.
 * PackExpression lays nodes out in pre-order, gives each its position, stores the children's
 * positions as offsets and has CopyToBuffer write the records. UnpackExpression reads the records
 * in that same order through CopyFromBuffer, using the offsets merely to learn which children
 * exist, and refuses input whose shape does not fit the node kinds. The root sits at position 0,
 * which leaves offset 0 free to mean "no child". Trees for old peers go through a separate
 * renumbering of their kinds.
 */
#include "engine/expressions/packed_tree.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/expressions/expression_tree.h"

namespace engine {

namespace {

// Applied both when writing and when reading, so a name accepted by the packer is not refused by
// the unpacker for its length.
constexpr std::size_t MaxPackedNameLength = 255;

// Kind values of old peers, indexed by the current kind.
constexpr std::uint8_t LegacyKind[ExpTokenTypeCount] = {0, 1, 2, 3, 12, 4, 5, 6, 10};

// The old numbers have gaps, so membership needs a search: 12 is valid although it exceeds the
// table's last index, while 7 is not.
bool IsLegacyKind(std::uint8_t k) {
    for (std::uint8_t v : LegacyKind)
        if (v == k)
            return true;
    return false;
}

// The inverse lookup: 12 becomes 4 and 4 becomes 5. A number absent from the table comes back
// unchanged, so callers that must refuse it ask IsLegacyKind first.
std::uint8_t FromLegacyKind(std::uint8_t k) {
    for (int i = 0; i < ExpTokenTypeCount; ++i)
        if (LegacyKind[i] == k)
            return static_cast<std::uint8_t>(i);
    return k;
}

class RecordWriter {
public:
    RecordWriter(std::vector<std::uint8_t> &buffer, std::size_t pos) : Buffer(buffer), Pos(pos) {}

    // A field is a four-byte length in the machine's byte order followed by its bytes. An empty
    // field is the length alone, and data is then not touched.
    void Field(const void *data, std::size_t size) {
        auto length = static_cast<std::uint32_t>(size);
        Grow(Pos + 4 + size);
        std::memcpy(Buffer.data() + Pos, &length, 4);
        if (size > 0)
            std::memcpy(Buffer.data() + Pos + 4, data, size);
        Pos += 4 + size;
    }
    template <typename T> void Fixed(T value) { Field(&value, sizeof value); }
    std::size_t Position() const { return Pos; }

private:
    // Extends the buffer but never shortens it, so writing at an earlier position overwrites in
    // place.
    void Grow(std::size_t end) {
        if (Buffer.size() < end)
            Buffer.resize(end, 0);
    }
    std::vector<std::uint8_t> &Buffer;
    std::size_t Pos;
};

// Reads fields and refuses anything that does not fit the bytes.
class RecordReader {
public:
    RecordReader(const std::uint8_t *data, std::size_t size, std::size_t pos) : Data(data), Size(size), Pos(pos) {}

    // The length of the next field and a view of its bytes, or false.
    bool Field(const std::uint8_t *&bytes, std::size_t &length) {
        // Testing Pos against Size first keeps the unsigned subtraction from wrapping.
        if (Pos > Size || Size - Pos < 4)
            return false;
        std::uint32_t n;
        std::memcpy(&n, Data + Pos, 4);
        // Compared by subtraction, so a huge n cannot overflow a sum: with 10 bytes left, 4 go to
        // the length and an n of 7 is refused.
        if (n > Size - Pos - 4)
            return false;
        // The view points into the source buffer and is usable only while that buffer lives;
        // CopyFromBuffer copies what it keeps.
        bytes = Data + Pos + 4;
        length = n;
        Pos += 4 + n;
        return true;
    }
    template <typename T> bool Fixed(T &value) {
        const std::uint8_t *bytes;
        std::size_t length;
        // The stored length must equal the type's size exactly. After a mismatch the position has
        // already moved past the field, so the caller has to give up the record.
        if (!Field(bytes, length) || length != sizeof(T))
            return false;
        std::memcpy(&value, bytes, sizeof(T));
        return true;
    }
    std::size_t Position() const { return Pos; }

private:
    const std::uint8_t *Data;
    std::size_t Size;
    std::size_t Pos;
};

} // namespace

// Must equal the number of bytes CopyToBuffer writes, because PackExpression derives positions
// from it. The fixed part there is 19 four-byte lengths plus 35 bytes of values, 111 in all; a
// field added to the record has to be counted in PackedRecordFixedSize too.
std::int32_t TExpToken::GetTotalPackSize() const {
    return static_cast<std::int32_t>(PackedRecordFixedSize + FTokenLiteral.size() + FFieldName.size() +
                                     static_cast<std::size_t>(FDataSize > 0 ? FDataSize : 0));
}

std::size_t TExpToken::CopyToBuffer(std::vector<std::uint8_t> &DestBuffer, std::size_t DestBufferPos) const {
    // Both checks come before the first write, so a refused node leaves DestBuffer as it was.
    if (FFieldName.size() > MaxPackedNameLength)
        throw std::invalid_argument("column name longer than 255 bytes: " + FFieldName.substr(0, 32));
    if (FDataSize < 0 || FDataSize > FValueBufferSize)
        throw std::invalid_argument("node data size outside its value buffer");
    RecordWriter w(DestBuffer, DestBufferPos);
    // The order and widths of these fields are the format; CopyFromBuffer has to read them in the
    // same sequence.
    w.Field(FTokenLiteral.data(), FTokenLiteral.size());
    w.Fixed<std::uint8_t>(FTokenType);
    w.Fixed<std::uint8_t>(FTokenOperator);
    w.Fixed<std::uint8_t>(FOptimizeLevel);
    w.Field(FFieldName.data(), FFieldName.size());
    w.Fixed<std::uint16_t>(FFieldNumber);
    w.Fixed<std::int32_t>(FDataSize);
    w.Field(Value(), static_cast<std::size_t>(FDataSize));
    w.Fixed<std::uint8_t>(FIsNull ? 1 : 0);
    w.Fixed<std::int32_t>(FPartialLength);
    w.Fixed<std::uint8_t>(FCaseInsensitive ? 1 : 0);
    w.Fixed<std::uint8_t>(FDescending ? 1 : 0);
    w.Fixed<std::uint8_t>(FDataType);
    w.Fixed<std::uint8_t>(FSubType);
    w.Fixed<std::uint8_t>(FDataDecimals);
    // The offsets are written as they stand in the node, so they must have been set beforehand, as
    // PackExpression does.
    w.Fixed<std::int32_t>(FLeftPackOffset);
    w.Fixed<std::int32_t>(FRightPackOffset);
    // Arguments are represented by their count and the position of the first; the nodes themselves
    // follow as records of their own.
    w.Fixed<std::int32_t>(static_cast<std::int32_t>(FArgumentExpTokens.size()));
    w.Fixed<std::int32_t>(FArgumentsPackOffset);
    return w.Position();
}

// Returns the position after the record, or 0 when the bytes do not hold a
// well-formed record (no record ends at 0). Kind values are checked by the
// caller, which knows the numbering.
std::size_t TExpToken::CopyFromBuffer(const std::uint8_t *SourceBuffer, std::size_t SourceBufferSize,
                                      std::size_t SourceBufferPos) {
    // Everything is read into locals and checked before a member changes, so a refused record
    // leaves the node untouched.
    RecordReader r(SourceBuffer, SourceBufferSize, SourceBufferPos);
    const std::uint8_t *bytes;
    std::size_t length;
    std::uint8_t kind, op, level, isNull, caseInsensitive, descending, dataType, subType, decimals;
    std::uint16_t fieldNumber;
    std::int32_t dataSize, partialLength, left, right, argCount, argOffset;

    if (!r.Field(bytes, length))
        return 0;
    std::string literal(reinterpret_cast<const char *>(bytes), length);
    if (!r.Fixed(kind) || !r.Fixed(op) || !r.Fixed(level))
        return 0;
    // Range checks come before the casts to the enumerations further down.
    if (op >= ExpOperatorCount || level > olFull)
        return 0;
    if (!r.Field(bytes, length) || length > MaxPackedNameLength)
        return 0;
    std::string fieldName(reinterpret_cast<const char *>(bytes), length);
    if (!r.Fixed(fieldNumber) || !r.Fixed(dataSize) || dataSize < 0)
        return 0;
    const std::uint8_t *value;
    // The data size is stored twice, as a number and as this field's length, and the two must
    // agree.
    if (!r.Field(value, length) || length != static_cast<std::size_t>(dataSize))
        return 0;
    if (!r.Fixed(isNull) || isNull > 1 || !r.Fixed(partialLength) || partialLength < 0)
        return 0;
    if (!r.Fixed(caseInsensitive) || caseInsensitive > 1 || !r.Fixed(descending) || descending > 1)
        return 0;
    if (!r.Fixed(dataType) || !IsValidDataType(dataType) || !r.Fixed(subType) || !IsValidSubType(subType))
        return 0;
    // String values are read up to their zero byte: one must be there.
    if (dataType == dtString && dataSize > 0 && std::memchr(value, 0, static_cast<std::size_t>(dataSize)) == nullptr)
        return 0;
    if (!r.Fixed(decimals) || !r.Fixed(left) || !r.Fixed(right) || !r.Fixed(argCount) || !r.Fixed(argOffset))
        return 0;
    // A count without an offset, or an offset without a count, is contradictory, since no argument
    // can lie at the root's position 0.
    if (argCount < 0 || (argCount > 0) != (argOffset != 0))
        return 0;
    // Each argument is at least one record; a count the bytes cannot hold
    // is refused before anything is allocated for it.
    if (static_cast<std::size_t>(argCount) > (SourceBufferSize - r.Position()) / PackedRecordFixedSize)
        return 0;

    FTokenLiteral = std::move(literal);
    FTokenType = static_cast<TExpTokenType>(kind);
    FTokenOperator = static_cast<TExpOperator>(op);
    FOptimizeLevel = static_cast<TOptimizeLevel>(level);
    FFieldName = std::move(fieldName);
    FFieldNumber = fieldNumber;
    SetDataSize(dataSize);
    // The copy below needs room for dataSize bytes, whatever SetDataSize has done about the
    // buffer.
    if (FValueBufferSize < dataSize)
        AllocateValueBuffer(dataSize);
    if (dataSize > 0)
        std::memcpy(Value(), value, static_cast<std::size_t>(dataSize));
    FIsNull = isNull != 0;
    FPartialLength = partialLength;
    FCaseInsensitive = caseInsensitive != 0;
    FDescending = descending != 0;
    FDataType = dataType;
    FSubType = subType;
    FDataDecimals = decimals;
    FLeftPackOffset = left;
    FRightPackOffset = right;
    FArgumentsPackOffset = argOffset;
    // The slots start empty and are filled by UnpackExpression. The vector gets its final size
    // here, which keeps pointers to its elements valid.
    FArgumentExpTokens.assign(static_cast<std::size_t>(argCount), nullptr);
    // Remembers where this record began, not where it ended.
    FUnpackPos = static_cast<std::int32_t>(SourceBufferPos);
    return r.Position();
}

std::size_t PackExpression(TExpToken *Token, std::vector<std::uint8_t> &Buffer) {
    if (Token == nullptr)
        return 0;
    // Pre-order positions first: a node's offsets point at its children's
    // records, which follow it.
    std::vector<TExpToken *> order;
    std::vector<TExpToken *> stack{Token};
    std::size_t position = 0;
    while (!stack.empty()) {
        TExpToken *node = stack.back();
        stack.pop_back();
        // Refuse before anything is written, so that Buffer never holds half
        // a tree.
        for (TExpToken *a : node->Arguments())
            if (a == nullptr)
                throw std::invalid_argument("expression with an empty argument slot cannot be packed");
        if (node->FFieldName.size() > MaxPackedNameLength)
            throw std::invalid_argument("column name longer than 255 bytes: " + node->FFieldName.substr(0, 32));
        if (node->DataSize() < 0 || node->DataSize() > node->ValueBufferSize())
            throw std::invalid_argument("node data size outside its value buffer");
        // Checked before the cast, because offsets are stored as signed 32-bit numbers.
        if (position > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::invalid_argument("expression too large to pack");
        node->FPackPos = static_cast<std::int32_t>(position);
        position += static_cast<std::size_t>(node->GetTotalPackSize());
        order.push_back(node);
        const auto &args = node->Arguments();
        // The stack hands back the last node pushed, so arguments go on in reverse, then right,
        // then left. Records therefore come out as node, left subtree, right subtree, arguments in
        // order.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            stack.push_back(*it);
        if (node->FRightExpToken != nullptr)
            stack.push_back(node->FRightExpToken);
        if (node->FLeftExpToken != nullptr)
            stack.push_back(node->FLeftExpToken);
    }
    // The loop tests where each node starts; this tests where the last one ends.
    if (position > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("expression too large to pack");
    Buffer.clear();
    Buffer.reserve(position);
    for (TExpToken *node : order) {
        // Needs a second pass, as a child's position is known only after the first. With a root of
        // 120 bytes and a left child of 115, the left offset is 120 and the right one 235.
        node->FLeftPackOffset = node->FLeftExpToken != nullptr ? node->FLeftExpToken->FPackPos : 0;
        node->FRightPackOffset = node->FRightExpToken != nullptr ? node->FRightExpToken->FPackPos : 0;
        node->FArgumentsPackOffset = node->ArgumentCount() > 0 ? node->GetArgument(0)->FPackPos : 0;
        node->CopyToBuffer(Buffer, static_cast<std::size_t>(node->FPackPos));
    }
    return position;
}

// Token is assigned only after the whole tree has been read. Empty input returns 0 and leaves it
// alone.
std::size_t UnpackExpression(const std::uint8_t *Buffer, std::size_t BufferSize, TExpToken *&Token,
                             std::uint16_t ErrorCode, bool LegacyKinds) {
    if (Buffer == nullptr || BufferSize == 0)
        return 0;
    auto reject = [ErrorCode]() { RaiseEngineError(ErrorCode, {}); };

    struct Slot {
        TExpToken **Target;
        int Depth;
    };
    TExpToken *root = nullptr;
    TExpTree owner;
    std::vector<Slot> pending{{&root, 1}};
    std::size_t position = 0;
    while (!pending.empty()) {
        Slot slot = pending.back();
        pending.pop_back();
        if (slot.Depth > MaxPackedTreeDepth)
            reject();
        // Each node is hooked to its parent, or to owner for the root, before its record is read,
        // so an exception does not leave it unattached.
        auto *node = new TExpToken;
        *slot.Target = node;
        if (!owner)
            owner.reset(node);
        // Records are read back to back from where the previous one ended; the stored offsets are
        // never followed.
        position = node->CopyFromBuffer(Buffer, BufferSize, position);
        if (position == 0)
            reject();

        std::uint8_t kind = node->FTokenType;
        if (LegacyKinds ? !IsLegacyKind(kind) : kind >= ExpTokenTypeCount)
            reject();
        // Only the local copy is translated for the checks below. The node keeps the old number
        // until FromLegacyTokenTypes is run on the tree.
        if (LegacyKinds)
            kind = FromLegacyKind(kind);
        bool hasLeft = node->FLeftPackOffset != 0, hasRight = node->FRightPackOffset != 0;
        // Operands where the kind needs them and nowhere else, so that no
        // later walk meets a missing operand.
        switch (kind) {
        case etUNARY:
            if (!hasLeft || hasRight)
                reject();
            break;
        case etBINARY:
        case etCOMPARE:
            if (!hasLeft || !hasRight)
                reject();
            break;
        default:
            if (hasLeft || hasRight)
                reject();
            break;
        }
        // Every record still to come needs its minimum size.
        std::size_t children = node->Arguments().size() + (hasLeft ? 1 : 0) + (hasRight ? 1 : 0);
        // Counts the slots already waiting as well as this node's children, so the list of pending
        // nodes stays bounded by the bytes left.
        if ((pending.size() + children) > (BufferSize - position) / PackedRecordFixedSize)
            reject();

        auto &args = node->Arguments();
        // Pushed in the same order as in PackExpression; a different order here would attach
        // records to the wrong slots.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            pending.push_back({&*it, slot.Depth + 1});
        if (hasRight)
            pending.push_back({&node->FRightExpToken, slot.Depth + 1});
        if (hasLeft)
            pending.push_back({&node->FLeftExpToken, slot.Depth + 1});
    }
    // Ownership passes to the caller. Bytes after the last record are not examined, and the
    // returned position tells where they begin.
    Token = owner.release();
    return position;
}

namespace {

// Maps each node by itself, so the visiting order does not matter. An explicit stack replaces
// recursion, and empty argument slots are skipped.
template <typename Map> void Renumber(TExpToken *Token, Map map) {
    if (Token == nullptr)
        return;
    std::vector<TExpToken *> stack{Token};
    while (!stack.empty()) {
        TExpToken *node = stack.back();
        stack.pop_back();
        node->FTokenType = static_cast<TExpTokenType>(map(node->FTokenType));
        if (node->FLeftExpToken != nullptr)
            stack.push_back(node->FLeftExpToken);
        if (node->FRightExpToken != nullptr)
            stack.push_back(node->FRightExpToken);
        for (TExpToken *a : node->Arguments())
            if (a != nullptr)
                stack.push_back(a);
    }
}

} // namespace

// The bounds test avoids reading past the table and leaves a larger number as it is. Run it once
// per tree: a second pass would turn 5, already changed to 4, into 12.
void ToLegacyTokenTypes(TExpToken *Token) {
    Renumber(Token, [](std::uint8_t k) { return k < ExpTokenTypeCount ? LegacyKind[k] : k; });
}

// Also to be run once only, since the numberings overlap: 12 becomes 4, and a second pass would
// make that 5.
void FromLegacyTokenTypes(TExpToken *Token) {
    Renumber(Token, FromLegacyKind);
}

} // namespace engine
