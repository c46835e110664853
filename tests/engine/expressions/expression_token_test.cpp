/*
 * Checks one expression node, TExpToken, in isolation: how its value buffer grows, shrinks and is
 * freed, how its argument slots fill, and which fields Compare, Copy and CopyValue take into
 * account. The nodes are set up by hand and, apart from an unpacked one, live on the stack. Buffer
 * results depend on the calls made before, so the steps inside a case must keep their order. One
 * case sends a node through PackExpression and UnpackExpression, and the last one covers the form
 * in which values are passed as custom arguments.
 */
#include "engine/expressions/expression_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/expressions/packed_tree.h"

namespace engine {
namespace {

constexpr std::uint8_t ZeroBytes[8] = {};

// The room in the buffer and the recorded data size are separate numbers: a new node reports 1024
// bytes of room but a data size of 0.
TEST(ExpToken, FreshNodeIsEmptyWithA1024ByteBuffer) {
    TExpToken n;
    EXPECT_EQ(n.ValueBufferSize(), 1024);
    EXPECT_EQ(n.FTokenType, etNULL);
    EXPECT_EQ(n.FTokenOperator, eoNOTDEFINED);
    EXPECT_EQ(n.FDataType, dtUnknown);
    EXPECT_EQ(n.DataSize(), 0);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(n.Value()[i], 0);
}

// All steps run on one node, because the result depends on the previous size as well as the
// request. Sizes from 1 to 1024 give 1024 bytes and a larger size grows the buffer to exactly
// that, but 1500 after 2000 keeps the 2000 bytes. Going from 3000 down to 4 returns to 1024, and 0
// leaves no buffer.
TEST(ExpToken, ValueBufferSizing) {
    struct Step {
        int DataSize;
        int BufferSize;
    } steps[] = {{4, 1024}, {1024, 1024}, {2000, 2000}, {1500, 2000}, {3000, 3000}, {4, 1024}, {0, 0}, {1, 1024}};
    TExpToken n;
    for (const auto &s : steps) {
        n.SetDataSize(s.DataSize);
        EXPECT_EQ(n.ValueBufferSize(), s.BufferSize) << s.DataSize;
        EXPECT_EQ(n.DataSize(), s.DataSize);
    }
    // A negative size acts like 0: the buffer goes away and Value() returns null.
    n.AllocateValueBuffer(-5);
    EXPECT_EQ(n.ValueBufferSize(), 0);
    EXPECT_EQ(n.Value(), nullptr);
    // A value stored after the buffer was freed gets a buffer again, even
    // when its size equals the one the node still records.
    n.SetDataSize(4);
    // "abc" with its terminator takes 4 bytes, the size already recorded, so an unchanged size
    // must not be taken as proof that a buffer exists.
    n.AllocateValueBuffer(0);
    n.SetStringValue("abc");
    EXPECT_EQ(n.ValueBufferSize(), 1024);
    EXPECT_STREQ(reinterpret_cast<const char *>(n.Value()), "abc");
}

TEST(ExpToken, GrowingKeepsTheValueAndZeroFillsTheRest) {
    TExpToken n;
    n.SetStringValue("keep");
    n.SetDataSize(5000);
    EXPECT_STREQ(reinterpret_cast<const char *>(n.Value()), "keep");
    // "keep" and its terminator fill bytes 0 to 4, so the zero fill has to start at byte 5.
    for (int i = 5; i < 5000; ++i)
        ASSERT_EQ(n.Value()[i], 0);
    // This swaps the 5000-byte buffer for the 1024-byte one, and the text has to survive that move
    // as well.
    n.SetDataSize(10);
    EXPECT_STREQ(reinterpret_cast<const char *>(n.Value()), "keep");
}

// A small buffer is only allocated when first written; until then every
// read, copy, comparison and packed record must see the zeros a written-out
// buffer would hold.
TEST(ExpToken, AnUnwrittenBufferReadsAsZeros) {
    TExpToken unwritten;
    unwritten.FTokenType = etCONST;
    unwritten.FDataType = dtLargeInt;
    unwritten.SetDataSize(8);
    // The const reference permits only const calls, so these reads go through an access that
    // cannot be used to write the value.
    const TExpToken &reader = unwritten;
    ASSERT_NE(reader.Value(), nullptr);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(reader.Value()[i], 0);

    TExpToken zeros;
    zeros.FTokenType = etCONST;
    zeros.FDataType = dtLargeInt;
    zeros.SetDataSize(8);
    // Writing the zeros out makes this node's bytes real, so Compare meets one written and one
    // unwritten buffer. Byte 7, changed below, is the last one inside the data size of 8.
    std::memset(zeros.Value(), 0, 8);
    EXPECT_TRUE(reader.Compare(zeros));
    zeros.Value()[7] = 1;
    EXPECT_FALSE(reader.Compare(zeros));

    std::vector<std::uint8_t> packed;
    // The packed record must carry eight zero bytes although none were ever stored. The unpacked
    // node belongs to the caller, and a lone constant has no children to free with it.
    PackExpression(&unwritten, packed);
    TExpToken *back = nullptr;
    UnpackExpression(packed.data(), packed.size(), back);
    std::unique_ptr<TExpToken> owned(back);
    ASSERT_EQ(back->DataSize(), 8);
    EXPECT_EQ(std::memcmp(back->Value(), ZeroBytes, 8), 0);

    // Writing a copy leaves the original's zeros alone.
    TExpToken copy;
    copy.CopyValue(unwritten);
    copy.Value()[0] = 5;
    EXPECT_EQ(reader.Value()[0], 0);
    EXPECT_EQ(copy.ValueBufferSize(), 1024);
}

TEST(ExpToken, ArgumentSlots) {
    TExpToken n, a;
    EXPECT_EQ(n.GetArgument(0), nullptr);
    // Setting slot 5 of an empty list grows it to six slots and leaves 0 to 4 null. Reading
    // outside the list gives null too, and filling slot 2 later does not change the count.
    n.SetArgument(5, &a);
    EXPECT_EQ(n.ArgumentCount(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(n.GetArgument(i), nullptr);
    EXPECT_EQ(n.GetArgument(5), &a);
    EXPECT_EQ(n.GetArgument(6), nullptr);
    EXPECT_EQ(n.GetArgument(-1), nullptr);
    n.SetArgument(2, &a);
    EXPECT_EQ(n.ArgumentCount(), 6);
}

// Gives two nodes the same starting state, so that a difference found later comes from the one
// thing a test changed.
void MakeNullConst(TExpToken &n) {
    n.FTokenType = etCONST;
    n.FIsNull = true;
    n.FDataType = dtInteger;
    n.SetDataSize(4);
}

TEST(ExpToken, CompareLooksAtTypeFieldsAndConstantValues) {
    TExpToken a, b;
    MakeNullConst(a);
    MakeNullConst(b);
    EXPECT_TRUE(a.Compare(b));
    b.Value()[0] = 7; // NULL constants with different bytes still differ
    EXPECT_FALSE(a.Compare(b));
    a.Value()[0] = 7;
    a.Value()[10] = 1; // beyond the data size: not compared
    EXPECT_TRUE(a.Compare(b));
    a.FTokenLiteral = "other"; // literals and positions are not compared
    a.FLine = 9;
    EXPECT_TRUE(a.Compare(b));

    struct Change {
        const char *What;
        void (*Apply)(TExpToken &);
    } changes[] = {
        {"kind", [](TExpToken &n) { n.FTokenType = etFIELD; }},
        {"operator", [](TExpToken &n) { n.FTokenOperator = eoEQ; }},
        {"field", [](TExpToken &n) { n.FFieldName = "x"; }},
        {"alias", [](TExpToken &n) { n.FSourceAlias = "t"; }},
        {"partial", [](TExpToken &n) { n.FPartialLength = 3; }},
        {"case", [](TExpToken &n) { n.FCaseInsensitive = true; }},
        {"descending", [](TExpToken &n) { n.FDescending = true; }},
        {"type", [](TExpToken &n) { n.FDataType = dtSmallInt; }},
        {"subtype", [](TExpToken &n) { n.FSubType = sdtAutoInc; }},
        {"size", [](TExpToken &n) { n.SetDataSize(8); }},
        {"decimals", [](TExpToken &n) { n.FDataDecimals = 2; }},
        {"null", [](TExpToken &n) { n.FIsNull = false; }},
    };
    // Fresh nodes for each entry keep the changes from adding up, so every listed field has to
    // break equality by itself.
    for (const auto &c : changes) {
        TExpToken x, y;
        MakeNullConst(x);
        MakeNullConst(y);
        c.Apply(y);
        EXPECT_FALSE(x.Compare(y)) << c.What;
    }
}

TEST(ExpToken, NamesCompareWithoutCaseIncludingAccentedLetters) {
    TExpToken a, b;
    a.FTokenType = b.FTokenType = etFIELD;
    a.FFieldName = "pre\xC7o"; // preÇo
    b.FFieldName = "PRE\xE7O"; // PREço
    a.FSourceAlias = "Itens";
    b.FSourceAlias = "ITENS";
    EXPECT_TRUE(a.Compare(b));
    // Folding case does not strip accents: \xC7 and \xE7 are the two cases of one letter, while a
    // plain C is a different letter.
    b.FFieldName = "PRECO";
    EXPECT_FALSE(a.Compare(b));
}

TEST(ExpToken, CopyIsShallowAndKeepsThePosition) {
    TExpToken src, left, arg;
    src.FTokenLiteral = "=";
    src.FTokenType = etBINARY;
    src.FTokenOperator = eoEQ;
    src.FOptimizeCost = 77;
    src.FLine = 3;
    src.FColumn = 4;
    src.FLeftExpToken = &left;
    src.AddArgument(&arg);
    src.SetDataSize(3000);
    src.Value()[2999] = 9;
    // The drop from 3000 to 2 already brings the source back to 1024 bytes, which is the size the
    // copy reports below.
    src.SetDataSize(2);
    TExpToken copy;
    copy.FLine = 10;
    copy.FColumn = 11;
    copy.Copy(src);
    EXPECT_EQ(copy.FTokenLiteral, "=");
    EXPECT_EQ(copy.FOptimizeCost, 77);
    EXPECT_EQ(copy.FLeftExpToken, &left);
    EXPECT_EQ(copy.GetArgument(0), &arg);
    EXPECT_EQ(copy.ValueBufferSize(), 1024);
    EXPECT_EQ(copy.FLine, 10);
    EXPECT_EQ(copy.FColumn, 11);

    TExpToken value;
    // CopyValue takes the data size and the bytes but leaves kind and links alone, so this node
    // stays etNULL with no left operand.
    value.CopyValue(src);
    EXPECT_EQ(value.DataSize(), 2);
    EXPECT_EQ(value.FTokenType, etNULL);
    EXPECT_EQ(value.FLeftExpToken, nullptr);
}

TEST(ExpToken, CustomArgumentForms) {
    TExpToken shortText, longText, blob, number;
    shortText.FDataType = dtString;
    // The limit counts characters without the terminator: 512 is still short and has a data size
    // of 513, while 513 characters are long and are presented as a memo blob.
    shortText.SetStringValue(std::string(512, 's'));
    longText.FDataType = dtString;
    longText.SetStringValue(std::string(513, 'l'));
    blob.FDataType = dtBlob;
    blob.FSubType = sdtGraphic;
    blob.SetDataSize(3);
    number.FDataType = dtInteger;
    number.SetDataSize(4);
    std::int32_t v = 42;
    std::memcpy(number.Value(), &v, 4);

    EXPECT_FALSE(IsLongCustomArg(shortText));
    EXPECT_EQ(CustomArgDataSize(shortText), 513);
    EXPECT_EQ(CustomArgDataType(longText), dtBlob);
    EXPECT_EQ(CustomArgSubType(longText), sdtMemo);
    EXPECT_EQ(CustomArgSubType(blob), sdtMemo);
    EXPECT_EQ(CustomArgDataType(number), dtInteger);
    EXPECT_EQ(CustomArgDataSize(longText), 4 + static_cast<int>(sizeof(void *)));

    std::uint8_t slot[16] = {};
    CopyCustomArgValue(longText, slot);
    std::int32_t length;
    const std::uint8_t *address;
    // A long value's slot holds a 4-byte length followed by a pointer. The pointer starts at
    // offset 4, which may not be aligned for it, hence memcpy. The length leaves out the
    // terminator, and the address is the node's own buffer, so the slot is usable only while that
    // buffer exists.
    std::memcpy(&length, slot, 4);
    std::memcpy(&address, slot + 4, sizeof address);
    EXPECT_EQ(length, 513);
    EXPECT_EQ(address, longText.Value());

    std::uint8_t plain[4] = {};
    CopyCustomArgValue(number, plain);
    EXPECT_EQ(std::memcmp(plain, &v, 4), 0);
}

} // namespace
} // namespace engine
