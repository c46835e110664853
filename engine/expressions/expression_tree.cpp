/*
 * Turns expression trees into SQL-like text and copies, compares, frees and searches them, with
 * explicit stacks in place of recursion. For text, ExpressionToText pops one item at a time,
 * Expand breaks a node into text pieces and child nodes, and Operand brackets a child when
 * BindingLevel says it binds too loosely for its place. The searches and yes/no questions are
 * mostly predicates handed to Search, which relies on PushChildren for its visiting order. Nodes
 * hold their children as raw pointers and do not free them, so a tree from CopyExpression belongs
 * to the caller until FreeExpression or a TExpTree releases it.
 */
#include "engine/expressions/expression_tree.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// Pushes the children of a node so that they pop left, right, then the
// arguments in order.
template <typename Node> void PushChildren(std::vector<Node *> &stack, Node *node) {
    // Null slots are skipped, so a walk never pops a null node. FreeExpression depends on this
    // when it is given a partial copy whose argument slots are still null.
    const auto &args = node->Arguments();
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        if (*it != nullptr)
            stack.push_back(*it);
    if (node->FRightExpToken != nullptr)
        stack.push_back(node->FRightExpToken);
    if (node->FLeftExpToken != nullptr)
        stack.push_back(node->FLeftExpToken);
}

// Pre-order search for the first node that matches; `skipArguments` stops the
// walk from entering the arguments of a node.
const TExpToken *Search(const TExpToken *root, const std::function<bool(const TExpToken &)> &match,
                        const std::function<bool(const TExpToken &)> &skipArguments = nullptr) {
    if (root == nullptr)
        return nullptr;
    std::vector<const TExpToken *> stack{root};
    while (!stack.empty()) {
        const TExpToken *node = stack.back();
        stack.pop_back();
        // The node is tested before its children are pushed, so a parent is found ahead of its
        // descendants and the walk ends at the first hit.
        if (match(*node))
            return node;
        // Only the argument list is left out; the left and right operands are still searched. The
        // node itself has already been tested by now.
        if (skipArguments && skipArguments(*node)) {
            if (node->FRightExpToken != nullptr)
                stack.push_back(node->FRightExpToken);
            if (node->FLeftExpToken != nullptr)
                stack.push_back(node->FLeftExpToken);
        } else {
            PushChildren(stack, node);
        }
    }
    return nullptr;
}

bool IsAggregateNode(const TExpToken &node) {
    return node.FTokenType == etFUNC && IsAggregateOperator(node.FTokenOperator);
}

// A null result means that the operator is not an EXTRACT part; Expand uses that as its test
// before it falls back to a plain argument list.
const char *ExtractPartName(TExpOperator op) {
    switch (op) {
    case eoEXTRACTYEAR:
        return "YEAR";
    case eoEXTRACTMONTH:
        return "MONTH";
    case eoEXTRACTWEEK:
        return "WEEK";
    case eoEXTRACTDAY:
        return "DAY";
    case eoEXTRACTDAYOFWEEK:
        return "DAYOFWEEK";
    case eoEXTRACTDAYOFYEAR:
        return "DAYOFYEAR";
    case eoEXTRACTHOUR:
        return "HOUR";
    case eoEXTRACTMINUTE:
        return "MINUTE";
    case eoEXTRACTSECOND:
        return "SECOND";
    case eoEXTRACTMSECOND:
        return "MSECOND";
    default:
        return nullptr;
    }
}

// One step of the text writer: a node still to write, or text to append.
struct TextItem {
    // A null Node marks a text item. A missing operand queued as a node therefore looks like empty
    // text and writes nothing.
    const TExpToken *Node = nullptr;
    std::string Text;
};

class TextWriter {
public:
    void Node(const TExpToken *n) { Items.push_back({n, {}}); }
    void Text(std::string t) { Items.push_back({nullptr, std::move(t)}); }
    // Items were collected in reading order; the stack pops the last first.
    std::vector<TextItem> Items;
};

