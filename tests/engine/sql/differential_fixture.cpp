/*
 * Two parallel recursive walks turn one condition tree into text, for SQLite and for this engine,
 * so that both can be asked the same question. The rows they answer with are then compared cell by
 * cell. Both walks rely on the tree's shape: And and Or read two Parts, Not reads one, and leaves
 * read no Parts.
 */
#include "differential_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine::testing {

std::string Translate(const Cond &C) {
    switch (C.What) {
    case Cond::Compare: {
        if (C.Of == Kind::Text)
            return "(coalesce(" + C.Left + ", '') " + C.Operator + " coalesce(" + C.Right + ", ''))";
        const std::string both = "(" + C.Left + " IS NULL AND " + C.Right + " IS NULL)";
        // SQLite's IS is an equality that never gives NULL: NULL IS NULL is 1, 1 IS NULL is 0.
        if (C.Operator == "=")
            return "(" + C.Left + " IS " + C.Right + ")";
        if (C.Operator == "<>")
            return "(" + C.Left + " IS NOT " + C.Right + ")";
        // The comparison is NULL once a side is, and only then is the both-NULL test used: NULL >=
        // NULL gives 1, 2 >= NULL gives 0.
        if (C.Operator == ">=" || C.Operator == "<=")
            return "coalesce(" + C.Left + " " + C.Operator + " " + C.Right + ", " + both + ")";
        return "coalesce(" + C.Left + " " + C.Operator + " " + C.Right + ", 0)";
    }
    case Cond::IsNull:
        return "(" + C.Left + " IS NULL)";
    case Cond::NotNull:
        return "(" + C.Left + " IS NOT NULL)";
    case Cond::In: {
        std::string list;
        for (const std::string &item : C.List)
            list += (list.empty() ? "" : ", ") + item;
        if (C.Of == Kind::Text)
            return "(coalesce(" + C.Left + ", '') IN (" + list + "))";
        // Without the 0, a NULL on the left would stay NULL under NOT, and SQLite would drop a row
        // that has to be kept.
        return "coalesce(" + C.Left + " IN (" + list + "), 0)";
    }
    case Cond::Like:
        return "(coalesce(" + C.Left + ", '') LIKE " + C.Right + ")";
    case Cond::And:
        return "(" + Translate(C.Parts[0]) + " AND " + Translate(C.Parts[1]) + ")";
    case Cond::Or:
        return "(" + Translate(C.Parts[0]) + " OR " + Translate(C.Parts[1]) + ")";
    case Cond::Not:
        return "(NOT " + Translate(C.Parts[0]) + ")";
    }
    return {};
}

std::string EngineText(const Cond &C) {
    switch (C.What) {
    case Cond::Compare:
        return C.Left + " " + C.Operator + " " + C.Right;
    case Cond::IsNull:
        return C.Left + " IS NULL";
    case Cond::NotNull:
        return C.Left + " IS NOT NULL";
    case Cond::In: {
        std::string list;
        for (const std::string &item : C.List)
            list += (list.empty() ? "" : ", ") + item;
        return C.Left + " IN (" + list + ")";
    }
    case Cond::Like:
        return C.Left + " LIKE " + C.Right;
    case Cond::And:
        return "(" + EngineText(C.Parts[0]) + " AND " + EngineText(C.Parts[1]) + ")";
    case Cond::Or:
        return "(" + EngineText(C.Parts[0]) + " OR " + EngineText(C.Parts[1]) + ")";
    case Cond::Not:
        return "NOT (" + EngineText(C.Parts[0]) + ")";
    }
    return {};
}

Cond AndOf(Cond A, Cond B) {
    Cond c;
    c.What = Cond::And;
    c.Parts = {std::move(A), std::move(B)};
    return c;
}

bool SameValue(const std::string &A, const std::string &B, double Tolerance) {
    if (A == B)
        return true;
    char *endA = nullptr, *endB = nullptr;
    const double a = std::strtod(A.c_str(), &endA), b = std::strtod(B.c_str(), &endB);
    // Both texts must be numbers to their last character: "NULL" and "0" differ, "7" and "7.0" go
    // on. An empty text needs its own test, as strtod stops at its end too.
    if (A.empty() || B.empty() || *endA != '\0' || *endB != '\0')
        return false;
    return std::fabs(a - b) <= Tolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
}

bool SameRows(std::vector<TextRow> A, std::vector<TextRow> B, bool Ordered, double Tolerance) {
    if (!Ordered) {
        // Ordered by cell text, so "10" comes before "9". Repeated rows stay and count.
        std::sort(A.begin(), A.end());
        std::sort(B.begin(), B.end());
    }
    if (A.size() != B.size())
        return false;
    for (size_t r = 0; r < A.size(); ++r) {
        if (A[r].size() != B[r].size())
            return false;
        for (size_t c = 0; c < A[r].size(); ++c)
            if (!SameValue(A[r][c], B[r][c], Tolerance))
                return false;
    }
    return true;
}

} // namespace engine::testing
