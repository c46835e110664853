/*
 * Checks that expression trees survive being packed to bytes and read back, and that bytes which
 * form no proper tree are refused with the error code the caller chose. Two sources of bytes meet
 * here: Pack runs the packer on a parsed or hand-built tree, while Record writes records on its
 * own, so a test can compare the two or spoil one field at a time. Unpack hands back an owned tree
 * to compare; UnpackError boils a read down to its error code and releases whatever came out.
 */
#include "engine/expressions/packed_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/expressions/expression_tree.h"
#include "parse_support.h"

namespace engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ParseText;

// An independent writer of one node record, field by field as the format
// lays it out: each field a 32-bit little-endian length and its bytes.
struct Record {
    // The members stand in the order of the format. Their defaults describe an integer constant 5
    // without its literal, so a test changes just the fields it is about. DataSize and Value
    // belong together: 4 announces the bytes 5, 0, 0, 0, so a record without a value has to change
    // both.
    std::string Literal;
    Bytes Kind{etCONST};
    Bytes Operator{eoNOTDEFINED};
    Bytes Level{olNone};
    std::string Name;
    Bytes FieldNumber{0, 0};
    Bytes DataSize{4, 0, 0, 0};
    Bytes Value{5, 0, 0, 0};
    Bytes IsNull{0};
    Bytes Partial{0, 0, 0, 0};
    Bytes CaseInsensitive{0};
    Bytes Descending{0};
    Bytes DataType{dtInteger};
    Bytes SubType{sdtNone};
    Bytes Decimals{0};
    // Offsets count from the start of the whole buffer. Zero can mean "no sub-tree" because the
    // record at 0 is the root, which is nobody's child.
    Bytes Left{0, 0, 0, 0};
    Bytes Right{0, 0, 0, 0};
    Bytes ArgCount{0, 0, 0, 0};
    Bytes ArgOffset{0, 0, 0, 0};

    // Copies the number as the machine holds it, which is the format's order on a little-endian
    // machine: Int(116) gives 116, 0, 0, 0.
    static Bytes Int(std::int32_t v) {
        Bytes b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    }
    // Adds to the end of out, so consecutive calls lay records one after another. Nothing here
    // works out Left, Right or ArgOffset; the caller sets them to match where the records will
    // land.
    void Append(Bytes &out) const {
        // The length is taken from the bytes held, so a spoiled field is still framed correctly: a
        // Kind of two bytes is written as 2, 0, 0, 0 and then both bytes. An empty field is four
        // zero bytes and nothing more.
        auto field = [&out](const Bytes &b) {
            Bytes len = Int(static_cast<std::int32_t>(b.size()));
            out.insert(out.end(), len.begin(), len.end());
            out.insert(out.end(), b.begin(), b.end());
        };
        field(Bytes(Literal.begin(), Literal.end()));
        for (const Bytes *b : {&Kind, &Operator, &Level})
            field(*b);
        field(Bytes(Name.begin(), Name.end()));
        for (const Bytes *b : {&FieldNumber, &DataSize, &Value, &IsNull, &Partial, &CaseInsensitive, &Descending,
                               &DataType, &SubType, &Decimals, &Left, &Right, &ArgCount, &ArgOffset})
            field(*b);
    }
};

// The record of a constant 5 as the format defines it.
Record Five() {
    Record r;
    r.Literal = "5";
    return r;
}

Bytes Pack(TExpToken *t) {
    Bytes b;
    PackExpression(t, b);
    return b;
}

// The tree passes to the returned TExpTree. The optional read receives the number of bytes
// consumed, which shows whether anything was left over.
TExpTree Unpack(const Bytes &b, std::size_t *read = nullptr) {
    TExpToken *t = nullptr;
    std::size_t n = UnpackExpression(b.data(), b.size(), t);
    if (read)
        *read = n;
    return TExpTree(t);
}

// Unpacks from an exactly sized heap copy, so that a read past the end is
// caught by the address sanitizer; returns the error code or 0.
unsigned UnpackError(const Bytes &b, bool legacy = false) {
    // Empty input still gets a block of one byte, and the memcpy is skipped because data() of an
    // empty vector may be null.
    auto *copy = new std::uint8_t[b.size() ? b.size() : 1];
    if (!b.empty())
        std::memcpy(copy, b.data(), b.size());
    TExpToken *t = nullptr;
    unsigned code = 0;
    // Just the engine's own exception becomes a code. Anything else, such as a failed allocation,
    // leaves the function and fails the test.
    try {
        UnpackExpression(copy, b.size(), t, DUVUZO_REMOTEINVREQUEST, legacy);
    } catch (const EDUVUZOEngineError &e) {
        code = e.ErrorCode();
    }
    delete[] copy;
    FreeExpression(t);
    return code;
}

