#include "engine/expressions/evaluator.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/expressions/custom_functions.h"
#include "engine/expressions/expression_errors.h"
#include "engine/expressions/function_library.h"
#include "engine/expressions/node_values.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/query_link.h"
#include "engine/expressions/value_conversion.h"
#include "engine/storage/text/like_pattern.h"
#include "platform/rtl/ascii_text.h"

namespace engine {

namespace {

// A node under evaluation: how far it has got (arguments evaluated, or the
// phase of a node that chooses among its arguments) and the argument it
// chose.
struct Frame {
    TExpToken *Node;
    int Step;
    int Index;
};

// The frames of the walks running on this thread. A walk started inside
// another (a sub-select's filter) stacks above it; the vector is kept
// between calls so that a record costs no allocation.
thread_local std::vector<Frame> TheFrames;

[[noreturn]] void RaiseMissing(const TExpToken &Node, const std::string &What) {
    RaiseExpressionError(DUVUZO_SQLEXEC, {}, {}, "Missing " + What + " of " + Node.FTokenLiteral, Node.FLine,
                         Node.FColumn);
}

TExpToken *Operand(const TExpToken &Node, TExpToken *Child) {
    if (Child == nullptr)
        RaiseMissing(Node, "operand");
    return Child;
}

TExpToken *Argument(const TExpToken &Node, int Index) {
    TExpToken *argument = Node.GetArgument(Index);
    if (argument == nullptr)
        RaiseMissing(Node, "argument " + std::to_string(Index + 1));
    return argument;
}

void NormalizeBooleanNode(TExpToken &Node) {
    if (Node.FDataType == dtBoolean && Node.ValueBufferSize() >= 2)
        StoreStored(Node.Value(), NormalizeBoolean(NodeWord(Node)));
}

// The number of arguments a custom function's declaration takes.
int CustomParamCount(TExpToken &Node) {
    if (Node.FFunctionDefinition == nullptr)
        Node.FFunctionDefinition = FindCustomFunction(Node.FTokenLiteral);
    if (Node.FFunctionDefinition == nullptr)
        return 0;
    return std::min<int>(Node.FFunctionDefinition->ParamCount, static_cast<int>(TFunctionDefinition::MaxParams));
}

class TreeWalk {
public:
    TreeWalk(const std::uint8_t *RecordBuffer, std::uintptr_t ClientData, std::int32_t LocaleID,
             const pEvaluateFieldCallback &FieldCallback)
        : FRecord(RecordBuffer), FClientData(ClientData), FLocale(LocaleID), FFieldCallback(FieldCallback) {}

    void Run(TExpToken *Root) {
        std::vector<Frame> &frames = TheFrames;
        const std::size_t base = frames.size();
        struct Unwind {
            std::vector<Frame> &Frames;
            std::size_t Base;
            ~Unwind() { Frames.resize(Base); }
        } unwind{frames, base};
        try {
            if (!Begin(Root))
                return;
            frames.push_back({Root, 0, 0});
            while (frames.size() > base) {
                // A callback may run a walk of its own on this thread (a
                // sub-select's filter, a computed column), which may move
                // the frames: the top one is worked on as a copy.
                const std::size_t top = frames.size() - 1;
                Frame frame = frames[top];
                TExpToken *next = Advance(frame);
                frames[top] = frame;
                if (next == nullptr) {
                    frames.pop_back();
                    NormalizeBooleanNode(*frame.Node);
                    continue;
                }
                if (Begin(next))
                    frames.push_back({next, 0, 0});
            }
        } catch (...) {
            // A boolean left half-made by the error still reads 0 or 1.
            for (std::size_t i = base; i < frames.size(); ++i)
                NormalizeBooleanNode(*frames[i].Node);
            throw;
        }
    }

private:
    // Starts a node; leaves are done at once (false).
    bool Begin(TExpToken *Node) {
        Node->FInvalidValue = false;
        switch (Node->FTokenType) {
        case etNULL:
        case etCONST:
        case etTUPLE:
            return false;
        case etFIELD:
            Node->FIsNull = false;
            if (!FFieldCallback)
                RaiseExpressionError(DUVUZO_SQLPARSE, {}, {},
                                     "Internal error: Column \"" + Node->FFieldName + "\" specified illegally",
                                     Node->FLine, Node->FColumn);
            FFieldCallback(FClientData, FRecord, Node);
            return false;
        case etFUNC:
            // The SQL engine sets the value of EXISTS itself.
            if (Node->FTokenOperator == eoSUBEXISTS || Node->FTokenOperator == eoNOTSUBEXISTS)
                return false;
            break;
        default:
            break;
        }
        Node->FIsNull = false;
        return true;
    }

