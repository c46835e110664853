/*
 * Answers whether document codes are acceptable and prepares text for XML. State, country,
 * service-item and municipality codes are checked against the constant tables below, some followed
 * by a check-digit sum; the municipality check also relies on the state lookup for its first two
 * digits. Document numbers are handed to the lookups validator, whose empty result means no fault.
 * The XML text routine appends straight to the caller's string, and date texts are built from
 * zero-padded integers.
 */
#include "nfe/document/code_rules.h"

#include <algorithm>
#include <array>

#include "lookups/validator.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace {

struct UF {
    const char *sigla;
    int codigo;
};
// The codes 90 and 91 stay out of the table because they map one way only: both read as "DF",
// while "DF" gives 53.
constexpr UF UFs[] = {
    {"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53}, {"ES", 32}, {"GO", 52},
    {"MA", 21}, {"MT", 51}, {"MS", 50}, {"MG", 31}, {"PA", 15}, {"PB", 25}, {"PR", 41}, {"PE", 26}, {"PI", 22},
    {"RJ", 33}, {"RN", 24}, {"RS", 43}, {"RO", 11}, {"RR", 14}, {"SC", 42}, {"SP", 35}, {"SE", 28}, {"TO", 17},
};

// The size must match the number of codes: places left over would be filled with 0, and country
// code 0 would then count as listed.
constexpr std::array<int, 240> Paises = {
    132,  175,  230,  310,  370,  400,  418,  434,  477,  531,  590,  639,  647,  655,  698,  728,  736,  779,  809,
    817,  833,  850,  876,  884,  906,  930,  973,  981,  1015, 1058, 1082, 1112, 1155, 1198, 1279, 1376, 1414, 1457,
    1490, 1504, 1508, 1511, 1538, 1546, 1589, 1600, 1619, 1635, 1651, 1694, 1732, 1775, 1830, 1872, 1902, 1937, 1953,
    1961, 1988, 1996, 2291, 2321, 2356, 2399, 2402, 2437, 2445, 2453, 2461, 2470, 2496, 2518, 2534, 2550, 2593, 2674,
    2712, 2755, 2810, 2852, 2895, 2917, 2933, 2976, 3018, 3050, 3093, 3131, 3174, 3255, 3298, 3310, 3344, 3379, 3417,
    3450, 3514, 3557, 3573, 3595, 3611, 3654, 3697, 3727, 3751, 3794, 3832, 3867, 3913, 3964, 3999, 4030, 4111, 4200,
    4235, 4260, 4278, 4316, 4340, 4383, 4405, 4421, 4456, 4472, 4499, 4502, 4525, 4553, 4588, 4618, 4642, 4677, 4723,
    4740, 4766, 4774, 4855, 4880, 4901, 4936, 4944, 4952, 4979, 4985, 4995, 5010, 5053, 5070, 5088, 5118, 5177, 5215,
    5258, 5282, 5312, 5355, 5380, 5428, 5452, 5487, 5517, 5568, 5665, 5738, 5754, 5762, 5800, 5860, 5894, 5932, 5991,
    6033, 6076, 6114, 6238, 6254, 6289, 6408, 6475, 6602, 6653, 6700, 6750, 6769, 6777, 6781, 6858, 6874, 6904, 6912,
    6955, 6971, 7005, 7056, 7102, 7153, 7285, 7315, 7358, 7370, 7412, 7447, 7480, 7501, 7544, 7560, 7595, 7641, 7676,
    7706, 7722, 7765, 7803, 7820, 7838, 7889, 7919, 7951, 8001, 8052, 8109, 8150, 8206, 8230, 8249, 8273, 8281, 8311,
    8338, 8451, 8478, 8486, 8508, 8583, 8630, 8664, 8702, 8737, 8885, 8907,
};

// Service items of the municipal service tax, as inclusive ranges.
constexpr std::pair<int, int> ItensServico[] = {
    {101, 108},   {201, 201},   {302, 305},   {401, 423},   {501, 509},   {601, 605},   {701, 713},
    {716, 722},   {801, 802},   {901, 903},   {1001, 1010}, {1101, 1104}, {1201, 1217}, {1302, 1305},
    {1401, 1413}, {1501, 1518}, {1601, 1601}, {1701, 1706}, {1708, 1724}, {1801, 1801}, {1901, 1901},
    {2001, 2003}, {2101, 2101}, {2201, 2201}, {2301, 2301}, {2401, 2401}, {2501, 2504}, {2601, 2601},
    {2701, 2701}, {2801, 2801}, {2901, 2901}, {3001, 3001}, {3101, 3101}, {3201, 3201}, {3301, 3301},
    {3401, 3401}, {3501, 3501}, {3601, 3601}, {3701, 3701}, {3801, 3801}, {3901, 3901}, {4001, 4001},
};

// Municipalities created after the check-digit rule; their codes stand as
// they were published.
constexpr int MunicipiosExcecao[] = {2201919, 2202251, 2201988, 2611533, 3117836, 3152131, 4305871, 5203939, 5203962};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string SiglaDoCodigoUF(int Codigo) {
    if (Codigo == 90 || Codigo == 91)
        return "DF";
    for (const auto &uf : UFs) {
        if (uf.codigo == Codigo)
            return uf.sigla;
    }
    return {};
}

int CodigoDaSiglaUF(std::string_view Sigla) {
    for (const auto &uf : UFs) {
        if (Sigla == uf.sigla)
            return uf.codigo;
    }
    return 0;
}

bool CodigoUFValido(int Codigo) {
    return !SiglaDoCodigoUF(Codigo).empty();
}

bool SiglaUFValida(std::string_view Sigla) {
    return Sigla == "EX" || CodigoDaSiglaUF(Sigla) != 0;
}

// Judges the last four digits, padded with zeros on the left. The first three, weighted 4, 3 and
// 2, give the check digit: 1058 sums to 14, remainder 3, digit 8. A listed code returns 1 before
// this sum, so its last digit need not agree.
int SituacaoCodigoPais(int Codigo) {
    std::string s = std::to_string(Codigo);
    if (s.size() > 4)
        s = s.substr(s.size() - 4);
    s.insert(0, 4 - s.size(), '0');
    if (!std::all_of(s.begin(), s.end(), IsDigit))
        return -1; // a negative code
    const int last4 = std::stoi(s);
    if (std::find(Paises.begin(), Paises.end(), last4) != Paises.end())
        return 1;
    const int sum = 4 * (s[0] - '0') + 3 * (s[1] - '0') + 2 * (s[2] - '0');
    const int r = sum % 11;
    const int digit = r < 2 ? 0 : 11 - r;
    return s[3] - '0' == digit ? 0 : -1;
}

// The gaps between the ranges count: 713 and 716 pass, 714 and 715 do not.
bool ItemServicoValido(int Codigo) {
    return std::any_of(std::begin(ItensServico), std::end(ItensServico),
                       [&](auto r) { return Codigo >= r.first && Codigo <= r.second; });
}

bool CodigoMunicipioValido(int Codigo) {
    // Accepted here because the state test below would refuse its first two digits, 99.
    if (Codigo == 9999999)
        return true;
    const std::string s = std::to_string(Codigo);
    // A code whose first six digits belong to a listed municipality is judged
    // by the list alone.
    for (int excecao : MunicipiosExcecao) {
        // 2201919 is listed, so 2201911, which shares its first six digits, fails without reaching
        // the check-digit sum.
        if (s.size() >= 6 && std::to_string(excecao).compare(0, 6, s, 0, 6) == 0) {
            return std::find(std::begin(MunicipiosExcecao), std::end(MunicipiosExcecao), Codigo) !=
                   std::end(MunicipiosExcecao);
        }
    }
    // Seven characters could still include a minus sign, which must be excluded before the digits
    // are converted.
    if (s.size() != 7 || !std::all_of(s.begin(), s.end(), IsDigit))
        return false;
    if (!CodigoUFValido(std::stoi(s.substr(0, 2))) || s.compare(2, 4, "0000") == 0)
        return false;
    int total = 0;
    for (int i = 0; i < 6; ++i) {
        // Weights alternate 1 and 2, and a two-digit product counts as the sum of its digits: 7
        // doubled is 14 and adds 5.
        const int product = (s[i] - '0') * (i % 2 == 0 ? 1 : 2);
        total += product >= 10 ? product / 10 + product % 10 : product;
    }
    // For 3550308 the parts are 3, 1, 5, 0, 3 and 0, total 12, so the digit is 8. A total ending
    // in 0 gives 0 rather than 10.
    const int digit = total % 10 == 0 ? 0 : 10 - total % 10;
    return s[6] - '0' == digit;
}

bool InscricaoSuframaValida(std::string_view Inscricao) {
    const std::string d = rtl::SomenteDigitos(Inscricao);
    if (d.size() < 9)
        return false;
    int sum = 0;
    // Weights fall from 9 to 2 over the first eight digits: 10000000 sums to 9 and needs a ninth
    // digit of 2. Digits past the ninth are not looked at.
    for (int i = 0; i < 8; ++i)
        sum += (9 - i) * (d[i] - '0');
    int digit = 11 - sum % 11;
    if (digit > 9)
        digit = 0;
    return d[8] - '0' == digit;
}

bool ModeloNFRefValido(int Modelo, double Versao) {
    if (Versao >= 4.0)
        return Modelo == 1 || Modelo == 2;
    return Modelo == 1;
}

bool CNPJValido(std::string_view CNPJ) {
    return lookups::ChecarCNPJ(CNPJ).empty();
}
bool CPFValido(std::string_view CPF) {
    return lookups::ChecarCPF(CPF).empty();
}
bool CNPJouCPFValido(std::string_view Documento) {
    // Punctuation does not count, and 11 digits or fewer, none included, are judged as a CPF.
    return rtl::SomenteDigitos(Documento).size() > 11 ? CNPJValido(Documento) : CPFValido(Documento);
}
bool GTINValido(std::string_view GTIN) {
    return lookups::ChecarGTIN(GTIN).empty();
}
bool PrefixoGTINValido(std::string_view GTIN) {
    return lookups::ChecarPrefixoGTIN(GTIN).empty();
}
bool IEValida(std::string_view IE, std::string_view UF) {
    return lookups::ChecarIE(IE, UF).empty();
}

std::string LimparTextoParaXML(bool RetirarEspacos, std::string_view Texto, bool RetirarAcentos,
                               bool SubstituirQuebrasLinha, std::string_view QuebraDeLinha) {
    std::string s;
    AcrescentarTextoParaXML(s, RetirarEspacos, Texto, RetirarAcentos, SubstituirQuebrasLinha, QuebraDeLinha);
    return s;
}

namespace {

// Bytes that folding accents changes: controls other than LF and CR, DEL and
// everything outside ASCII.
bool MudaSemAcentos(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x7F || (u < 0x20 && c != '\n' && c != '\r');
}

} // namespace

// The steps, in their order: fold accents, escape the five characters,
// collapse blank runs, turn CR LF, CR and LF into the line-break text (only
// when the text holds more than blanks and controls), trim blanks and
// controls at both ends. Entities hold no blank or line break, so the steps
// after folding can share one pass over the text.
void AcrescentarTextoParaXML(std::string &Saida, bool RetirarEspacos, std::string_view Texto, bool RetirarAcentos,
                             bool SubstituirQuebrasLinha, std::string_view QuebraDeLinha) {
    // Declared outside the branch because `Texto` is made to view it and the loop reads it.
    // `Texto` and `QuebraDeLinha` must not view `Saida`, whose buffer may move as it grows.
    std::string semAcentos;
    if (RetirarAcentos && std::any_of(Texto.begin(), Texto.end(), MudaSemAcentos)) {
        semAcentos = rtl::RemoverAcentosASCII(Texto);
        Texto = semAcentos;
    }
    const std::size_t inicio = Saida.size();
    bool espacoAntes = false; // the character before was a blank
    bool visivel = false;     // some character is more than a blank or control
    for (std::size_t i = 0; i < Texto.size(); ++i) {
        const char c = Texto[i];
        if (c == ' ') {
            if (!(RetirarEspacos && espacoAntes))
                Saida += ' ';
            espacoAntes = true;
            continue;
        }
        espacoAntes = false;
        if (const char *entidade = rtl::EntidadeXML(c)) {
            Saida += entidade;
            visivel = true;
        } else if (c == '\r' || c == '\n') {
            if (SubstituirQuebrasLinha) {
                // CR LF is one break and must give one replacement, so the LF is skipped.
                if (c == '\r' && i + 1 < Texto.size() && Texto[i + 1] == '\n')
                    ++i;
                // `visivel` stays as it is, so a text of nothing but breaks ends up empty even
                // when the replacement is visible.
                Saida += QuebraDeLinha;
            } else {
                Saida += c;
            }
        } else {
            Saida += c;
            visivel = visivel || !rtl::IsControlOrSpace(c);
        }
    }
    // A text of blanks and controls alone keeps its line breaks, and so
    // trims away whole.
    if (!visivel) {
        Saida.resize(inicio);
        return;
    }
    const std::string_view aparado = rtl::TrimControls(std::string_view(Saida).substr(inicio));
    // `aparado` views `Saida`, so its offset is taken before any change, and the tail is cut
    // before the front so that the offset still holds. With "k=" in `Saida` and "  ab " appended,
    // `inicio` is 2 and `primeiro` 4; the resize to 6 and the erase of 2 leave "k=ab".
    const std::size_t primeiro = static_cast<std::size_t>(aparado.data() - Saida.data());
    Saida.resize(primeiro + aparado.size());
    Saida.erase(inicio, primeiro - inicio);
}

std::string DataHoraISO(rtl::TDateTime DataHora) {
    rtl::Word y, m, d, h, n, s, ms;
    rtl::DecodeDateTime(DataHora, y, m, d, h, n, s, ms);
    return InteiroComZeros(y, 4) + "-" + InteiroComZeros(m, 2) + "-" + InteiroComZeros(d, 2) + "T" +
           InteiroComZeros(h, 2) + ":" + InteiroComZeros(n, 2) + ":" + InteiroComZeros(s, 2);
}

std::string InteiroComZeros(std::int64_t Valor, int n) {
    if (n <= 0)
        return {};
    // With `n` zeros in front the text has more than `n` characters, so the cut from the end is
    // always in range: 7 with `n` 3 goes from "0007" to "007".
    const std::string s = std::string(static_cast<size_t>(n), '0') + std::to_string(Valor);
    return s.substr(s.size() - static_cast<size_t>(n));
}

} // namespace nfe
