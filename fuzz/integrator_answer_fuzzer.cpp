// Feeds arbitrary bytes, as an answer file of the fiscal integrator, to the
// answer header and to the four readers of the payment validator's answers,
// decoded as the folder exchange decodes a file: nothing may raise or read
// out of bounds, a status or fiscal answer without either marker word is
// taken whole, and setting an answer keeps its text as given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/services/integrator/integrator_answer.h"
#include "nfe/services/integrator/payment_validator.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string texto = rtl::DecodeTextFile(std::string(reinterpret_cast<const char *>(data), size));

    nfe::TIntegradorResposta cabecalho;
    cabecalho.LerResposta(texto);

    nfe::TRespostaPagamento pagamento;
    pagamento.SetXML(texto);
    nfe::TRespostaVerificarStatusValidador verificacao;
    verificacao.SetXML(texto);
    nfe::TRespostaStatusPagamento status;
    status.SetXML(texto);
    nfe::TRetornoRespostaFiscal fiscal;
    fiscal.SetXML(texto);
    if (pagamento.XML() != texto || fiscal.XML() != texto)
        std::abort();

    const std::string maiusculas = rtl::UpperAscii(texto);
    const bool marcado =
        maiusculas.find("RETORNO") != std::string::npos || maiusculas.find("INTEGRADOR") != std::string::npos;
    if (!marcado && (status.Retorno != texto || fiscal.IdRespostaFiscal != texto))
        std::abort();

    // The request's flat form read back from the same bytes.
    nfe::TEnviarPagamento requisicao;
    requisicao.SetAsXMLString(texto);
    return 0;
}