// How tightly a node binds, as the parser's levels read it: 1 OR, 2 AND,
// 3 NOT, 4 comparisons and the predicates (LIKE, IN, BETWEEN), 5 addition
// and subtraction, 6 multiplication, division and MOD, 7 a sign, 8 primaries.
int BindingLevel(const TExpToken *n) {
    if (n == nullptr)
        return 8;
    switch (n->FTokenType) {
    case etUNARY:
        if (n->FTokenOperator == eoNOT)
            return 3;
        return n->FTokenOperator == eoMINUS || n->FTokenOperator == eoPLUS ? 7 : 8;
    case etBINARY:
    case etCOMPARE:
        switch (n->FTokenOperator) {
        case eoOR:
            return 1;
        case eoAND:
            return 2;
        case eoEQ:
        case eoNE:
        case eoGT:
        case eoLT:
        case eoGE:
        case eoLE:
            return 4;
        case eoADD:
        case eoSUB:
            return 5;
        case eoMUL:
        case eoDIV:
        case eoMOD:
            return 6;
        default:
            // Other binary operators count as primaries, so no surrounding operator puts brackets
            // round them.
            return 8;
        }
    case etEXTBINARY:
        return 4;
    default:
        return 8;
    }
}

// The operand as the parser must meet it: bracketed when it binds less
// tightly than the place it stands in reads (MinLevel).
void Operand(TextWriter &w, const TExpToken *child, int MinLevel) {
    // For (a + b) * c the sum has level 5 and the product asks for 6, so brackets are written. For
    // a * b + c the product has level 6 and the sum asks for 5, so none are.
    if (child != nullptr && BindingLevel(child) < MinLevel) {
        w.Text("(");
        w.Node(child);
        w.Text(")");
    } else {
        w.Node(child);
    }
}

