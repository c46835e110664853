// The UTC offset of NF-e date-times ("-03:00"): from the operating system,
// from a table of the states with the former daylight-saving seasons, or from
// a value the user typed. The choice is one object shared by the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace nfe {

enum TTimeZoneModoDeteccao : std::uint8_t { tzSistema, tzTabela, tzManual };

class TTimeZoneConf {
public:
    TTimeZoneModoDeteccao ModoDeteccao() const { return FModoDeteccao; }
    // Any mode but tzManual clears TimeZoneStr; tzManual fills an empty one
    // with the system's offset.
    void SetModoDeteccao(TTimeZoneModoDeteccao Value);
    const std::string &TimeZoneStr() const { return FTimeZoneStr; }
    // Kept only in tzManual; a blank value takes the system's offset. Raises
    // rtl::Exception for a value that is no "±HH:MM" of -11 to +14 hours,
    // leaving the stored one unchanged.
    void SetTimeZoneStr(std::string_view Value);
    // Copies both fields as they are, without the setters' checks.
    void Assign(const TTimeZoneConf &Source);

private:
    TTimeZoneModoDeteccao FModoDeteccao = tzSistema;
    std::string FTimeZoneStr;
};

// The process-wide settings, made on first use (from the interface thread).
TTimeZoneConf &FusoHorarioCompartilhado();

// The offset "±HH:MM" of a state at a moment, under the shared mode.
std::string DeslocamentoUTCDaUF(std::string_view UF, rtl::TDateTime DataHora);
// The offset of a state's own clock at a moment, from the table of the
// states and their former daylight-saving seasons, whatever the mode.
std::string DeslocamentoUTCDaUFPelaTabela(std::string_view UF, rtl::TDateTime DataHora);
// The offset of a time that the program sets for the issuer of a document:
// the typed value in tzManual, else the state's own (the table), so that a
// machine set to another zone does not shift the issuer's clock.
std::string DeslocamentoUTCDoEmitente(std::string_view UF, rtl::TDateTime DataHora);
bool DentroDoHorarioDeVerao(std::string_view UF, rtl::TDateTime DataHora);
// The operating system's current offset of local time, daylight saving applied.
std::string FusoHorarioDoSistema();

// Calendar rules of the daylight-saving seasons; 0 means "none".
rtl::TDateTime InicioHorarioDeVerao(int Ano);
rtl::TDateTime FimHorarioDeVerao(int Ano);
rtl::TDateTime PrimeiroDomingo(int Ano, int Mes);
rtl::TDateTime TerceiroDomingo(int Ano, int Mes);
rtl::TDateTime DataDaPascoa(int Ano);
// Carnival Tuesday, 47 days before Easter.
rtl::TDateTime DataDoCarnaval(int Ano);

} // namespace nfe
