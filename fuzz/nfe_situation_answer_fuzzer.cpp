// Feeds arbitrary bytes to the situation answer reader, as an authority's
// answer arrives with the invoice's protocol, cancellation and events: it
// must report, never raise, and keep only the events of the answer read last.
// The same bytes, and the events text of the answer, are then saved as
// extracted events: the saving ends, and writes only files named by digits
// straight into the event folder of a temporary folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "nfe/services/messages/situation_messages.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/web_services.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// A component that saves into a folder of its own, made once.
struct Saving {
    std::string pasta;
    nfe::TDfxNFe nfe;
    Saving() {
        char modelo[] = "/tmp/quorvel-fuzz-XXXXXX";
        Check(::mkdtemp(modelo) != nullptr);
        pasta = modelo;
        nfe.Configuracoes().Arquivos().SetPathSalvar(pasta + "/salvos/");
        nfe.Configuracoes().Arquivos().PathEvento = pasta + "/eventos/";
        nfe.Configuracoes().Arquivos().Salvar = true;
    }
    ~Saving() {
        std::error_code erro;
        fs::remove_all(pasta, erro);
    }
};

bool SoDigitos(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Every file is "<52 or 14 digits>-procEventoNFe.xml" directly in the
// event folder, and nothing else was written.
void ConferirESvaziar(Saving &s) {
    const std::string sufixo = "-procEventoNFe.xml";
    for (const auto &e : fs::recursive_directory_iterator(s.pasta)) {
        if (!e.is_regular_file())
            continue;
        Check(e.path().parent_path() == fs::path(s.pasta + "/eventos"));
        const std::string nome = e.path().filename().string();
        Check(nome.size() > sufixo.size() && nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0);
        const std::string id = nome.substr(0, nome.size() - sufixo.size());
        Check(SoDigitos(id) && (id.size() == 52 || id.size() == 14));
    }
    for (const auto &e : fs::directory_iterator(s.pasta))
        fs::remove_all(e.path());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string texto(reinterpret_cast<const char *>(data), size);

    nfe::TRetConsSitNFe ret;
    ret.Leitor().SetArquivo(texto);
    const bool primeira = ret.LerXml();
    const int eventos = ret.procEventoNFe.Count();
    const bool segunda = ret.LerXml();
    if (primeira != segunda || (primeira && ret.procEventoNFe.Count() != eventos))
        std::abort();

    static Saving saving;
    nfe::TNFeConsulta &consulta = saving.nfe.WebServices().Consulta();
    consulta.GravarEventosExtraidos(texto);
    const std::size_t inicio = texto.find("<procEventoNFe");
    if (inicio != std::string::npos)
        consulta.GravarEventosExtraidos(texto.substr(inicio, texto.find("</retConsSitNFe", inicio) - inicio));
    ConferirESvaziar(saving);
    return 0;
}
