// Every text the SQL engine writes into an error message or a query plan, as
// it stands. Texts that take a name or a number end where it follows.
#pragma once

#include <string_view>

namespace engine::sqltext {

// Limits of the query model, raised at the item that overflows.
inline constexpr std::string_view MaxColumnsExceeded = "Maximum number of columns (1024) exceeded";
// The 30 is typed into the text and not taken from a constant, so a new limit in the model has to
// be written here as well, or the message names the old one.
inline constexpr std::string_view MaxSecondaryIndexesExceeded = "Maximum number of secondary indexes (30) exceeded";
// This 128 too is part of the text. MaxOrderByStart and MaxGroupByStart work otherwise: they stop
// at the parenthesis and let the caller write the number.
inline constexpr std::string_view MaxIndexColumnsExceeded = "Maximum number of index columns (128) exceeded";

// Table definitions: a column added twice, a primary key added over a user's
// own, and a transfer file a server session may not reach.
inline constexpr std::string_view DuplicateColumnStart = "Duplicate ";
// A start and end pair carries the spaces around the value between them, so the value is written
// bare. The pieces are string_views, which std::string takes by append; operator+ between the two
// arrives only with C++26.
inline constexpr std::string_view DuplicateColumnEnd = " column not allowed";
inline constexpr std::string_view PrimaryIndexByAdd = "Cannot REDEFINE an existing primary index using the ADD keyword";
inline constexpr std::string_view FileOutsideDatabaseStart = "The file ";
// Around a file name the pair reads: The file data.txt must lie inside the database's folder. The
// space at the front belongs to the pair, so the name needs none after it.
inline constexpr std::string_view FileOutsideDatabaseEnd = " must lie inside the database's folder";
// An ALTER TABLE without a data-lost callback stops at a value its new
// column type cannot hold.
inline constexpr std::string_view ValueNotConvertedStart = "A value of the column ";
// For a column Qty the pair gives: A value of the column Qty cannot be converted to its new type.
// It names the column but neither the value nor the record.
inline constexpr std::string_view ValueNotConvertedEnd = " cannot be converted to its new type";

// Clause items.
inline constexpr std::string_view NonAggregatedColumn = "Invalid use of non-aggregated column in expression";
// Meant for one aggregate inside another, such as SUM(MAX(Price)); a column outside an aggregate
// that needs one has NonAggregatedColumn.
inline constexpr std::string_view NestedAggregates = "Invalid nesting of aggregate functions";
// The name follows the closing space. A table without a correlation name takes its base name as
// one (TSourceTable::SetTableName), so FROM orders, orders clashes, and so do two tables called
// orders in different folders, until one of them is given a name of its own.
inline constexpr std::string_view DuplicateCorrelationName = "Duplicate table or table correlation name ";
// This and the next two are items and not sentences: they have no article before them and no full
// stop, so that they fit between ExpectedStart and ButInsteadFound.
inline constexpr std::string_view CharCaseWords = "UPPER, LOWER, or NOCHANGE";
inline constexpr std::string_view IntegerWord = "Integer";
inline constexpr std::string_view NonEmptyCharConstant = "non-empty character constant";
// The prefix Internal error is written out in each text that has it. Code that raises one must not
// add it again.
inline constexpr std::string_view SubSelectNotExecutable = "Internal error: sub-select filters are not available";
// The context of a statement before its leading keywords are read.
inline constexpr std::string_view StatementContext = "SQL statement";

// The statement parsers' items: what an error says was expected. Keywords
// and symbols expected on their own are their own items.
inline constexpr std::string_view StatementKeywords = "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, "
                                                      "EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, "
                                                      "START, ROLLBACK, or COMMIT";
// UNIQUE and NOCASE are listed beside TABLE and INDEX because they can come before INDEX, as in
// CREATE UNIQUE INDEX. DropWords has no need of them, since an index is dropped by its name.
inline constexpr std::string_view CreateWords = "TABLE, INDEX, UNIQUE, or NOCASE";
inline constexpr std::string_view DropWords = "TABLE or INDEX";
inline constexpr std::string_view EndOfStatement = "end of statement";
inline constexpr std::string_view TableNameItem = "table name";
inline constexpr std::string_view CorrelationNameItem = "table correlation name";
inline constexpr std::string_view LocaleCodeItem = "locale code";
inline constexpr std::string_view LocaleConstantItem = "locale constant";
inline constexpr std::string_view StringItem = "String";
inline constexpr std::string_view ValuesOrSelect = "VALUES or SELECT";
inline constexpr std::string_view UpdateTableName = "UPDATE table name";
inline constexpr std::string_view UpdateCorrelationName = "UPDATE table correlation name";
// Both words may be given together, which is why the item says and/or where the other lists say
// or.
inline constexpr std::string_view IntervalOrFlush = "INTERVAL and/or FLUSH";
inline constexpr std::string_view IndexCompressionWords = "FULL, DUPBYTE, TRAILBYTE, or NONE";
inline constexpr std::string_view MajorOrMinor = "MAJOR or MINOR";
inline constexpr std::string_view IndexNameItem = "index name";
inline constexpr std::string_view FileNameItem = "file name";
inline constexpr std::string_view ColumnNameItem = "column name";
inline constexpr std::string_view DateFormatItem = "date format string";
inline constexpr std::string_view TimeFormatItem = "time format string";
inline constexpr std::string_view DefaultItem = "default expression";
inline constexpr std::string_view MinimumItem = "minimum expression";
inline constexpr std::string_view MaximumItem = "maximum expression";
// Names longer than a model keeps: the item, then this.
inline constexpr std::string_view PasswordItem = "password";
// Starts with a space because an item comes before it: table name and this give table name longer
// than 255 characters. The 255 is fixed in the text and has to follow the length that the model
// keeps.
inline constexpr std::string_view LongerThanKept = " longer than 255 characters";
// A query with more tables than the join's stepping may nest, then the table
// where it went past.
inline constexpr std::string_view TooManyTables = "Query tables nested deeper than 256 levels at ";
// The expected-token error's wording, for an error reported at a place
// other than the current token.
inline constexpr std::string_view ExpectedStart = "Expected ";
// With ExpectedStart, an item and the token met, this gives for example: Expected table name but
// instead found WHERE. Both spaces are part of it, so item and token are passed without any.
inline constexpr std::string_view ButInsteadFound = " but instead found ";
// Follows the leading keywords of a statement in its context.
inline constexpr std::string_view StatementContextEnd = " SQL statement";

// Joins and the WHERE split.
inline constexpr std::string_view JoinOptimizationError = "Internal error: join optimization error";
// A kept join answers from a copy of some of the target's columns and reads the record whole,
// through the key's index, once a column outside the copy is asked for. This text is for an entry
// of the copy whose record is not found then.
inline constexpr std::string_view KeptJoinRecordMissing = "Internal error: a kept join's record is missing";
inline constexpr std::string_view JoinTablesInvalid =
    "Internal error: cannot validate table correlation names involved in join";
inline constexpr std::string_view TableFilterError = "Internal error: table filter error";
inline constexpr std::string_view JoinClauseFor = "JOIN clause expression for table ";
// Closes JoinClauseFor: JOIN clause expression for table orders is invalid.
inline constexpr std::string_view IsInvalid = " is invalid";
inline constexpr std::string_view TableCorrelationName = "Table correlation name ";
// Goes after TableCorrelationName and the name: Table correlation name o in JOIN clause expression
// is invalid. NotInFromClause starts with a space in the same way and can follow the same opening.
inline constexpr std::string_view InJoinClauseInvalid = " in JOIN clause expression is invalid";
// The table's name goes before it, and the word table is already here: orders table cannot be the
// target of a RIGHT OUTER JOIN.
inline constexpr std::string_view NotRightOuterTarget = " table cannot be the target of a RIGHT OUTER JOIN";
inline constexpr std::string_view MultipleJoinTargets =
    " is the target of multiple join conditions in the WHERE or JOIN clause";
inline constexpr std::string_view NotInFromClause = " referenced in WHERE clause is not defined in the FROM clause";

// Words of the model's enumerations.
inline constexpr std::string_view UnOptimized = "UN-OPTIMIZED";
// The words of the optimisation levels are in capitals and without spaces around them, so they fit
// after PlanIs or PlanRewrittenIs and before a piece that starts with its own space or comma.
inline constexpr std::string_view PartiallyOptimized = "PARTIALLY-OPTIMIZED";
inline constexpr std::string_view Optimized = "OPTIMIZED";
// The join words have no RIGHT OUTER JOIN among them. A plan that had to show such a join as it
// stands would need a new word here.
inline constexpr std::string_view CartesianJoin = "CARTESIAN JOIN";
inline constexpr std::string_view InnerJoin = "INNER JOIN";
inline constexpr std::string_view LeftOuterJoin = "LEFT OUTER JOIN";
// The set operation words also serve in front of PlanMergeTitleEnd, where UNION ALL gives the
// title UNION ALL query. The capital letter keeps the name apart from the C++ keyword union.
inline constexpr std::string_view Union = "UNION";
inline constexpr std::string_view UnionAll = "UNION ALL";
inline constexpr std::string_view Intersect = "INTERSECT";
inline constexpr std::string_view IntersectAll = "INTERSECT ALL";
inline constexpr std::string_view Except = "EXCEPT";
inline constexpr std::string_view ExceptAll = "EXCEPT ALL";

// Plan: header and footer.
inline constexpr std::string_view PlanVersion = "4.29 Build 1";
// Leaves its parenthesis open: after the version, the code that writes the title has to add the
// closing one.
inline constexpr std::string_view PlanStatementTitle = "SQL statement (Executed with ";
inline constexpr std::string_view PlanSubQueryTitle = "Sub-query";
inline constexpr std::string_view PlanMergeTitleEnd = " query";
// The footer is put together from this, a count, PlanRowsAffectedIn, a time and PlanSeconds, as in
// >>>>> 12 rows affected in 0.5 seconds. The words stay plural for a count of 1.
inline constexpr std::string_view PlanFooterStart = ">>>>> ";
inline constexpr std::string_view PlanRowsAffectedIn = " rows affected in ";
inline constexpr std::string_view PlanSeconds = " seconds";

// Plan: tables.
inline constexpr std::string_view PlanTablesInvolved = "Tables Involved";
// The text closes a parenthesis that it does not open, so the correlation name must be written
// with its opening one first: orders (o) table opened exclusive, has 120 rows. PlanTableOpen does
// not fit here, as it would bring the word table a second time.
inline constexpr std::string_view PlanOpenedExclusive = ") table opened exclusive, has ";
inline constexpr std::string_view PlanOpenedShared = ") table opened shared, has ";
inline constexpr std::string_view PlanRows = " rows";

// Plan: result set.
inline constexpr std::string_view PlanResultGeneration = "Result Set Generation";
inline constexpr std::string_view PlanLive = "Result set will be live";
inline constexpr std::string_view PlanCanned = "Result set will be canned";
inline constexpr std::string_view PlanRowsShape = "Result set will consist of one or more rows";
inline constexpr std::string_view PlanOneGroupedRow = "Result set will consist of one grouped row";
inline constexpr std::string_view PlanGroupedRows = "Result set will consist of one or more grouped rows";
// Ends in a colon because the columns are listed after it; the texts for a temporary index order
// do the same.
inline constexpr std::string_view PlanGroupedBy =
    "Result set will be grouped by the following column(s) using a temporary index:";
inline constexpr std::string_view PlanTheExpression = "The expression:";
// Starts in lower case because it goes on with the sentence that PlanTheExpression opens, the
// HAVING expression standing between the two. It comes after grouping because HAVING tests
// finished groups: COUNT(*) > 5 has no value until the last row of its group is counted.
inline constexpr std::string_view PlanHavingApplied =
    "will be applied to each grouped row in the result set after the result set is generated";
inline constexpr std::string_view PlanDistinctRows = "Result set will consist of one or more distinct rows";
inline constexpr std::string_view PlanDistinctRemoved =
    "Duplicate result set rows will be removed using a temporary index on all of the result set columns";
inline constexpr std::string_view PlanPhysicalOrder = "Result set will be in physical record order for the table ";
// Takes two names, first the index and then, after PlanForTheTable, the table. PlanPrimaryOrder
// has the words for the table inside it, since a primary index is not named there.
inline constexpr std::string_view PlanSecondaryOrder = "Result set will be ordered by the secondary index ";
inline constexpr std::string_view PlanForTheTable = " for the table ";
inline constexpr std::string_view PlanPrimaryOrder = "Result set will be ordered by the primary index for the table ";
inline constexpr std::string_view PlanCaseInsensitiveOrder =
    "Result set will be ordered by the following column(s) using a case-insensitive temporary index:";
// Differs from the text above in one word. The two orders are not the same: without regard to
// case, apple comes before Banana, while an order by character code puts Banana first.
inline constexpr std::string_view PlanCaseSensitiveOrder =
    "Result set will be ordered by the following column(s) using a case-sensitive temporary index:";
// Follows a column's name in the list of an order, as in Name ASC.
inline constexpr std::string_view PlanAscending = " ASC";
inline constexpr std::string_view PlanDescending = " DESC";
inline constexpr std::string_view PlanGroupingOrder =
    "Result set will be ordered by the temporary index created for the grouping";
// The compiler joins neighbouring literals without adding anything, so each piece but the last has
// to end in a space. Without the one after UNION the plan would read UNION,INTERSECT.
inline constexpr std::string_view PlanMerged = "Result set will be merged with another result set by the UNION, "
                                               "INTERSECT, or EXCEPT operations, and any distinct merging will use a "
                                               "temporary index";

// Plan: WHERE conditions.
inline constexpr std::string_view PlanWhereExecution = "WHERE Clause Execution";
// Without this note the zeros that a TEXTSEARCH() condition shows between PlanCovers and
// PlanBytesAppliedToThe would look like a condition that costs nothing to run.
inline constexpr std::string_view PlanTextSearchNote =
    "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs";
// Turning a set of matching records round also takes in the deleted ones. With 10 records, 3 of
// them matching and 2 others deleted, NOT leaves 7, and a scan has to take the 2 deleted ones out
// to arrive at 5.
inline constexpr std::string_view PlanNotNote =
    "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need for an "
    "additional record scan to remove deleted records";
inline constexpr std::string_view PlanIs = "is ";
// Used in place of PlanIs, not after it. It ends in the same word, so the optimisation level and
// the rest of the sentence follow unchanged.
inline constexpr std::string_view PlanRewrittenIs = "has been rewritten and is ";
inline constexpr std::string_view PlanCovers = ", covers ";
// The pieces from PlanIs to PlanBeforeJoins form one sentence: is OPTIMIZED, covers 40 rows or
// index keys, costs 8192 bytes, and will be applied to the orders table (o) before any joins. A
// change to one piece has to keep the spaces and commas at its joints.
inline constexpr std::string_view PlanRowsOrKeysCosts = " rows or index keys, costs ";
inline constexpr std::string_view PlanBytesAppliedToThe = " bytes, and will be applied to the ";
inline constexpr std::string_view PlanTableOpen = " table (";
inline constexpr std::string_view PlanBeforeJoins = ") before any joins";
// For the target of an OUTER join the condition waits until rows are generated: applied earlier,
// it would take records away before the join, and a row that should fail the WHERE would come back
// as a miss with NULL columns.
inline constexpr std::string_view PlanOuterTarget =
    "will be applied to each candidate row in the result set as the result set is generated due to the ";
inline constexpr std::string_view PlanBeingOuterTarget = ") being the target of an OUTER join";
// Follows a level directly, without rows or costs between: is UN-OPTIMIZED and will be applied to
// each candidate row in the orders table (o) as the result set is generated.
inline constexpr std::string_view PlanScanApplied = " and will be applied to each candidate row in the ";
inline constexpr std::string_view PlanAsGenerated = ") as the result set is generated";

// Plan: join ordering.
inline constexpr std::string_view PlanJoinOrdering = "Join Ordering";
inline constexpr std::string_view PlanWillReorder =
    "Optimizer will attempt to re-order the joins to a more optimal order";
// Belongs with PlanWillReorder. Where NOJOINOPTIMIZE is already in the statement, PlanNotAttempted
// says so instead.
inline constexpr std::string_view PlanNoJoinOptimizeHint =
    "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the joins in "
    "their declared order";
inline constexpr std::string_view PlanOptimizedJoinOrdering = "Optimized Join Ordering";
inline constexpr std::string_view PlanAlreadyOptimal =
    "The joins are already in optimal order and cannot be optimized any further";
inline constexpr std::string_view PlanNotAttempted =
    "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause";
// With a name and PlanTableOpen it reads: The driver table is the orders table (o. The closing
// parenthesis is left to the code that writes the line.
inline constexpr std::string_view PlanDriverTable = "The driver table is the ";
inline constexpr std::string_view PlanThe = "The ";
inline constexpr std::string_view PlanIsJoinedToThe = ") is joined to the ";
// Two ways to end a joined pair. This one takes just the join's word, as in with a CARTESIAN JOIN,
// which has no condition to show; PlanWithThe goes on through the word to PlanExpressionColon and
// the condition after it: with the INNER JOIN expression:.
inline constexpr std::string_view PlanWithA = ") with a ";
inline constexpr std::string_view PlanWithThe = ") with the ";
inline constexpr std::string_view PlanExpressionColon = " expression:";
// Has no spaces of its own, unlike most pieces here; where it stands between two conditions on one
// line, the writer has to add them.
inline constexpr std::string_view PlanAnd = "AND";

// Plan: sub-queries, scans and joins.
inline constexpr std::string_view PlanSubQueryExecution = "Sub-Query Execution";
// Goes after a level and before a number and PlanBytesPerRow. The cost is for one candidate row,
// so an estimate of 4096 bytes over 100 rows comes to 409600 bytes.
inline constexpr std::string_view PlanEstimatedCost = " and is estimated to cost ";
inline constexpr std::string_view PlanBytesPerRow = " bytes per candidate row";
inline constexpr std::string_view PlanScanExecution = "Scan Expression Execution";
// The level is spelled out inside the text and not taken from UnOptimized, so a change to that
// word has to be made here too.
inline constexpr std::string_view PlanScanVerdict =
    "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is generated";
inline constexpr std::string_view PlanJoinExecution = "Join Execution";
inline constexpr std::string_view PlanCostsUsed = "Costs ARE being taken into account when executing this join";
// Tells the reader to remove JOINOPTIMIZECOSTS and therefore goes with PlanCostsUsed;
// PlanCostsNotUsedHint says to add it and goes with PlanCostsNotUsed. Swapped, each hint would
// advise what the statement already does.
inline constexpr std::string_view PlanCostsUsedHint =
    "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop considering "
    "costs when optimizing this join";
inline constexpr std::string_view PlanCostsNotUsed = "Costs ARE NOT being taken into account when executing this join";
inline constexpr std::string_view PlanCostsNotUsedHint =
    "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider costs when "
    "optimizing this join";

// Statements and their execution.
inline constexpr std::string_view NotPrepared = "Internal error: the statement has not been prepared";
inline constexpr std::string_view ParameterStart = "Parameter ";
// The three endings follow ParameterStart and what identifies the parameter, as in Parameter 3 has
// no definition. They keep apart a parameter that is not described, one whose data lies outside
// what was passed, and one that is too large.
inline constexpr std::string_view ParameterMissing = " has no definition";
inline constexpr std::string_view ParameterOutside = " lies outside the parameter data";
inline constexpr std::string_view ParameterTooLarge = " is larger than a parameter value can be";
// Data changes.
inline constexpr std::string_view OnlyTargetColumns =
    "Only columns from the table being updated can be assigned a value";
inline constexpr std::string_view ColumnValueCount = "The number of columns must match the number of values";
// Built from five parts: this, the column, TypeMismatchValue, the constant and the statement's
// ending, as in type mismatch between column Price and constant value abc in INSERT statement.
inline constexpr std::string_view TypeMismatchStart = "Internal error: type mismatch between column ";
inline constexpr std::string_view TypeMismatchValue = " and constant value ";
inline constexpr std::string_view InInsertStatement = " in INSERT statement";
inline constexpr std::string_view InUpdateStatement = " in UPDATE statement";
inline constexpr std::string_view NotExecutableStart = "Execution of ";
inline constexpr std::string_view NotExecutableEnd = " is not available yet";
inline constexpr std::string_view TableStatements = "table and index statements";
inline constexpr std::string_view TransactionInProgress = "Transaction already in progress for ";
inline constexpr std::string_view NoTransactionInProgress = "No transaction in progress for ";
// Follows the name after either of the two transaction texts: No transaction in progress for Sales
// database.
inline constexpr std::string_view DatabaseWord = " database";
inline constexpr std::string_view HavingNotFound = "Expression in HAVING clause not found in source columns";
inline constexpr std::string_view AggregateOutOfRange = "Aggregate value out of range for the column ";
inline constexpr std::string_view HavingWithoutGroupBy =
    "A GROUP BY clause must exist in order to use the HAVING clause";
inline constexpr std::string_view AggregateWithoutGroupBy =
    "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing";
inline constexpr std::string_view InvalidColumnExpression = "Invalid column expression";
inline constexpr std::string_view InvalidColumnCorrelationName = "Invalid use of column correlation name ";
// The 512 is fixed here and the expression follows at the end, so the text needs no closing piece.
// MaxColumnsEnd is for the two texts below it, which stop before their number.
inline constexpr std::string_view MaxFieldSizeStart = "Maximum field size (512) exceeded for column expression ";
inline constexpr std::string_view MaxOrderByStart = "Maximum number of ORDER BY columns (";
inline constexpr std::string_view MaxGroupByStart = "Maximum number of GROUP BY columns (";
inline constexpr std::string_view MaxDistinctColumns = "Maximum number of DISTINCT columns (1024) exceeded";
// Closes the parenthesis that MaxOrderByStart or MaxGroupByStart opens: with 16 between them,
// Maximum number of ORDER BY columns (16) exceeded.
inline constexpr std::string_view MaxColumnsEnd = ") exceeded";
inline constexpr std::string_view ColumnNumberItem = "column number";
// ORDER BY and GROUP BY can give a column by its number or by its name, so each has two texts for
// a BLOB column: this one suits ORDER BY 3, the next one ORDER BY Notes.
inline constexpr std::string_view InvalidOrderByBlobNumber = "Invalid ORDER BY BLOB column number";
inline constexpr std::string_view InvalidOrderByBlobName = "Invalid ORDER BY BLOB column name";
inline constexpr std::string_view InvalidGroupByBlobNumber = "Invalid GROUP BY BLOB column number";
inline constexpr std::string_view InvalidGroupByBlobName = "Invalid GROUP BY BLOB column name";
inline constexpr std::string_view InvalidDistinctBlob = "Invalid DISTINCT BLOB column";
inline constexpr std::string_view MergeColumnCount =
    "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match";
// A merge without ALL has to find duplicate rows, which PlanMerged says is done with a temporary
// index, and BLOB columns are refused for that.
inline constexpr std::string_view MergeBlobWithoutAll = "You cannot perform a UNION, INTERSECT, or EXCEPT operation "
                                                        "without the ALL clause on queries containing BLOB columns";
inline constexpr std::string_view MergeValueOutOfRange =
    "Value of a UNION, INTERSECT, or EXCEPT query out of range for the column ";
inline constexpr std::string_view MergeTypeMismatch =
    "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation";
// An IN compares one value with the rows of the sub-query, so a second column would have nothing
// to be compared with.
inline constexpr std::string_view InSubQueryColumns = "The number of columns in an IN sub-query cannot be more than 1";
inline constexpr std::string_view IllegalExtraTable = "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions";
inline constexpr std::string_view IdentityColumn = "Identity";
// Opens a parenthesis that has to be closed after whatever is written into it.
inline constexpr std::string_view QueryTableStart = "query (";
// The same word that stands for the in-memory database in front of a table's name
// (TSourceTable::SetTableName), so a message shows the place as a statement would write it.
inline constexpr std::string_view InMemoryLocation = "Memory";

} // namespace engine::sqltext