TEST(PackedTree, ConstantFivePacksTo116Bytes) {
    auto r = ParseText("5");
    Bytes packed = Pack(r.Tree.get());
    // Nineteen fields with a four-byte length each make 76 bytes, and their contents add 40: 16
    // for the two offsets and the argument count and offset, 12 for data size, value and partial
    // length, 2 for the field number and 10 single bytes, the literal "5" among them.
    EXPECT_EQ(packed.size(), 116u);
    EXPECT_EQ(r.Tree->GetTotalPackSize(), 116);
    Bytes expected;
    Five().Append(expected);
    EXPECT_EQ(packed, expected);
}

TEST(PackedTree, RecordsComeInPreOrderWithOffsetsToTheirSubTrees) {
    auto r = ParseText("a = 1");
    Bytes packed = Pack(r.Tree.get());
    const TExpToken *eq = r.Tree.get();
    // GetTotalPackSize covers a node's own record without its sub-trees, which is why three sizes
    // are added up. Here they are 112 for "=", 113 for the column with its one-letter name, and
    // 116 for the constant, 341 in all.
    std::int32_t eqSize = eq->GetTotalPackSize();
    std::int32_t columnSize = eq->FLeftExpToken->GetTotalPackSize();
    EXPECT_EQ(packed.size(), static_cast<std::size_t>(eqSize + columnSize + eq->FRightExpToken->GetTotalPackSize()));

    Record expected;
    expected.Literal = "=";
    expected.Kind = {etBINARY};
    expected.Operator = {eoEQ};
    expected.DataSize = Record::Int(0);
    expected.Value.clear();
    expected.DataType = {dtBoolean};
    // The left sub-tree follows its parent directly, at 112; the right one starts after the whole
    // left sub-tree, at 112 + 113 = 225.
    expected.Left = Record::Int(eqSize);
    expected.Right = Record::Int(eqSize + columnSize);
    Record column;
    column.Literal = "a";
    column.Kind = {etFIELD};
    column.Name = "a";
    // The text is parsed but not verified, so the column has neither a type nor room for a value
    // yet.
    column.DataSize = Record::Int(0);
    column.Value.clear();
    column.DataType = {dtUnknown};
    Record one = Five();
    one.Literal = "1";
    one.Value = {1, 0, 0, 0};
    Bytes all;
    expected.Append(all);
    column.Append(all);
    one.Append(all);
    EXPECT_EQ(packed, all);
}

TEST(PackedTree, NothingInNothingOut) {
    Bytes b{1, 2, 3};
    EXPECT_EQ(PackExpression(nullptr, b), 0u);
    EXPECT_EQ(b, (Bytes{1, 2, 3}));
    // The address of b serves as a non-null marker that is never dereferenced. It shows that null
    // data leaves the caller's pointer alone, even with a stated size of 10.
    TExpToken *t = reinterpret_cast<TExpToken *>(&b);
    EXPECT_EQ(UnpackExpression(nullptr, 10, t), 0u);
    EXPECT_EQ(t, reinterpret_cast<TExpToken *>(&b));
}