void Expand(const TExpToken &n, TextWriter &w) {
    auto arg = [&n](int i) { return n.GetArgument(i); };
    switch (n.FTokenType) {
    case etUNARY:
        if (n.FTokenOperator == eoNOT) {
            w.Text(n.FTokenLiteral + " ");
            // With level 4 a comparison or a LIKE follows NOT bare, while AND, OR and a nested
            // NOT, at levels 2, 1 and 3, are bracketed.
            Operand(w, n.FLeftExpToken, 4);
        } else if ((n.FTokenOperator == eoMINUS || n.FTokenOperator == eoPLUS) && n.FLeftExpToken != nullptr &&
                   n.FLeftExpToken->FTokenType != etFIELD && n.FLeftExpToken->FTokenType != etCONST) {
            // The literal holds the sign and only the operand's own word,
            // which is the whole operand only for a column or a constant.
            w.Text(n.FTokenOperator == eoMINUS ? "-" : "+");
            // Level 8 brackets everything but a primary, a nested sign included. Two minus signs
            // thus never stand side by side, which SQL would read as the start of a comment.
            Operand(w, n.FLeftExpToken, 8);
        } else {
            w.Text(n.FTokenLiteral);
        }
        return;
    case etBINARY:
    case etCOMPARE: {
        // Left-associative levels take an equal level on the left only; a
        // comparison takes none on either side.
        int level = BindingLevel(&n);
        // Subtraction has level 5, so the left side asks for 5 and the right for 6: (a - b) - c is
        // written as a - b - c, but a - (b - c) keeps its brackets. A comparison asks for 5 on
        // both sides, so another comparison inside it is bracketed.
        int left = level == 4 ? 5 : level;
        int right = level == 4 ? 5 : level + 1;
        // No level lies below 1, so the operands of these operators are never bracketed.
        if (level == 8)
            left = right = 1;
        Operand(w, n.FLeftExpToken, left);
        w.Text(" " + n.FTokenLiteral + " ");
        Operand(w, n.FRightExpToken, right);
        return;
    }
    case etEXTBINARY:
        // Argument 0 is the value being tested for all of these predicates; the pattern, list,
        // sub-select or bounds start at argument 1.
        Operand(w, arg(0), 5);
        w.Text(" " + n.FTokenLiteral);
        switch (n.FTokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
            w.Text(" ");
            Operand(w, arg(1), 5);
            for (int i = 2; i < n.ArgumentCount(); ++i) {
                w.Text(" ESCAPE ");
                Operand(w, arg(i), 8);
            }
            return;
        case eoSUBIN:
        case eoNOTSUBIN:
            w.Text(" (");
            // The surrounding brackets are already written here, so the node goes out directly and
            // not through Operand.
            w.Node(arg(1));
            w.Text(")");
            return;
        case eoIN:
        case eoNOTIN:
            w.Text(" (");
            for (int i = 1; i < n.ArgumentCount(); ++i) {
                if (i > 1)
                    w.Text(" , ");
                Operand(w, arg(i), 5);
            }
            w.Text(")");
            return;
        case eoBETWEEN:
        case eoNOTBETWEEN:
            w.Text(" ");
            // Level 5 brackets an AND inside a bound, which keeps it apart from the AND that
            // separates the two bounds.
            Operand(w, arg(1), 5);
            for (int i = 2; i < n.ArgumentCount(); ++i) {
                w.Text(" AND ");
                Operand(w, arg(i), 5);
            }
            return;
        default:
            return;
        }
    case etFUNC: {
        // Argument 0 holds the WHEN conditions and argument 1 the results, paired by index. With
        // two conditions and three results, the third result has no condition and becomes the
        // ELSE.
        if (n.FTokenOperator == eoCASE) {
            const TExpToken *options = arg(0);
            const TExpToken *results = arg(1);
            int arms = options != nullptr ? options->ArgumentCount() : 0;
            w.Text(n.FTokenLiteral);
            for (int i = 0; i < arms; ++i) {
                w.Text(" WHEN ");
                w.Node(options->GetArgument(i));
                w.Text(" THEN ");
                w.Node(results != nullptr ? results->GetArgument(i) : nullptr);
            }
            if (results != nullptr && results->ArgumentCount() > arms) {
                w.Text(" ELSE ");
                w.Node(results->GetArgument(results->ArgumentCount() - 1));
            }
            w.Text(" END");
            return;
        }
        w.Text(n.FTokenLiteral + "(");
        switch (n.FTokenOperator) {
        case eoTRIMLEADING:
        case eoTRIMTRAILING:
        case eoTRIMBOTH:
            // The short and long spellings share the same operators, so only the literal tells
            // which form to write back. The long form puts the characters to trim first, as in
            // LEADING ' ',x.
            if (rtl::SameTextCp1252(n.FTokenLiteral, "LTRIM") || rtl::SameTextCp1252(n.FTokenLiteral, "RTRIM") ||
                rtl::SameTextCp1252(n.FTokenLiteral, "ALLTRIM")) {
                // The short forms take only the string; the blank is implied.
                w.Node(arg(1));
            } else {
                w.Text(n.FTokenOperator == eoTRIMLEADING    ? "LEADING "
                       : n.FTokenOperator == eoTRIMTRAILING ? "TRAILING "
                                                            : "BOTH ");
                w.Node(arg(0));
                w.Text(",");
                w.Node(arg(1));
            }
            break;
        case eoCAST:
            w.Node(arg(0));
            // The target type is not an argument: it is read from the CAST node's own type fields.
            // A plain string with a data size of 21 gives VARCHAR(20).
            w.Text("," + DataTypeToSQLStr(n.FDataType, n.FSubType, n.DataSize(), n.FDataDecimals));
            break;
        default:
            if (const char *part = ExtractPartName(n.FTokenOperator)) {
                w.Text(std::string(part) + ",");
                w.Node(arg(0));
                break;
            }
            // Arguments are separated by commas and need no brackets of their own, since the comma
            // and the closing bracket already delimit them.
            for (int i = 0; i < n.ArgumentCount(); ++i) {
                if (i > 0)
                    w.Text(",");
                w.Node(arg(i));
            }
            break;
        }
        w.Text(")");
        return;
    }
    default:
        w.Text(n.FTokenLiteral);
        return;
    }
}

} // namespace

