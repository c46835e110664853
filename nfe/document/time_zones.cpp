/*
 * Works out the UTC offset text written beside a date-time. The shared settings object decides the
 * route: the system's zone, a typed value, or the table of states. The table route picks a
 * standard and a summer offset for the state, then asks whether the moment falls in a
 * daylight-saving season. Season limits are built from calendar helpers that find Sundays of a
 * month and, through Easter, Carnival. Those helpers pass 0 along as "no date", so each step that
 * adds or subtracts days has to test for it first.
 */
#include "nfe/document/time_zones.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "platform/rtl/exceptions.h"

namespace nfe {

namespace {

// The match is exact and case-sensitive, so a state given in lower case is found in no list and
// ends with the table's default offset.
template <typename List> bool InList(std::string_view uf, const List &list) {
    for (auto s : list) {
        if (s == uf)
            return true;
    }
    return false;
}

using Siglas = std::initializer_list<std::string_view>;
// States absent here keep their standard offset all year: AM shares its offset row with MT, but
// only MT moves to the summer value.
constexpr std::string_view UFsComHorarioDeVerao[] = {"MT", "MS", "GO", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"};

// Stricter than a library number parser: a sign, a blank or a single digit is refused. The output
// is left unset on false, so callers must test the result before they read it.
bool ReadTwoDigits(std::string_view s, int &v) {
    if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9')
        return false;
    v = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

} // namespace

void TTimeZoneConf::SetModoDeteccao(TTimeZoneModoDeteccao Value) {
    FModoDeteccao = Value;
    if (FModoDeteccao != tzManual)
        FTimeZoneStr.clear();
    else if (FTimeZoneStr.empty())
        FTimeZoneStr = FusoHorarioDoSistema();
}

void TTimeZoneConf::SetTimeZoneStr(std::string_view Value) {
    if (Value == FTimeZoneStr)
        return;
    // Outside manual mode a typed value is dropped instead of stored, which keeps the text empty
    // whenever another mode is active.
    if (FModoDeteccao != tzManual) {
        FTimeZoneStr.clear();
        return;
    }
    // An empty value also lands here, because all_of is true for an empty range.
    if (std::all_of(Value.begin(), Value.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
        FTimeZoneStr = FusoHorarioDoSistema();
        return;
    }
    // The length test comes first because the fixed positions read below depend on it.
    if (Value.size() != 6)
        throw rtl::Exception("Tamanho de TimeZone deve ser 6. Ex: -03:00");
    if (Value[0] != '+' && Value[0] != '-')
        throw rtl::Exception("Primeiro caractere deve ser \"+,-\". Ex: -03:00");
    if (Value[3] != ':')
        throw rtl::Exception("Quarto caractere deve ser \":\". Ex: -03:00");
    int hour, minute;
    // The sign is applied before the range test, so the limits are uneven: "+14:00" passes while
    // "-12:00" is refused. The digits are read first, and the short circuit keeps an unset hour
    // out of the comparison.
    if (!ReadTwoDigits(Value.substr(1, 2), hour) || (Value[0] == '-' ? -hour : hour) < -11 ||
        (Value[0] == '-' ? -hour : hour) > 14) {
        throw rtl::Exception("Hora deve estar entre -11 a +14. Ex: -03:00");
    }
    if (!ReadTwoDigits(Value.substr(4, 2), minute) || minute > 59) {
        throw rtl::Exception("Minuto deve estar entre 0 a 59. Ex: -03:00");
    }
    FTimeZoneStr = Value;
}

void TTimeZoneConf::Assign(const TTimeZoneConf &Source) {
    FModoDeteccao = Source.FModoDeteccao;
    FTimeZoneStr = Source.FTimeZoneStr;
}

TTimeZoneConf &FusoHorarioCompartilhado() {
    // Callers get a reference to the one object, so a change made through it affects each later
    // offset that consults the mode.
    static TTimeZoneConf conf;
    return conf;
}

std::string FusoHorarioDoSistema() {
    tzset(); // the reentrant conversion alone would keep a stale zone
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff counts seconds east of UTC. For -10800 this gives -180 minutes, magnitude 180, and
    // the text "-03:00". Sign and magnitude are split so that division and remainder work on a
    // positive number.
    const long minutes = local.tm_gmtoff / 60;
    const long magnitude = minutes < 0 ? -minutes : minutes;
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

// State and moment matter only in table mode; the other two modes ignore both arguments.
std::string DeslocamentoUTCDaUF(std::string_view UF, rtl::TDateTime DataHora) {
    const TTimeZoneConf &conf = FusoHorarioCompartilhado();
    if (conf.ModoDeteccao() == tzSistema)
        return FusoHorarioDoSistema();
    if (conf.ModoDeteccao() == tzManual)
        return conf.TimeZoneStr();
    return DeslocamentoUTCDaUFPelaTabela(UF, DataHora);
}

std::string DeslocamentoUTCDoEmitente(std::string_view UF, rtl::TDateTime DataHora) {
    if (FusoHorarioCompartilhado().ModoDeteccao() == tzManual)
        return DeslocamentoUTCDaUF(UF, DataHora);
    return DeslocamentoUTCDaUFPelaTabela(UF, DataHora);
}

std::string DeslocamentoUTCDaUFPelaTabela(std::string_view UF, rtl::TDateTime DataHora) {
    // Codes "90" and "91" and an empty state are treated as DF, so they follow its daylight-saving
    // seasons too.
    if (UF == "90" || UF == "91" || UF.empty())
        UF = "DF";
    // These defaults serve a state found in no list below; both are equal, so the season test
    // cannot change the result.
    std::string padrao = "-03:00", verao = "-03:00";
    if (InList(UF, Siglas{"AM", "RR", "RO", "MT", "MS"})) {
        padrao = "-04:00", verao = "-03:00";
    } else if (InList(UF, Siglas{"AP", "PA", "MA", "PI", "TO", "GO", "CE", "RN", "PB", "PE", "AL",
                                 "SE", "BA", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"})) {
        padrao = "-03:00", verao = "-02:00";
    } else if (UF == "AC") {
        padrao = verao = "-05:00";
    }
    return DentroDoHorarioDeVerao(UF, DataHora) ? verao : padrao;
}

bool DentroDoHorarioDeVerao(std::string_view UF, rtl::TDateTime DataHora) {
    if (!InList(UF, UFsComHorarioDeVerao))
        return false;
    // A season runs over the new year, so January to September belong to the one begun the year
    // before. For SP on 15 January 2018, the year is 2017 and the season runs from 15 October 2017
    // to 18 February 2018, giving "-02:00". The end is a midnight, so later hours of that day are
    // already outside.
    rtl::Word y, m, d;
    rtl::DecodeDate(DataHora, y, m, d);
    const int ano = m < 10 ? y - 1 : y;
    return DataHora >= InicioHorarioDeVerao(ano) && DataHora <= FimHorarioDeVerao(ano + 1);
}

rtl::TDateTime InicioHorarioDeVerao(int Ano) {
    if (Ano < 2018)
        return TerceiroDomingo(Ano, 10);
    if (Ano == 2018)
        return PrimeiroDomingo(Ano, 11);
    // From 2019 on there is no season. The end for 2020 onwards is 0 as well, so a present-day
    // moment fails the upper comparison.
    return 0;
}

rtl::TDateTime FimHorarioDeVerao(int Ano) {
    if (Ano >= 2020)
        return 0;
    const rtl::TDateTime fim = TerceiroDomingo(Ano, 2);
    // Carnival Tuesday less two days is Carnival Sunday; when the season would end on it, the end
    // moves one week. In 2015 both fall on 15 February, so the season ends on 22 February.
    return fim == DataDoCarnaval(Ano) - 2 ? fim + 7 : fim;
}

rtl::TDateTime PrimeiroDomingo(int Ano, int Mes) {
    rtl::TDateTime first;
    if (!rtl::TryEncodeDate(static_cast<rtl::Word>(Ano), static_cast<rtl::Word>(Mes), 1, first))
        return 0;
    // The formula needs Sunday to be day 1. For 1 November 2018, a Thursday and so day 5, it adds
    // (8 - 5) % 7 = 3 days and gives 4 November; a first that is itself a Sunday adds 0.
    return first + (8 - rtl::DayOfWeek(first)) % 7;
}

rtl::TDateTime TerceiroDomingo(int Ano, int Mes) {
    const rtl::TDateTime first = PrimeiroDomingo(Ano, Mes);
    // Adding 14 to the "none" value would turn it into an ordinary date.
    return first == 0 ? 0 : first + 14;
}

// The Gregorian computus in full: the short two-constant rule errs in some
// years (1981 gives 26 April for 19 April) and outside 1900-2099.
rtl::TDateTime DataDaPascoa(int Ano) {
    // Integer division matters throughout. For 2018: a = 4, h = 10, l = 0 and m = 0, so the sum is
    // 124, which gives month 4 and day 1.
    const int a = Ano % 19, b = Ano / 100, c = Ano % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    // This term pulls back by a week a date that would come out too late. For 1981 it is 456 / 451
    // = 1, so the sum is 142 and gives 19 April; without it, 149 would give 26 April.
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    rtl::TDateTime easter;
    if (!rtl::TryEncodeDate(static_cast<rtl::Word>(Ano), static_cast<rtl::Word>(month), static_cast<rtl::Word>(day),
                            easter)) {
        return 0;
    }
    return easter;
}

rtl::TDateTime DataDoCarnaval(int Ano) {
    const rtl::TDateTime easter = DataDaPascoa(Ano);
    return easter == 0 ? 0 : easter - 47;
}

} // namespace nfe