    // The next operand the node needs, or nullptr once its value is made.
    TExpToken *Advance(Frame &F) {
        TExpToken &node = *F.Node;
        switch (node.FTokenType) {
        case etUNARY:
            if (F.Step++ == 0)
                return Operand(node, node.FLeftExpToken);
            EvaluateUnaryOperator(node.FTokenOperator, *node.FLeftExpToken, node);
            return nullptr;
        case etBINARY:
        case etCOMPARE:
            return AdvanceBinary(F);
        case etEXTBINARY:
            return AdvanceExtended(F);
        case etFUNC:
            return AdvanceFunction(F);
        default:
            return nullptr;
        }
    }

    TExpToken *AdvanceBinary(Frame &F) {
        TExpToken &node = *F.Node;
        const TExpOperator op = node.FTokenOperator;
        if (F.Step == 0) {
            F.Step = 1;
            return Operand(node, node.FLeftExpToken);
        }
        TExpToken &left = *node.FLeftExpToken;
        if (F.Step == 1) {
            // AND and OR go by the left operand's stored word, not its null
            // flag, and skip the right operand when the left one decides.
            const bool decided = (op == eoAND && NodeWord(left) == 0) || (op == eoOR && NodeWord(left) != 0);
            if (node.FTokenType == etBINARY && decided) {
                StoreStored(NodeResultBuffer(node, 2), NodeWord(left));
                return nullptr;
            }
            F.Step = 2;
            return Operand(node, node.FRightExpToken);
        }
        TExpToken &right = *node.FRightExpToken;
        if (node.FTokenType == etCOMPARE && IsTextType(left.FDataType) && (op == eoEQ || op == eoNE)) {
            EvaluateStringEquality(op, node.FPartialLength, node.FCaseInsensitive, FLocale, node, right, left);
            return nullptr;
        }
        if (op == eoADD && IsTextType(left.FDataType) && IsTextType(right.FDataType))
            PrepareConcatenation(left, right, node);
        EvaluateBinaryOperator(op, left, right, FLocale, node);
        return nullptr;
    }

    TExpToken *AdvanceExtended(Frame &F) {
        TExpToken &node = *F.Node;
        const TExpOperator op = node.FTokenOperator;
        switch (op) {
        case eoIN:
        case eoNOTIN: {
            if (F.Step == 0) {
                F.Step = 1;
                return Argument(node, 0);
            }
            TExpToken &value = *node.GetArgument(0);
            if (F.Step >= 2) {
                EvaluateBinaryOperator(eoEQ, value, *node.GetArgument(F.Step - 1), FLocale, node);
                if (NodeWord(node) != 0) {
                    SetNodeBoolean(node, op == eoIN);
                    return nullptr;
                }
            }
            if (F.Step < node.ArgumentCount())
                return Argument(node, F.Step++);
            SetNodeBoolean(node, op == eoNOTIN);
            return nullptr;
        }
        case eoSUBIN:
        case eoNOTSUBIN: {
            if (F.Step++ == 0)
                return Argument(node, 0);
            TExpQuery *query = Argument(node, 1)->FSourceObject;
            if (query == nullptr)
                RaiseMissing(node, "sub-select");
            const bool found = query->BuildSubSelectFilter(node) != 0;
            SetNodeBoolean(node, found == (op == eoSUBIN));
            return nullptr;
        }
        default:
            break;
        }
        if (F.Step < node.ArgumentCount())
            return Argument(node, F.Step++);
        switch (op) {
        case eoLIKE:
        case eoNOTLIKE: {
            TExpToken &text = *Argument(node, 0);
            TExpToken &pattern = *Argument(node, 1);
            TExpToken *escape = node.GetArgument(2);
            const char escapeChar = escape != nullptr ? NodeCString(*escape)[0] : '\0';
            const bool like = !text.FIsNull && !pattern.FIsNull &&
                              IsLikeMatch(FLocale, NodeCString(text), NodeCString(pattern), escapeChar);
            SetNodeBoolean(node, like == (op == eoLIKE));
            return nullptr;
        }
        case eoBETWEEN:
        case eoNOTBETWEEN: {
            TExpToken &value = *Argument(node, 0);
            EvaluateBinaryOperator(eoGE, value, *Argument(node, 1), FLocale, node);
            if (NodeWord(node) != 0)
                EvaluateBinaryOperator(eoLE, value, *Argument(node, 2), FLocale, node);
            if (op == eoNOTBETWEEN)
                SetNodeBoolean(node, NodeWord(node) == 0);
            return nullptr;
        }
        default:
            return nullptr;
        }
    }