void ExpressionToText(const TExpToken *Token, std::string &Text) {
    // The text is cleared before the null check, so a null tree gives an empty string and not the
    // caller's earlier content.
    Text.clear();
    if (Token == nullptr)
        return;
    std::vector<TextItem> stack;
    stack.push_back({Token, {}});
    while (!stack.empty()) {
        TextItem item = std::move(stack.back());
        stack.pop_back();
        if (item.Node == nullptr) {
            Text += item.Text;
            continue;
        }
        TextWriter w;
        Expand(*item.Node, w);
        // Pushing in reverse makes the first piece pop first. For a + b the stack yields a, then
        // the operator text, then b, and a child is fully written before its right neighbour is
        // looked at. Items with neither node nor text are dropped here.
        for (auto it = w.Items.rbegin(); it != w.Items.rend(); ++it)
            if (it->Node != nullptr || !it->Text.empty())
                stack.push_back(std::move(*it));
    }
}

std::string ExpressionToText(const TExpToken *Token) {
    std::string text;
    ExpressionToText(Token, text);
    return text;
}

std::string DataTypeToSQLStr(std::uint8_t DataType, std::uint8_t SubType, std::int32_t Size, std::uint8_t Decimals) {
    // String sizes are widened to 64 bits before the terminator is subtracted, so even the
    // smallest 32-bit size cannot overflow.
    auto n = [](std::int64_t v) { return std::to_string(v); };
    switch (DataType) {
    case dtString:
        if (SubType == sdtFixedChar)
            return "CHAR(" + n(std::int64_t{Size} - 1) + ")";
        if (SubType == sdtWideChar)
            return "WIDECHAR(" + n(std::int64_t{Size} - 1) + ")";
        if (SubType == sdtGUID)
            return "GUID";
        return "VARCHAR(" + n(std::int64_t{Size} - 1) + ")";
    case dtDate:
        return "DATE";
    case dtBlob:
        if (SubType == sdtMemo)
            return "MEMO";
        if (SubType == sdtGraphic)
            return "GRAPHIC";
        return "BLOB";
    case dtBoolean:
        return "BOOLEAN";
    case dtSmallInt:
        return "SMALLINT";
    case dtInteger:
        return SubType == sdtAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat:
        return SubType == sdtMoney ? "MONEY" : "FLOAT";
    case dtBCD:
        return "DECIMAL(0," + n(Decimals) + ")";
    case dtBytes:
        // Byte types have no terminator, so the size is written unchanged, unlike that of strings.
        return "BYTES(" + n(Size) + ")";
    case dtTime:
        return "TIME";
    case dtTimestamp:
        return "TIMESTAMP";
    case dtWord:
        return "WORD";
    case dtVarBytes:
        return "VARBYTES(" + n(Size) + ")";
    case dtLargeInt:
        return "LARGEINT";
    default:
        // An unlisted type code gives an empty string, not an error.
        return {};
    }
}