// Every node kind and every packed field survives the trip.
TEST(PackedTree, RoundTripsEveryNodeKind) {
    const char *texts[] = {
        "NOT a AND -b > 1.5 OR c IS NULL",
        "a LIKE 'x%' ESCAPE '!' AND b NOT BETWEEN 1 AND 2 AND c IN (1, 'two', 3.0, NULL)",
        "CASE x WHEN 1 THEN UPPER(y) WHEN 2 THEN CAST(z AS VARCHAR(20)) END",
        "COUNT(*) + SUM(a) + TRIM(LEADING ' ' FROM b) || #65",
        "TRUE",
        "''",
        "2147483648",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        auto r = ParseText(text);
        Bytes packed = Pack(r.Tree.get());
        std::size_t read = 0;
        TExpTree back = Unpack(packed, &read);
        EXPECT_EQ(read, packed.size());
        EXPECT_TRUE(ExpressionsEqual(r.Tree.get(), back.get()));
        EXPECT_EQ(ExpressionToText(back.get()), ExpressionToText(r.Tree.get()));
        // Packing the copy again compares the trees byte for byte, so a packed field that the two
        // checks above pass over still has to match.
        EXPECT_EQ(Pack(back.get()), packed);
    }

    // Kinds the parser never builds, and the fields it leaves at zero.
    TExpTree root(new TExpToken);
    root->FTokenType = etCOMPARE;
    root->FTokenOperator = eoGE;
    root->FTokenLiteral = ">=";
    root->FOptimizeLevel = olPartial;
    root->FPartialLength = 3;
    root->FCaseInsensitive = true;
    root->FDescending = true;
    root->FLeftExpToken = new TExpToken;
    root->FLeftExpToken->FTokenType = etFIELD;
    // 255 characters is the longest name that passes; 256 is refused both when packing and when
    // unpacking.
    root->FLeftExpToken->FFieldName = std::string(255, 'f');
    // 513 is 2 * 256 + 1, so its two bytes differ and a lost or swapped byte would show.
    root->FLeftExpToken->FFieldNumber = 513;
    root->FLeftExpToken->FDataType = dtBCD;
    root->FLeftExpToken->FDataDecimals = 2;
    root->FLeftExpToken->SetDataSize(BcdSize);
    root->FLeftExpToken->Value()[0] = 32;
    root->FRightExpToken = new TExpToken;
    root->FRightExpToken->FTokenType = etTUPLE;
    root->FRightExpToken->AddArgument(new TExpToken); // an etNULL node
    TExpToken *big = new TExpToken;
    root->FRightExpToken->AddArgument(big);
    big->FTokenType = etCONST;
    big->FDataType = dtBlob;
    big->FSubType = sdtMemo;
    // The size is set before the value is touched. Marking the last byte, index 4999, proves that
    // the whole value travels and not just its beginning.
    big->SetDataSize(5000);
    big->Value()[4999] = 0xAB;
    Bytes packed = Pack(root.get());
    TExpTree back = Unpack(packed);
    EXPECT_TRUE(ExpressionsEqual(root.get(), back.get()));
    EXPECT_EQ(back->FOptimizeLevel, olPartial);
    EXPECT_EQ(back->FTokenLiteral, ">=");
    EXPECT_EQ(back->FLeftExpToken->FFieldNumber, 513);
    EXPECT_EQ(back->FRightExpToken->GetArgument(0)->FTokenType, etNULL);
    EXPECT_EQ(back->FRightExpToken->GetArgument(1)->Value()[4999], 0xAB);
    EXPECT_EQ(back->FRightExpToken->GetArgument(1)->ValueBufferSize(), 5000);
}

TEST(PackedTree, LegacyKindNumbering) {
    auto r = ParseText("CASE x WHEN 1 THEN y END = 'a' AND b IN (1) AND NOT c");
    // The conversion changes the tree in place, so the copy has to be taken first to have
    // something to compare with.
    TExpTree original(CopyExpression(r.Tree.get()));
    ToLegacyTokenTypes(r.Tree.get());
    EXPECT_EQ(r.Tree->FTokenType, etBINARY);
    // AND groups to the left, so the path runs from the outer AND to the inner AND, then to "=",
    // then to its left side, the CASE.
    const TExpToken *caseNode = r.Tree->FLeftExpToken->FLeftExpToken->FLeftExpToken;
    EXPECT_EQ(caseNode->FTokenType, 10);
    EXPECT_EQ(caseNode->GetArgument(0)->FTokenType, 10);
    EXPECT_EQ(caseNode->GetArgument(0)->GetArgument(0)->FLeftExpToken->FTokenType, 4);  // column
    EXPECT_EQ(caseNode->GetArgument(0)->GetArgument(0)->FRightExpToken->FTokenType, 5); // constant
    EXPECT_EQ(r.Tree->FLeftExpToken->FRightExpToken->FTokenType, 12);                   // IN

    // Old peers' bytes are refused in the current numbering and accepted in
    // the old one.
    Bytes packed = Pack(r.Tree.get());
    EXPECT_EQ(UnpackError(packed), DUVUZO_REMOTEINVREQUEST);
    TExpToken *t = nullptr;
    // The last argument makes the reader accept the old numbers but does not translate them; the
    // tree needs FromLegacyTokenTypes before it equals the original.
    UnpackExpression(packed.data(), packed.size(), t, DUVUZO_REMOTEINVREQUEST, true);
    TExpTree back(t);
    FromLegacyTokenTypes(back.get());
    EXPECT_TRUE(ExpressionsEqual(original.get(), back.get()));

    FromLegacyTokenTypes(r.Tree.get());
    EXPECT_TRUE(ExpressionsEqual(original.get(), r.Tree.get()));
    ToLegacyTokenTypes(nullptr);
    FromLegacyTokenTypes(nullptr);
}

