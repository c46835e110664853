// Helpers the message tests share: readable date-times, elements cut out of
// a document, alert look-up and a fixed clock for time-stamped file names.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/tag_writer.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace nfe::testing {

// "yyyy-mm-dd hh:nn:ss", or "" for day 0.
std::string Texto(rtl::TDateTime valor);

// The n-th (from 1) element `tag`, start tag through end tag; empty when absent.
std::string Elemento(const std::string &xml, const std::string &tag, int n = 1);

// True when one alert line of the writer holds `mensagem`.
bool TemAlerta(const TGerador &gerador, std::string_view mensagem);

// Installs a clock standing at a local instant for the guard's lifetime.
class RelogioFixo {
public:
    RelogioFixo(int ano, int mes, int dia, int hora, int minuto, int segundo);
    ~RelogioFixo();
    RelogioFixo(const RelogioFixo &) = delete;
    RelogioFixo &operator=(const RelogioFixo &) = delete;

private:
    rtl::FixedClock FRelogio;
};

} // namespace nfe::testing