TExpToken *CopyExpression(const TExpToken *Token) {
    if (Token == nullptr)
        return nullptr;
    // The TExpTree owns the copy while it grows, so an exception on the way frees the nodes
    // already linked to it.
    TExpTree root(new TExpToken);
    std::vector<std::pair<const TExpToken *, TExpToken *>> stack{{Token, root.get()}};
    while (!stack.empty()) {
        auto [source, copy] = stack.back();
        stack.pop_back();
        copy->Copy(*source);
        // Drop the shared links at once, so that a failure below leaves a
        // partial copy that owns only its own nodes.
        copy->FLeftExpToken = nullptr;
        copy->FRightExpToken = nullptr;
        // The list keeps its length, so each copied argument can be stored at its source index and
        // a missing one stays null.
        std::fill(copy->Arguments().begin(), copy->Arguments().end(), nullptr);
        // The new child is linked into its parent at once but stays blank until its pair is popped
        // and Copy fills it.
        auto child = [&](const TExpToken *sourceChild) -> TExpToken * {
            if (sourceChild == nullptr)
                return nullptr;
            auto *c = new TExpToken;
            stack.emplace_back(sourceChild, c);
            return c;
        };
        copy->FLeftExpToken = child(source->FLeftExpToken);
        copy->FRightExpToken = child(source->FRightExpToken);
        for (int i = 0; i < source->ArgumentCount(); ++i)
            copy->Arguments()[static_cast<std::size_t>(i)] = child(source->GetArgument(i));
    }
    // Parent links inside the copy point into the copy, never back into the
    // source tree, which may be freed first.
    std::vector<TExpToken *> walk{root.get()};
    while (!walk.empty()) {
        TExpToken *node = walk.back();
        walk.pop_back();
        auto relink = [&](TExpToken *c) {
            if (c == nullptr)
                return;
            // Only a link that is already set is redirected; a null one stays null.
            if (c->FUpperExpToken != nullptr)
                c->FUpperExpToken = node;
            walk.push_back(c);
        };
        relink(node->FLeftExpToken);
        relink(node->FRightExpToken);
        for (TExpToken *a : node->Arguments())
            relink(a);
    }
    // Ownership passes to the caller. Deleting the returned node alone would leave its children
    // behind, since the node's destructor does not touch them.
    return root.release();
}

// Operands and arguments are paired strictly by position and are never reordered to find a match.
// Two null trees are equal; a null and a node are not.
bool ExpressionsEqual(const TExpToken *A, const TExpToken *B) {
    std::vector<std::pair<const TExpToken *, const TExpToken *>> stack{{A, B}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        if (a == nullptr && b == nullptr)
            continue;
        if (a == nullptr || b == nullptr)
            return false;
        // Equal counts are established first, so the argument loop below can index both lists with
        // the same bound.
        if (a->ArgumentCount() != b->ArgumentCount())
            return false;
        if (!a->Compare(*b))
            return false;
        stack.emplace_back(a->FLeftExpToken, b->FLeftExpToken);
        stack.emplace_back(a->FRightExpToken, b->FRightExpToken);
        for (int i = 0; i < a->ArgumentCount(); ++i)
            stack.emplace_back(a->GetArgument(i), b->GetArgument(i));
    }
    return true;
}

// Each node must hang below exactly one parent, because a shared one would be deleted twice. A
// shallow TExpToken::Copy must therefore have its operand and argument links cleared before it is
// freed, as CopyExpression does. Parent and parameter links are not followed.
void FreeExpression(TExpToken *&Token) {
    if (Token == nullptr)
        return;
    std::vector<TExpToken *> stack{Token};
    Token = nullptr;
    while (!stack.empty()) {
        TExpToken *node = stack.back();
        stack.pop_back();
        // The children have to be read before the delete, which destroys the links to them.
        PushChildren(stack, node);
        delete node;
    }
}

TExpToken *FindFirstField(TExpToken *Token) {
    return const_cast<TExpToken *>(Search(Token, [](const TExpToken &n) { return n.FTokenType == etFIELD; }));
}

TExpToken *FindFirstAggregate(TExpToken *Token) {
    return const_cast<TExpToken *>(Search(Token, IsAggregateNode));
}

