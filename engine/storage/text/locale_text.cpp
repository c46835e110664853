#include "engine/storage/text/locale_text.h"

#include "engine/storage/text/collation_tables.h"

namespace engine {
namespace {

// The part of a text that takes part in a comparison: up to its first zero
// byte, and at most MaxLen characters when MaxLen is positive.
std::string_view Effective(std::string_view S, int MaxLen) {
    if (MaxLen > 0 && S.size() > static_cast<size_t>(MaxLen))
        S = S.substr(0, MaxLen);
    const size_t Zero = S.find('\0');
    return Zero == std::string_view::npos ? S : S.substr(0, Zero);
}

int Sign(int Difference) {
    return (Difference > 0) - (Difference < 0);
}

// Locale 0: unsigned bytes, the shorter text first when one is a prefix of
// the other (its terminator is the lowest byte).
int CompareBytes(std::string_view A, std::string_view B, bool CaseInsensitive) {
    const size_t Common = A.size() < B.size() ? A.size() : B.size();
    for (size_t I = 0; I < Common; ++I) {
        unsigned char X = static_cast<unsigned char>(A[I]);
        unsigned char Y = static_cast<unsigned char>(B[I]);
        if (CaseInsensitive) {
            X = Cp1252UpperCase[X];
            Y = Cp1252UpperCase[Y];
        }
        if (X != Y)
            return X < Y ? -1 : 1;
    }
    return Sign(static_cast<int>(A.size() > B.size()) - static_cast<int>(A.size() < B.size()));
}

// Walks a text as collation units: most bytes give one unit, an expanding
// character gives two with the same case.
class TUnitReader {
public:
    TUnitReader(const TCollationWeights *Table, std::string_view S) : FTable(Table), FText(S) {}

    // False at the end of the text.
    bool Next(uint16_t &Primary, uint8_t &Case) {
        if (FPending != 0) {
            Primary = FPending;
            Case = FPendingCase;
            FPending = 0;
            return true;
        }
        if (FPos >= FText.size())
            return false;
        const TCollationWeights &W = FTable[static_cast<unsigned char>(FText[FPos++])];
        Primary = W.Primary;
        Case = W.Case;
        FPending = W.Expansion;
        FPendingCase = W.Case;
        return true;
    }

private:
    const TCollationWeights *FTable;
    std::string_view FText;
    size_t FPos = 0;
    uint16_t FPending = 0;
    uint8_t FPendingCase = 0;
};

// Linguistic order: the primary weights of both texts decide first; only
// when they are equal throughout does the first difference of case decide
// (lower case first). Accents never decide. Comparing the unit sequences
// lexicographically keeps the order total and transitive.
int CompareLinguistic(const TCollationWeights *Table, std::string_view A, std::string_view B, bool CaseInsensitive) {
    TUnitReader X(Table, A), Y(Table, B);
    int CaseOrder = 0;
    for (;;) {
        uint16_t PX = 0, PY = 0;
        uint8_t CX = 0, CY = 0;
        const bool HasX = X.Next(PX, CX);
        const bool HasY = Y.Next(PY, CY);
        if (!HasX || !HasY) {
            if (HasX != HasY)
                return HasX ? 1 : -1;
            break;
        }
        if (PX != PY)
            return PX < PY ? -1 : 1;
        if (CaseOrder == 0 && CX != CY)
            CaseOrder = CX < CY ? -1 : 1;
    }
    return CaseInsensitive ? 0 : CaseOrder;
}

void MapInPlace(const uint8_t *Map, char *S) {
    if (S == nullptr)
        return;
    for (; *S != '\0'; ++S)
        *S = static_cast<char>(Map[static_cast<unsigned char>(*S)]);
}

void MapInPlace(const uint8_t *Map, std::string &S) {
    for (char &C : S)
        C = static_cast<char>(Map[static_cast<unsigned char>(C)]);
}

} // namespace

int LocaleCompareChar(int32_t Locale, char A, char B) {
    if (Locale == 0) {
        const unsigned char X = static_cast<unsigned char>(A), Y = static_cast<unsigned char>(B);
        return X == Y ? 0 : (X < Y ? -1 : 1);
    }
    return LocaleCompareStr(Locale, std::string_view(&A, 1), std::string_view(&B, 1), false, 0);
}

int LocaleCompareStr(int32_t Locale, std::string_view S1, std::string_view S2, bool CaseInsensitive, int MaxLen) {
    const std::string_view A = Effective(S1, MaxLen), B = Effective(S2, MaxLen);
    if (Locale == 0)
        return CompareBytes(A, B, CaseInsensitive);
    return CompareLinguistic(CollationOf(Locale), A, B, CaseInsensitive);
}

int CompareShortText(std::string_view A, std::string_view B) {
    return LocaleCompareStr(UserDefaultLocaleID, A, B, true);
}

// The case maps are those of the code page whatever the locale: none of the
// locales of the code page maps a letter differently.
void LocaleUpperCase(int32_t, char *S) {
    MapInPlace(Cp1252UpperCase, S);
}
void LocaleLowerCase(int32_t, char *S) {
    MapInPlace(Cp1252LowerCase, S);
}
void LocaleUpperCase(int32_t, std::string &S) {
    MapInPlace(Cp1252UpperCase, S);
}
void LocaleLowerCase(int32_t, std::string &S) {
    MapInPlace(Cp1252LowerCase, S);
}

unsigned char LocaleUpperChar(int32_t, unsigned char C) {
    return Cp1252UpperCase[C];
}
unsigned char LocaleLowerChar(int32_t, unsigned char C) {
    return Cp1252LowerCase[C];
}

} // namespace engine