TEST(PackedTree, ErrorCodeIsTheCallers) {
    Bytes b{1, 2};
    TExpToken *t = nullptr;
    try {
        UnpackExpression(b.data(), b.size(), t, DUVUZO_REMOTEUNKNOWN);
        FAIL();
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_REMOTEUNKNOWN);
    }
    // A refused read leaves no partial tree behind in the caller's pointer.
    EXPECT_EQ(t, nullptr);
}

// Bytes from the network are checked before they are used.
TEST(PackedTree, MalformedRecordsAreRefused) {
    struct Case {
        const char *What;
        // Each Spoil changes an otherwise acceptable record, so the refusal can be put down to
        // that one change.
        std::function<void(Record &)> Spoil;
    } cases[] = {
        {"kind 9", [](Record &r) { r.Kind = {9}; }},
        {"kind of two bytes",
         [](Record &r) {
             r.Kind = {etCONST, 0};
         }},
        {"no kind byte", [](Record &r) { r.Kind = {}; }},
        {"operator 110", [](Record &r) { r.Operator = {110}; }},
        {"optimise level 3", [](Record &r) { r.Level = {3}; }},
        {"name of 256 bytes", [](Record &r) { r.Name = std::string(256, 'n'); }},
        {"field number of 4 bytes",
         [](Record &r) {
             r.FieldNumber = {0, 0, 0, 0};
         }},
        {"negative data size", [](Record &r) { r.DataSize = Record::Int(-4); }},
        {"value shorter than its size",
         [](Record &r) {
             r.Value = {5, 0};
         }},
        {"value longer than its size",
         [](Record &r) {
             r.Value = {5, 0, 0, 0, 0};
         }},
        {"null flag 2", [](Record &r) { r.IsNull = {2}; }},
        {"negative partial length", [](Record &r) { r.Partial = Record::Int(-1); }},
        {"case flag 7", [](Record &r) { r.CaseInsensitive = {7}; }},
        {"descending flag 255", [](Record &r) { r.Descending = {255}; }},
        {"data type 13", [](Record &r) { r.DataType = {13}; }},
        {"data type 19", [](Record &r) { r.DataType = {19}; }},
        {"sub-type 1", [](Record &r) { r.SubType = {1}; }},
        {"negative argument count", [](Record &r) { r.ArgCount = Record::Int(-1); }},
        {"arguments without an offset", [](Record &r) { r.ArgCount = Record::Int(1); }},
        {"offset without arguments", [](Record &r) { r.ArgOffset = Record::Int(116); }},
        {"a billion arguments",
         [](Record &r) {
             // The count is 1073741824 while no byte follows the record. It has to be refused with
             // the engine's error, since UnpackError catches no failed allocation.
             r.ArgCount = Record::Int(1 << 30);
             r.ArgOffset = Record::Int(116);
         }},
        {"argument that is not there",
         [](Record &r) {
             // A function may have arguments, so what is wrong here is the offset: the record
             // fills bytes 0 to 115, and 116 is already past the end.
             r.Kind = {etFUNC};
             r.ArgCount = Record::Int(1);
             r.ArgOffset = Record::Int(116);
         }},
        {"constant with a left operand", [](Record &r) { r.Left = Record::Int(116); }},
        {"binary without operands", [](Record &r) { r.Kind = {etBINARY}; }},
        {"literal longer than the bytes", [](Record &r) { r.Literal = std::string(5, 'x'); }},
        {"string without its zero byte",
         [](Record &r) {
             // The four letters agree with the data size of 4, which leaves the missing terminator
             // as the only reason to refuse.
             r.DataType = {dtString};
             r.Value = {'a', 'b', 'c', 'd'};
         }},
    };
    for (const auto &c : cases) {
        Record r = Five();
        c.Spoil(r);
        Bytes b;
        r.Append(b);
        // Record writes truthful lengths, so the lie is patched in afterwards. Byte 0 is the low
        // byte of the literal's length: it now claims 200 bytes where the whole record has 120.
        if (std::string(c.What) == "literal longer than the bytes")
            b[0] = 200;
        EXPECT_EQ(UnpackError(b), DUVUZO_REMOTEINVREQUEST) << c.What;
    }
    // The unspoiled record is accepted, and so is a string whose zero byte
    // comes before the end of its value.
    Bytes good;
    Five().Append(good);
    EXPECT_EQ(UnpackError(good), 0u);
    Record text = Five();
    text.DataType = {dtString};
    text.Value = {'a', 0, 'x', 'y'};
    Bytes goodText;
    text.Append(goodText);
    EXPECT_EQ(UnpackError(goodText), 0u);
}

