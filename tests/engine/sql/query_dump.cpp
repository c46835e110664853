/*
 * Renders a parsed query as words parted by blanks, so a test can compare or read it as plain
 * text. DumpQuery starts an empty Writer, and Dump walks the query in a fixed order and appends to
 * that one text. Nested and merged queries go through Dump again with the same Writer, inside
 * braces. Many items are left out while they hold their starting value, judged by comparing with
 * that value or by a companion flag ending in Set.
 */
#include "query_dump.h"

#include <string_view>

#include "engine/expressions/expression_tree.h"

namespace engine::testing {

namespace {

class Writer {
public:
    // The blank goes in before a word, and is dropped at the start and after an opening bracket or
    // brace. Open("tables"), Word("a"), Word("b") and Close() therefore give tables(a b).
    void Word(std::string_view Text) {
        if (!FText.empty() && FText.back() != '(' && FText.back() != '{')
            FText += ' ';
        FText += Text;
    }
    void Flag(bool Set, std::string_view Name) {
        if (Set)
            Word(Name);
    }
    // Fresh has to repeat the value a new TDataQuery starts with; if the two drift apart,
    // untouched queries begin to print the item. Both arguments must have the same type, since T
    // is deduced from both.
    template <typename T> void Value(std::string_view Name, T Actual, T Fresh) {
        if (Actual != Fresh)
            Word(std::string(Name) + "=" + std::to_string(Actual));
    }
    void Text(std::string_view Name, const std::string &Actual) {
        if (!Actual.empty())
            Word(std::string(Name) + "=" + Actual);
    }
    void Open(std::string_view Name) { Word(std::string(Name) + "("); }
    void Close() { FText += ')'; }
    std::string FText;
};

// A dash stands for a null tree, so a clause whose flag is set without tokens still shows, as in
// having(-).
std::string Tree(const TExpTree &Tokens) {
    return Tokens == nullptr ? std::string("-") : ExpressionToText(Tokens.get());
}

void Dump(const TDataQuery &q, Writer &w) {
    w.Word("k" + std::to_string(q.FQueryType));
    w.Flag(q.FUsingParentheses, "paren");
    w.Flag(q.FWantLiveResult, "live");
    w.Flag(q.FIdentityOnly, "identity");
    w.Flag(q.FDistinctResult, "distinct");
    w.Flag(q.FSelectAllColumns, "all");
    w.Flag(q.FJoinedResult, "joined");
    w.Text("into", q.FResultTableName);
    w.Text("index", q.FResultIndexName);
    w.Text("newname", q.FNewResultTableName);
    w.Flag(q.FOnlyIfExists, "ifexists");
    w.Flag(q.FOnlyIfNotExists, "ifnotexists");

    if (!q.FSourceTables.empty()) {
        w.Open("tables");
        for (const auto &t : q.FSourceTables) {
            std::string entry = t->TableName();
            if (t->AliasName() != t->TableName())
                entry += "=" + t->AliasName();
            if (t->FExclusive)
                entry += "!";
            w.Word(entry + "@" + std::to_string(t->FLine) + ":" + std::to_string(t->FColumn));
        }
        w.Close();
    }
    if (!q.FResultFields.empty()) {
        w.Open("cols");
        for (const auto &f : q.FResultFields) {
            // The result name is added just when FAutoResultName is off: Code named n gives
            // Code=n, or ~Code=n if the column is hidden.
            std::string entry = f->FIsHidden ? "~" + f->FExpressionLiteral : f->FExpressionLiteral;
            if (!f->FAutoResultName)
                entry += "=" + f->FResultName;
            w.Word(entry);
        }
        w.Close();
    }
    for (const auto &j : q.FJoinExpressions)
        w.Word("join" + std::to_string(j->FJoinType) + "(" + j->FTargetTable->AliasName() + " " + Tree(j->FJoinTokens) +
               ")");
    if (q.FHasWhereExpression)
        w.Word("where(" + Tree(q.FWhereExpressionTokens) + ")");
    if (!q.FGroupByFields.empty()) {
        w.Open("group");
        // A nonzero FFieldNum prints as a number, such as #2; zero falls back to the expression
        // text.
        for (const auto &g : q.FGroupByFields)
            w.Word(g->FFieldNum != 0 ? "#" + std::to_string(g->FFieldNum) : g->FExpressionLiteral);
        w.Close();
    }
    if (q.FHasHavingExpression)
        w.Word("having(" + Tree(q.FHavingExpressionTokens) + ")");
    if (!q.FOrderByFields.empty()) {
        w.Open(q.FAutoOrderedResult ? "autoorder" : "order");
        // The inner parentheses matter: + binds tighter than ?:, so without them the text before
        // the question mark would become part of the condition.
        for (const auto &o : q.FOrderByFields)
            w.Word((o->FFieldNum != 0 ? "#" + std::to_string(o->FFieldNum) : o->FExpressionLiteral) +
                   (o->FDescending ? " desc" : ""));
        w.Close();
    }
    w.Flag(q.FOrderByCaseInsensitive, "nocase");
    w.Value("top", q.FTopRows, -1);
    // A comparison with the starting value 0 would hide a locale that was set to 0, so the flag
    // decides.
    if (q.FLocaleIDSet)
        w.Word("locale=" + std::to_string(q.FLocaleID));
    if (q.FEncryptedSet)
        w.Word(std::string(q.FEncrypted ? "encrypted=" : "unencrypted=") + q.FEncryptionPassword);
    w.Flag(q.FNoJoinOptimizations, "nojoinoptimize");
    w.Flag(q.FJoinOptimizeCosts, "joinoptimizecosts");

    if (!q.FUpdateFields.empty()) {
        w.Open("set");
        for (const auto &f : q.FUpdateFields)
            w.Word(f->FAliasName.empty() ? f->FFieldName : f->FAliasName + "." + f->FFieldName);
        w.Close();
    }
    if (!q.FUpdateValues.empty()) {
        w.Open("values");
        for (const auto &v : q.FUpdateValues)
            w.Word(v->FExpressionLiteral);
        w.Close();
    }
    if (q.FCommitIntervalSet)
        w.Word("interval=" + std::to_string(q.FCommitInterval));
    w.Flag(q.FCommitFlush, "flush");
    // Null means no list and prints nothing, while an empty list prints with().
    if (q.FTransactionTables != nullptr) {
        w.Open("with");
        for (const auto &name : *q.FTransactionTables)
            w.Word(name);
        w.Close();
    }

    // The entry is built by hand, blanks included, and passed to Word once. If several of the
    // three flags are set, the first in the order add, redefine, drop gives the prefix. A required
    // new field Note of type 1 and length 20 gives add(Note t1/20.0 required).
    for (const auto &f : q.FCreateFields) {
        std::string entry = f->FAddField ? "add" : f->FRedefineField ? "redefine" : f->FDropField ? "drop" : "field";
        entry += "(" + f->FFieldName;
        if (!f->FNewFieldName.empty())
            entry += ">" + f->FNewFieldName;
        if (f->FDataType != dtUnknown)
            entry += " t" + std::to_string(f->FDataType) + "/" + std::to_string(f->FLength) + "." +
                     std::to_string(f->FDecimals);
        if (f->FOnlyIfExists)
            entry += " ifexists";
        if (f->FOnlyIfNotExists)
            entry += " ifnotexists";
        if (f->FAtPos != 0)
            entry += " at=" + std::to_string(f->FAtPos);
        if (f->FDescriptionSet)
            entry += " desc=" + f->FDescription;
        if (f->FRequiredSet)
            entry += f->FRequired ? " required" : " nullable";
        if (f->FDefaultValueSet)
            entry += " default=" + f->FDefaultValue;
        if (f->FMinimumValueSet)
            entry += " min=" + f->FMinimumValue;
        if (f->FMaximumValueSet)
            entry += " max=" + f->FMaximumValue;
        if (f->FCharCaseSet)
            entry += " case=" + std::to_string(f->FCharCase);
        if (f->FCompressionSet)
            entry += " compress=" + std::to_string(f->FCompression);
        w.Word(entry + ")");
    }
    auto index = [&w](const TCreateIndex &i, std::string_view Kind) {
        std::string entry = std::string(Kind) + "(" + i.FIndexName + ":";
        for (const auto &f : i.FFieldsList)
            entry += " " + f->FFieldName + (f->FDescending ? " desc" : "");
        if (i.FUnique)
            entry += " unique";
        if (i.FCaseInsensitive)
            entry += " nocase";
        if (i.FCompressionLevel != 0)
            entry += " compress=" + std::to_string(i.FCompressionLevel);
        if (i.FNoKeyStats)
            entry += " nokeystats";
        if (i.FAddIndex)
            entry += " add";
        if (i.FRedefineIndex)
            entry += " redefine";
        if (i.FDropIndex)
            entry += " drop";
        w.Word(entry + " @" + std::to_string(i.FLine) + ":" + std::to_string(i.FColumn) + ")");
    };
    for (const auto &i : q.FCreateIndexes)
        index(*i, "idx");
    if (q.FCreateTextIndex != nullptr)
        index(*q.FCreateTextIndex, "textidx");
    // Words are joined with a bar, as in stopwords=the|and; a list set to empty still prints
    // stopwords=.
    if (q.FStopWordsSet) {
        std::string words;
        for (int i = 0; i < q.FStopWords.Count(); ++i)
            words += (i == 0 ? "" : "|") + q.FStopWords.Strings(i);
        w.Word("stopwords=" + words);
    }
    if (q.FSpaceCharsSet)
        w.Word("space=" + CharSetToString(q.FSpaceChars));
    if (q.FIncludeCharsSet)
        w.Word("include=" + CharSetToString(q.FIncludeChars));
    if (q.FDescriptionSet)
        w.Word("desc=" + q.FDescription);
    if (q.FIndexPageSizeSet)
        w.Word("pagesize=" + std::to_string(q.FIndexPageSize));
    if (q.FBlobBlockSizeSet)
        w.Word("blocksize=" + std::to_string(q.FBlobBlockSize));
    if (q.FUserMajorVersionSet)
        w.Word("major=" + std::to_string(q.FUserMajorVersion));
    if (q.FUserMinorVersionSet)
        w.Word("minor=" + std::to_string(q.FUserMinorVersion));
    w.Value("lastautoinc", q.FLastAutoInc, -1);
    w.Flag(q.FNoBackups, "nobackup");
    w.Flag(q.FForceIndexRebuild, "forceindexrebuild");
    w.Flag(q.FResultExclusive, "exclusive");
    w.Text("file", q.FResultFile);
    // The cast prints the character's code, so a semicolon shows as delimiter=59 and a tab, which
    // would be hard to see, as delimiter=9.
    w.Value("delimiter", static_cast<int>(q.FDelimiter), static_cast<int>(','));
    w.Flag(q.FHeaders, "headers");
    if (q.FFields != nullptr) {
        w.Open("columns");
        for (const auto &name : *q.FFields)
            w.Word(name);
        w.Close();
    }
    if (q.FDateFormat != "yyyy-mm-dd")
        w.Word("date=" + q.FDateFormat);
    if (q.FTimeFormat != "hh:mm:ss.zzz ampm")
        w.Word("time=" + q.FTimeFormat);
    w.Value("decimal", static_cast<int>(q.FDecSeparator), static_cast<int>('.'));

    // The inner dump begins right after the brace, as in sub{k1. The closing brace is appended
    // directly, because Word would put a blank before it.
    for (const auto &sub : q.FSubQueries) {
        w.Word(sub->FSubSelectType == stInsertSelect ? "insertselect{" : "sub{");
        Dump(*sub, w);
        w.FText += '}';
    }
    for (const auto &merged : q.FMergeQueries) {
        w.Word("merge" + std::to_string(merged->FMergeType) + "{");
        Dump(*merged, w);
        w.FText += '}';
    }
}

} // namespace

std::string DumpQuery(const TDataQuery &Query) {
    Writer w;
    Dump(Query, w);
    return w.FText;
}

} // namespace engine::testing