    TExpToken *AdvanceFunction(Frame &F) {
        TExpToken &node = *F.Node;
        switch (node.FTokenOperator) {
        case eoIF:
        case eoIFNULL:
            // The condition's stored word, or the tested value's null flag,
            // picks the one branch that is evaluated.
            if (F.Step == 0) {
                F.Step = 1;
                return Argument(node, 0);
            }
            if (F.Step == 1) {
                const TExpToken &test = *node.GetArgument(0);
                const bool first = node.FTokenOperator == eoIF ? NodeWord(test) != 0 : test.FIsNull;
                F.Step = 2;
                F.Index = first ? 1 : 2;
                return Argument(node, F.Index);
            }
            PassTokenValue(node, *node.GetArgument(F.Index));
            return nullptr;
        case eoCOALESCE:
            if (F.Step > 0) {
                const TExpToken &last = *node.GetArgument(F.Step - 1);
                if (!last.FIsNull) {
                    PassTokenValue(node, last);
                    return nullptr;
                }
            }
            if (F.Step < node.ArgumentCount())
                return Argument(node, F.Step++);
            SetNodeNull(node);
            return nullptr;
        case eoCASE:
            return AdvanceCase(F);
        case eoREPLACE:
            // The subject first, then the replacement, then the searched text.
            if (F.Step < 3)
                return Argument(node, 2 - F.Step++);
            break;
        case eoCUSTOMFUNC:
            if (F.Step == 0)
                F.Index = CustomParamCount(node);
            if (F.Step < F.Index)
                return Argument(node, F.Step++);
            EvaluateCustomFunction(node);
            return nullptr;
        case eoCAST:
            // Further arguments of CAST are the target type's length and scale.
            if (F.Step++ == 0)
                return Argument(node, 0);
            break;
        case eoNULLIF:
            // Argument 2 is the node that keeps the equality of the two.
            if (F.Step < 2)
                return Argument(node, F.Step++);
            break;
        case eoCASEOPTION:
        case eoCASERESULT:
            if (F.Step < node.ArgumentCount())
                return Argument(node, F.Step++);
            return nullptr;
        default: {
            // EXTRACT has its operand only.
            const int count = IsExtractOperator(node.FTokenOperator) ? 1 : node.ArgumentCount();
            if (F.Step < count)
                return Argument(node, F.Step++);
            break;
        }
        }
        EvaluateBuiltInFunction(node, FLocale);
        return nullptr;
    }

    // Conditions in order until one holds, then its result; the last
    // result (the ELSE, or a NULL constant) when none does.
    TExpToken *AdvanceCase(Frame &F) {
        TExpToken &node = *F.Node;
        TExpToken &options = *Argument(node, 0);
        TExpToken &results = *Argument(node, 1);
        enum { NextOption = 0, OptionDone = 1, ResultDone = 2 };
        for (;;) {
            switch (F.Step) {
            case NextOption:
                if (F.Index < options.ArgumentCount()) {
                    F.Step = OptionDone;
                    return Argument(options, F.Index);
                }
                F.Index = results.ArgumentCount() - 1;
                if (F.Index < 0) {
                    SetNodeNull(node);
                    return nullptr;
                }
                F.Step = ResultDone;
                return Argument(results, F.Index);
            case OptionDone:
                if (NodeWord(*options.GetArgument(F.Index)) != 0) {
                    F.Step = ResultDone;
                    return Argument(results, F.Index);
                }
                ++F.Index;
                F.Step = NextOption;
                continue;
            default:
                PassTokenValue(node, *results.GetArgument(F.Index));
                return nullptr;
            }
        }
    }

    const std::uint8_t *FRecord;
    std::uintptr_t FClientData;
    std::int32_t FLocale;
    const pEvaluateFieldCallback &FFieldCallback;
};

// A buffer of at least Size zero bytes, on the stack when it is small.
class WorkBuffer {
public:
    explicit WorkBuffer(std::size_t Size) : FSize(std::max(Size, sizeof FSmall)) {
        if (FSize > sizeof FSmall)
            FLarge = std::make_unique<std::uint8_t[]>(FSize);
        std::memset(Data(), 0, FSize);
    }
    std::uint8_t *Data() { return FLarge ? FLarge.get() : FSmall; }
    std::size_t Size() const { return FSize; }

private:
    std::uint8_t FSmall[513];
    std::unique_ptr<std::uint8_t[]> FLarge;
    std::size_t FSize;
};

int UsedSize(const TExpToken &Node) {
    return std::clamp(Node.DataSize(), 0, Node.ValueBufferSize());
}

// The answer of a custom function into its node: a fixed-size type keeps
// its size, other types take the answer's size; a text always ends in a
// zero byte, even when the answer does not.
void TakeCustomResult(TExpToken &Token, const std::uint8_t *Result, std::uint32_t ResultSize) {
    const int fixed = FixedDataSize(static_cast<TDataType>(Token.FDataType));
    if (fixed > 0 && Token.FDataType != dtBlob) {
        std::uint8_t *out = NodeResultBuffer(Token, fixed);
        std::memset(out, 0, static_cast<std::size_t>(fixed));
        std::memcpy(out, Result, std::min<std::size_t>(ResultSize, static_cast<std::size_t>(fixed)));
        return;
    }
    const bool terminate = Token.FDataType == dtString && (ResultSize == 0 || Result[ResultSize - 1] != 0);
    const std::size_t size = ResultSize + (terminate ? 1 : 0);
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        SetNodeNull(Token);
        return;
    }
    Token.SetDataSize(static_cast<std::int32_t>(size));
    std::uint8_t *out = NodeResultBuffer(Token, static_cast<int>(size));
    if (ResultSize > 0)
        std::memcpy(out, Result, ResultSize);
    if (terminate)
        out[ResultSize] = 0;
}

} // namespace