TExpToken *FindLastToken(TExpToken *Token) {
    if (Token == nullptr)
        return nullptr;
    // Post-order over unary and binary nodes only; every other node answers
    // for itself.
    auto leaf = [](TExpToken *n) {
        // An operator without any operand counts as a leaf too, so each path ends in an answer.
        // Functions and predicates answer with their own position, whatever stands in their
        // arguments.
        bool unary = n->FTokenType == etUNARY && n->FLeftExpToken != nullptr;
        bool binary = (n->FTokenType == etBINARY || n->FTokenType == etCOMPARE) &&
                      (n->FLeftExpToken != nullptr || n->FRightExpToken != nullptr);
        return !unary && !binary;
    };
    struct Frame {
        TExpToken *Node;
        // False on the first visit, which queues both operands; true on the second, when both of
        // their answers are waiting.
        bool Expanded;
    };
    std::vector<Frame> stack{{Token, false}};
    std::vector<TExpToken *> answers;
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        TExpToken *n = f.Node;
        if (leaf(n)) {
            answers.push_back(n);
            continue;
        }
        if (n->FTokenType == etUNARY) {
            stack.push_back({n->FLeftExpToken, false});
            continue;
        }
        // With a single operand there is nothing to compare, so that operand's answer serves for
        // the whole node.
        if (n->FLeftExpToken == nullptr || n->FRightExpToken == nullptr) {
            stack.push_back({n->FLeftExpToken != nullptr ? n->FLeftExpToken : n->FRightExpToken, false});
            continue;
        }
        if (!f.Expanded) {
            stack.push_back({n, true});
            stack.push_back({n->FRightExpToken, false});
            stack.push_back({n->FLeftExpToken, false});
            continue;
        }
        // The left operand was pushed last and so was finished first, which leaves the right
        // operand's answer on top.
        TExpToken *right = answers.back();
        answers.pop_back();
        TExpToken *left = answers.back();
        answers.pop_back();
        bool leftLater = left->FLine > right->FLine || (left->FLine == right->FLine && left->FColumn > right->FColumn);
        answers.push_back(leftLater ? left : right);
    }
    return answers.back();
}

bool ContainsField(const TExpToken *Token) {
    return Search(Token, [](const TExpToken &n) { return n.FTokenType == etFIELD; }) != nullptr;
}

// SUM(x) gives false because the column is reached only through the aggregate's arguments, while
// SUM(x) + y gives true because of y.
bool ContainsFieldOutsideAggregate(const TExpToken *Token) {
    return Search(
               Token, [](const TExpToken &n) { return n.FTokenType == etFIELD; }, IsAggregateNode) != nullptr;
}

bool ContainsConstant(const TExpToken *Token) {
    return Search(Token, [](const TExpToken &n) { return n.FTokenType == etCONST; }) != nullptr;
}

bool ContainsTextSearch(const TExpToken *Token) {
    return Search(Token, [](const TExpToken &n) {
               return n.FTokenType == etFUNC && n.FTokenOperator == eoTEXTSEARCH;
           }) != nullptr;
}

bool ContainsAggregate(const TExpToken *Token) {
    return Search(Token, IsAggregateNode) != nullptr;
}

// Only the operator is tested, not the node kind. Negated predicates such as NOT LIKE have
// operators of their own and do not count.
bool ContainsNotOperator(const TExpToken *Token) {
    return Search(Token, [](const TExpToken &n) { return n.FTokenOperator == eoNOT; }) != nullptr;
}

bool EveryNode(const TExpToken *Token, const std::function<bool(const TExpToken &)> &Accepts) {
    // Looks for a node that Accepts refuses and stops at the first one, so Accepts may not be
    // called for the rest of the tree.
    return Search(Token, [&](const TExpToken &n) { return !Accepts(n); }) == nullptr;
}

// The aggregate searches above and the argument skipping in ContainsFieldOutsideAggregate rest on
// this list. A new aggregate has to be added here as well as to the name table below.
bool IsAggregateOperator(TExpOperator Op) {
    switch (Op) {
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
        return true;
    default:
        return false;
    }
}

TExpOperator AggregateNameToOperator(std::string_view Name) {
    static constexpr std::pair<const char *, TExpOperator> names[] = {
        {"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
        {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST},
    };
    for (const auto &[name, op] : names)
        if (rtl::SameTextCp1252(Name, name))
            return op;
    // An unknown name is reported as eoNOTDEFINED, so a caller can also use this to ask whether a
    // name is an aggregate at all.
    return eoNOTDEFINED;
}

} // namespace engine
