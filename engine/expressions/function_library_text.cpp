// The text functions of the built-in library.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/expressions/function_families.h"
#include "engine/expressions/node_values.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/text_limit.h"
#include "engine/storage/text/locale_text.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/assert.h"

namespace engine {

namespace {

// A node's buffer made ready for a text of Length characters, no longer
// than a text the node's operands already hold.
char *TextResultBuffer(TExpToken &Node, std::int64_t Length) {
    QV_ASSERT(Length < std::numeric_limits<std::int32_t>::max());
    const auto size = static_cast<std::int32_t>(Length + 1);
    // The node is left marked as not NULL and its bytes are not cleared. The caller must write the
    // text with its terminator and then settle the null flag.
    Node.SetDataSize(size);
    return reinterpret_cast<char *>(NodeResultBuffer(Node, size));
}

// The same for a text that may outgrow its operands: one beyond the limit
// raises before anything is allocated.
char *GrownTextBuffer(TExpToken &Node, std::int64_t Length, std::string_view Function) {
    if (Length > MaxTextValueLength)
        RaiseTextTooLong(Node, Function);
    return TextResultBuffer(Node, Length);
}

// The text now in the node's buffer: NULL when it is empty.
void FinishTextResult(TExpToken &Node) {
    // Reads the first byte, so the terminator must have been written even for an empty text.
    Node.FIsNull = Node.Value()[0] == 0;
}

void ChangeCase(TExpToken &Node, std::int32_t LocaleID) {
    const TExpToken &text = FunctionArgument(Node, 0);
    const std::string_view value = NodeText(text);
    // Keeps the operand's declared width when that is more than the text: a size of 11 holding
    // "abc" gives 10 characters of room, the unused ones zero.
    const std::int64_t length = std::max<std::int64_t>(text.DataSize() - 1, static_cast<std::int64_t>(value.size()));
    char *out = TextResultBuffer(Node, length);
    // The zeros also end the text, which the case routines below then change in place.
    std::memset(out, 0, static_cast<std::size_t>(length) + 1);
    if (!value.empty())
        std::memcpy(out, value.data(), value.size());
    if (Node.FTokenOperator == eoUPPER)
        LocaleUpperCase(LocaleID, out);
    else
        LocaleLowerCase(LocaleID, out);
    // The flag follows the operand and not the emptiness of the result, so an empty text that is
    // not NULL stays that way.
    Node.FIsNull = text.FIsNull;
}

void Substring(TExpToken &Node) {
    const std::string_view text = NodeText(FunctionArgument(Node, 0));
    // A start below 1, or a NULL one, counts as the first byte.
    const std::int64_t start = std::max<std::int64_t>(IntegerArgument(FunctionArgument(Node, 1)), 1);
    // What is left from start on: for "abcdef" and start 3 this is 6 - 3 + 1 = 4, "cdef"; a third
    // argument of 2 cuts it to "cd". Start 8 gives -1.
    std::int64_t count = static_cast<std::int64_t>(text.size()) - start + 1;
    if (Node.ArgumentCount() > 2)
        count = std::min<std::int64_t>(count, IntegerArgument(FunctionArgument(Node, 2)));
    // Must come before substr, which throws when the position lies beyond the end of the text.
    if (count <= 0) {
        SetTextResult(Node, {});
        return;
    }
    SetTextResult(Node, text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

// The arguments arrive as search, replacement, subject. The buffer is sized exactly beforehand, so
// StrOccurs has to count the same matches that StrReplace replaces.
void Replace(TExpToken &Node) {
    const char *search = NodeCString(FunctionArgument(Node, 0));
    const char *replacement = NodeCString(FunctionArgument(Node, 1));
    const char *subject = NodeCString(FunctionArgument(Node, 2));
    // Reckoned in 64 bits: many occurrences of a short text replaced by a
    // long one must not wrap into a small buffer.
    std::int64_t length = static_cast<std::int64_t>(std::strlen(subject));
    // For "aXbX" with "X" replaced by "yyy" the length is 4 + 2 * (3 - 1) = 8. An empty search
    // text, or one equal to its replacement, leaves the length as it is.
    if (*search != 0 && std::strcmp(search, replacement) != 0)
        length +=
            static_cast<std::int64_t>(StrOccurs(search, subject)) *
            (static_cast<std::int64_t>(std::strlen(replacement)) - static_cast<std::int64_t>(std::strlen(search)));
    char *out = GrownTextBuffer(Node, length, "REPLACE");
    StrReplace(search, replacement, subject, out);
    FinishTextResult(Node);
}

void Trim(TExpToken &Node) {
    // Only the first byte of the argument is used; an empty or NULL one gives the zero byte.
    const char trimmed = NodeCString(FunctionArgument(Node, 0))[0];
    const std::string_view text = NodeText(FunctionArgument(Node, 1));
    // Trimming can only shorten, so the untrimmed length is room enough. The text is copied first
    // and trimmed in the node's buffer, which leaves the operand as it was.
    char *out = TextResultBuffer(Node, static_cast<std::int64_t>(text.size()));
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    if (Node.FTokenOperator == eoTRIMLEADING)
        StrTrimLeadingChar(out, trimmed);
    else if (Node.FTokenOperator == eoTRIMTRAILING)
        StrTrimTrailingChar(out, trimmed);
    else
        StrTrimChar(out, trimmed);
    FinishTextResult(Node);
}

// LEFT and RIGHT take at most the whole text, however large the count.
void LeftOrRight(TExpToken &Node) {
    const char *text = NodeCString(FunctionArgument(Node, 0));
    // A negative or NULL count becomes 0, and the result is then NULL through FinishTextResult.
    const std::int64_t count = std::min<std::int64_t>(std::max(IntegerArgument(FunctionArgument(Node, 1)), 0),
                                                      static_cast<std::int64_t>(std::strlen(text)));
    char *out = TextResultBuffer(Node, count);
    if (Node.FTokenOperator == eoLEFT)
        StrLeft(text, static_cast<int>(count), out);
    else
        StrRight(text, static_cast<int>(count), out);
    FinishTextResult(Node);
}

void Repeat(TExpToken &Node) {
    const char *text = NodeCString(FunctionArgument(Node, 0));
    const auto count = std::max(IntegerArgument(FunctionArgument(Node, 1)), 0);
    const auto textLength = static_cast<std::int64_t>(std::strlen(text));
    // Multiplied in 64 bits, so that a large count reaches the length limit as its true product
    // and does not wrap to a small one.
    const std::int64_t length = textLength * count;
    char *out = GrownTextBuffer(Node, length, "REPEAT");
    // An empty text passes the length limit with any count, so the count is set to 0 instead of
    // asking for a huge number of empty copies.
    StrRepeat(text, length == 0 ? 0 : count, out);
    FinishTextResult(Node);
}

} // namespace

bool EvaluateTextFunction(TExpToken &Node, std::int32_t LocaleID) {
    switch (Node.FTokenOperator) {
    case eoUPPER:
    case eoLOWER:
        ChangeCase(Node, LocaleID);
        return true;
    case eoSUBSTRING:
        Substring(Node);
        return true;
    case eoREPLACE:
        Replace(Node);
        return true;
    case eoPOS:
    case eoOCCURS: {
        const char *search = NodeCString(FunctionArgument(Node, 0));
        const char *text = NodeCString(FunctionArgument(Node, 1));
        // Both routines take the search text first and the text searched second, the order of the
        // SQL arguments.
        const int found = Node.FTokenOperator == eoPOS ? StrPosition(search, text) : StrOccurs(search, text);
        SetNodeInt32(Node, static_cast<std::uint32_t>(found));
        return true;
    }
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
        Trim(Node);
        return true;
    case eoLENGTH:
        // A NULL text, or an operand that is no text, has length 0; the result is not NULL.
        SetNodeInt32(Node, static_cast<std::uint32_t>(NodeText(FunctionArgument(Node, 0)).size()));
        return true;
    case eoLEFT:
    case eoRIGHT:
        LeftOrRight(Node);
        return true;
    case eoREPEAT:
        Repeat(Node);
        return true;
    case eoCONCAT: {
        const TExpToken &first = FunctionArgument(Node, 0);
        const TExpToken &second = FunctionArgument(Node, 1);
        // Prepares the node from both operands before the shared plus operator writes the joined
        // text into it, so the two calls must keep this order.
        PrepareConcatenation(first, second, Node);
        EvaluateBinaryOperator(eoADD, first, second, LocaleID, Node);
        return true;
    }
    default:
        return false;
    }
}

} // namespace engine