TEST(PackedTree, EveryTruncationIsRefused) {
    auto r = ParseText("CASE WHEN a LIKE 'x' THEN UPPER(b) ELSE 'long enough text' END <> -c");
    Bytes packed = Pack(r.Tree.get());
    // The loop stops one byte short of the full size, as that would be the intact packing.
    for (std::size_t n = 1; n < packed.size(); ++n) {
        Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(UnpackError(cut), DUVUZO_REMOTEINVREQUEST) << n;
    }
    // Any single corrupted byte either still reads as a tree or is refused;
    // it never reads outside the bytes.
    for (std::size_t i = 0; i < packed.size(); ++i) {
        for (std::uint8_t v : {0x00, 0x01, 0x7F, 0xFF}) {
            Bytes bad = packed;
            bad[i] = v;
            unsigned code = UnpackError(bad);
            // Code 0 has to be allowed: v may equal the byte already there, and a changed letter
            // in a literal still gives a proper tree.
            ASSERT_TRUE(code == 0 || code == DUVUZO_REMOTEINVREQUEST);
        }
    }
}

TEST(PackedTree, DepthIsBounded) {
    // Builds depth nested minus signs around a constant 5, so the tree has depth + 1 levels.
    auto chain = [](int depth) {
        Bytes out;
        std::int32_t pos = 0;
        for (int i = 0; i < depth; ++i) {
            Record r;
            r.Literal = "-";
            r.Kind = {etUNARY};
            r.Operator = {eoMINUS};
            r.DataSize = Record::Int(0);
            r.Value.clear();
            r.DataType = {dtUnknown};
            // Each minus record takes 112 bytes, the fixed part plus its one-letter literal. pos
            // therefore names the record that comes next: 112 for the first, 224 for the second,
            // and the constant for the last.
            pos += static_cast<std::int32_t>(PackedRecordFixedSize + 1);
            r.Left = Record::Int(pos);
            r.Append(out);
        }
        Five().Append(out);
        return out;
    };
    Bytes fine = chain(1000);
    std::size_t read = 0;
    TExpTree t = Unpack(fine, &read);
    EXPECT_EQ(read, fine.size());
    // With the constant at the bottom this is one level more than MaxPackedTreeDepth.
    EXPECT_EQ(UnpackError(chain(MaxPackedTreeDepth)), DUVUZO_REMOTEINVREQUEST);
}

TEST(PackedTree, TreesThatCannotBePackedAreRefused) {
    TExpTree t(new TExpToken);
    t->FTokenType = etFUNC;
    // Just argument 1 is given, so there is no node to write for argument 0.
    t->SetArgument(1, new TExpToken);
    Bytes b{7};
    EXPECT_THROW(PackExpression(t.get(), b), std::invalid_argument);
    TExpTree longName(new TExpToken);
    longName->FTokenType = etUNARY;
    // The bad name sits in a child, whose record comes after the root's. The root may thus be
    // dealt with before the error appears, and b must still hold its single 7.
    longName->FLeftExpToken = new TExpToken;
    longName->FLeftExpToken->FFieldName = std::string(256, 'x');
    EXPECT_THROW(PackExpression(longName.get(), b), std::invalid_argument);
    EXPECT_EQ(b, Bytes{7}); // nothing half-written
}

} // namespace
} // namespace engine
