// Reading an answer page of the company registry with 5,000 to 50,000
// secondary activities. Each activity is found by the text of the one before
// it, so reading must stay linear in the number of lines (see the complexity
// line): no search from the top and no shifting of the lines left.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "lookups/company_registry.h"

namespace {

// Answers every post with the same page.
class PageTransport : public net::HttpTransport {
public:
    explicit PageTransport(std::string page) : FPage(std::move(page)) {}
    net::HttpResponse Send(const net::HttpRequest &) override {
        net::HttpResponse response;
        response.StatusCode = 200;
        response.Headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.Body = FPage;
        return response;
    }

private:
    std::string FPage;
};

std::string Field(const std::string &label, const std::string &value) {
    return "<td><font>" + label + "</font>\n<br><b>" + value + "</b></td>\n";
}

std::string Page(int activities) {
    std::string page = "<html><body><table>\n" + Field("NÚMERO DE INSCRIÇÃO", "11.222.333/0001-81") +
                       "<b>MATRIZ</b>\n" + Field("NOME EMPRESARIAL", "EMPRESA DE TESTE LTDA") +
                       "<td><font>CÓDIGO E DESCRIÇÃO DAS ATIVIDADES ECONÔMICAS SECUNDÁRIAS</font>\n";
    for (int i = 0; i < activities; ++i)
        page +=
            "<br><b>" + std::to_string(1000000 + i) + " - Atividade de teste número " + std::to_string(i) + "</b>\n";
    page += "<br>&nbsp;</td>\n" + Field("LOGRADOURO", "R DAS FLORES") + Field("MUNICÍPIO", "SAO PAULO") +
            Field("UF", "SP") + "</table></body></html>";
    return page;
}

void ReadSecondaryActivities(benchmark::State &state) {
    const int activities = static_cast<int>(state.range(0));
    auto transport = std::make_shared<PageTransport>(Page(activities));
    lookups::TDfxConsultaCNPJ query;
    query.SetTransport(transport);
    query.SetServiceUrl("https://registro.test");
    for (auto _ : state) {
        query.Consulta("11222333000181", "captcha");
        if (query.CNAE2().Count() != activities || query.Endereco() != "R DAS FLORES")
            throw std::logic_error("the activities did not read whole");
    }
    state.SetComplexityN(activities);
}
BENCHMARK(ReadSecondaryActivities)
    ->RangeMultiplier(10)
    ->Range(5000, 50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