void EvaluateExpression(TExpToken *Token, const std::uint8_t *RecordBuffer, std::uintptr_t ClientData,
                        std::int32_t LocaleID, const pEvaluateFieldCallback &FieldCallback) {
    if (Token == nullptr)
        return;
    TreeWalk(RecordBuffer, ClientData, LocaleID, FieldCallback).Run(Token);
}

void AssignTokenValue(TExpToken &Target, const TExpToken &Source) {
    if (Source.FIsNull) {
        if (Target.FDataType == dtBlob)
            Target.SetDataSize(1);
        SetNodeNull(Target);
        return;
    }
    const int sourceSize = UsedSize(Source);
    if (Target.FDataType == dtBlob || Source.FDataType == dtBlob) {
        if (Target.FDataType == dtString) {
            // The text is cut to the target's size and always terminated.
            const int targetSize = std::max(Target.DataSize(), 1);
            std::uint8_t *out = NodeResultBuffer(Target, targetSize);
            std::memset(out, 0, static_cast<std::size_t>(targetSize));
            std::memcpy(out, Source.Value(), static_cast<std::size_t>(std::min(sourceSize, targetSize)));
            out[targetSize - 1] = 0;
        } else {
            Target.SetDataSize(sourceSize);
            std::uint8_t *out = NodeResultBuffer(Target, sourceSize);
            if (sourceSize > 0)
                std::memcpy(out, Source.Value(), static_cast<std::size_t>(sourceSize));
        }
        NormalizeBooleanNode(Target);
        return;
    }
    // Text may be longer than the 512 characters of a declared column (a
    // concatenation), so the work buffer holds whichever side is larger.
    const int targetSize = std::max(Target.DataSize(), 0);
    WorkBuffer work(static_cast<std::size_t>(std::max(Source.DataSize(), targetSize)) + 1);
    if (sourceSize > 0)
        std::memcpy(work.Data(), Source.Value(), static_cast<std::size_t>(sourceSize));
    if (!ConvertFieldValue(Source.FDataType, Source.DataSize(), Source.FDataDecimals, work.Data(), work.Size(),
                           Target.FDataDecimals, targetSize, Target.FDataType, rtl::FormatSettings())) {
        SetNodeNull(Target);
        return;
    }
    std::uint8_t *out = NodeResultBuffer(Target, targetSize);
    if (targetSize > 0) {
        std::memcpy(out, work.Data(), static_cast<std::size_t>(targetSize));
        if (Target.FDataType == dtString)
            out[targetSize - 1] = 0;
    }
    NormalizeBooleanNode(Target);
}

void PassTokenValue(TExpToken &Target, const TExpToken &Source) {
    if (Source.FIsNull || Target.FDataType != dtString || !IsTextType(Source.FDataType)) {
        AssignTokenValue(Target, Source);
        return;
    }
    // Into the node's own buffer, as a column's text goes: nothing is
    // allocated while the text fits it.
    Target.SetStringValue(NodeText(Source));
    Target.FIsNull = false;
}

void EvaluateCustomFunction(TExpToken &Token) {
    TCustomFunctionHost *host = CustomFunctionHost();
    const int count = CustomParamCount(Token);
    if (host == nullptr || Token.FFunctionDefinition == nullptr) {
        SetNodeNull(Token);
        return;
    }
    const TCustomArguments arguments = BuildCustomArguments(Token, count);
    std::uint32_t resultSize = 0;
    std::unique_ptr<std::uint8_t[]> result;
    try {
        host->CustomFunction(rtl::UpperAscii(Token.FTokenLiteral), static_cast<std::uint16_t>(count),
                             arguments.Definitions, arguments.Record.data(), Token.FDataType, resultSize, result);
    } catch (...) {
        // The application's failure is the function's NULL.
        SetNodeNull(Token);
        return;
    }
    if (result == nullptr) {
        SetNodeNull(Token);
        return;
    }
    TakeCustomResult(Token, result.get(), resultSize);
}

} // namespace engine
