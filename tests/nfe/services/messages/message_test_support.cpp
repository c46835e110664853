/*
 * Cuts elements out of XML by plain string search, looks through a writer's alerts and holds the
 * current clock still for a test.
 */
#include "message_test_support.h"

#include "platform/rtl/text_helpers.h"

namespace nfe::testing {

std::string Texto(rtl::TDateTime valor) {
    return valor == 0 ? std::string() : rtl::DataHoraParaTexto(valor, "yyyy-mm-dd hh:nn:ss");
}

std::string Elemento(const std::string &xml, const std::string &tag, int n) {
    std::size_t p = 0;
    for (int i = 1;; ++i) {
        std::size_t inicio = xml.find("<" + tag + ">", p);
        const std::size_t comAtributo = xml.find("<" + tag + " ", p);
        // Takes the nearer of the two start forms, with or without attributes. A longer tag name
        // sharing the prefix matches neither.
        if (inicio == std::string::npos || (comAtributo != std::string::npos && comAtributo < inicio))
            inicio = comAtributo;
        if (inicio == std::string::npos)
            return {};
        const std::size_t fim = xml.find("</" + tag + ">", inicio);
        if (fim == std::string::npos)
            return {};
        // The 3 counts "</" and ">", so p lands just past the end tag.
        p = fim + tag.size() + 3;
        if (i == n)
            return xml.substr(inicio, p - inicio);
    }
}

bool TemAlerta(const TGerador &gerador, std::string_view mensagem) {
    for (const std::string &linha : gerador.ListaDeAlertas) {
        if (linha.find(mensagem) != std::string::npos)
            return true;
    }
    return false;
}

RelogioFixo::RelogioFixo(int ano, int mes, int dia, int hora, int minuto, int segundo) {
    const rtl::TDateTime local = rtl::ComposeDateTime(
        rtl::EncodeDate(static_cast<rtl::Word>(ano), static_cast<rtl::Word>(mes), static_cast<rtl::Word>(dia)),
        rtl::EncodeTime(static_cast<rtl::Word>(hora), static_cast<rtl::Word>(minuto), static_cast<rtl::Word>(segundo),
                        0));
    // Three hours west of UTC, so that a clock read in UTC would show.
    FRelogio.SetOffset(-180);
    // Local time becomes UTC by adding three hours: 10:05:06 is stored as 13:05:06.
    FRelogio.Set(rtl::DateTimeToUnixMs(local) + 180 * 60 * 1000);
    rtl::SetCurrentClock(&FRelogio);
}

RelogioFixo::~RelogioFixo() {
    // Drops the pointer before FRelogio is destroyed.
    rtl::SetCurrentClock(nullptr);
}

} // namespace nfe::testing
