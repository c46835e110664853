/*
 * Turns a string of digits into the bar and space widths of a Code 128 C symbol. EncodeCode128C
 * checks the text, then appends the start symbol, the pairs, the check symbol and the stop, each
 * looked up in Patterns, while it sums the checksum.
 */
#include "platform/report/code128.h"

namespace report {

namespace {

// Bar and space widths of symbol values 0 to 106 (105 is start C, 106 the
// stop with its final bar).
constexpr const char *Patterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211",  "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113",  "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113",  "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",  "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112",  "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112",  "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",  "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

constexpr int StartC = 105;
constexpr int Stop = 106;

// The index is not checked, so symbol must be 0 to 106; digit pairs reach at most 99 and the check
// symbol 102. The stop adds seven widths, the other symbols six.
void Append(std::vector<int> &widths, int symbol) {
    for (const char *p = Patterns[symbol]; *p != '\0'; ++p)
        widths.push_back(*p - '0');
}

} // namespace

std::vector<int> EncodeCode128C(const std::string &digits) {
    if (digits.empty() || digits.size() % 2 != 0)
        return {};
    for (char c : digits)
        if (c < '0' || c > '9')
            return {};

    std::vector<int> widths;
    Append(widths, StartC);
    long checksum = StartC;
    for (size_t i = 0; i < digits.size(); i += 2) {
        int value = (digits[i] - '0') * 10 + (digits[i + 1] - '0');
        // Pairs are weighted by position from 1, and the start symbol counts once. "1234" gives
        // 105 + 1 * 12 + 2 * 34 = 185, and 185 % 103 = 82 is the check symbol; the result has 6 +
        // 12 + 6 + 7 = 31 widths.
        checksum += static_cast<long>(i / 2 + 1) * value;
        Append(widths, value);
    }
    Append(widths, static_cast<int>(checksum % 103));
    Append(widths, Stop);
    return widths;
}

} // namespace report
