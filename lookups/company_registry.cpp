#include "lookups/company_registry.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "lookups/validator.h"
#include "platform/net/response_body.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_text.h"

namespace lookups {

namespace {

constexpr char CaminhoCaptcha[] = "/Servicos/cnpjreva/captcha/gerarCaptcha.asp";
constexpr char CaminhoConsulta[] = "/Servicos/cnpjreva/valida.asp";
constexpr char CaminhoSolicitacao[] = "/Servicos/cnpjreva/Cnpjreva_Solicitacao_CS.asp";

constexpr char RotuloNumeroInscricao[] = "NÚMERO DE INSCRIÇÃO";
constexpr char RotuloAbertura[] = "DATA DE ABERTURA";
constexpr char RotuloNomeEmpresarial[] = "NOME EMPRESARIAL";
constexpr char RotuloFantasia[] = "TÍTULO DO ESTABELECIMENTO (NOME DE FANTASIA)";
constexpr char RotuloPorte[] = "PORTE";
constexpr char RotuloCNAE1[] = "CÓDIGO E DESCRIÇÃO DA ATIVIDADE ECONÔMICA PRINCIPAL";
constexpr char RotuloCNAE2[] = "CÓDIGO E DESCRIÇÃO DAS ATIVIDADES ECONÔMICAS SECUNDÁRIAS";
constexpr char RotuloLogradouro[] = "LOGRADOURO";
constexpr char RotuloNumero[] = "NÚMERO";
constexpr char RotuloComplemento[] = "COMPLEMENTO";
constexpr char RotuloCEP[] = "CEP";
constexpr char RotuloBairro[] = "BAIRRO/DISTRITO";
constexpr char RotuloMunicipio[] = "MUNICÍPIO";
constexpr char RotuloUF[] = "UF";
constexpr char RotuloSituacao[] = "SITUAÇÃO CADASTRAL";
constexpr char RotuloDataSituacao[] = "DATA DA SITUAÇÃO CADASTRAL";
constexpr char RotuloNatureza[] = "CÓDIGO E DESCRIÇÃO DA NATUREZA JURÍDICA";
constexpr char RotuloEndEletronico[] = "ENDEREÇO ELETRÔNICO";
constexpr char RotuloTelefone[] = "TELEFONE";
constexpr char RotuloEFR[] = "ENTE FEDERATIVO RESPONSÁVEL (EFR)";
constexpr char RotuloMotivo[] = "MOTIVO DE SITUAÇÃO CADASTRAL";

// Every label the answer page prints: those read above, and those of fields
// the query does not read.
constexpr std::array<const char *, 23> Rotulos = {
    RotuloNumeroInscricao,
    RotuloAbertura,
    RotuloNomeEmpresarial,
    RotuloFantasia,
    RotuloPorte,
    RotuloCNAE1,
    RotuloCNAE2,
    RotuloLogradouro,
    RotuloNumero,
    RotuloComplemento,
    RotuloCEP,
    RotuloBairro,
    RotuloMunicipio,
    RotuloUF,
    RotuloSituacao,
    RotuloDataSituacao,
    RotuloNatureza,
    RotuloEndEletronico,
    RotuloTelefone,
    RotuloEFR,
    RotuloMotivo,
    "SITUAÇÃO ESPECIAL",
    "DATA DA SITUAÇÃO ESPECIAL",
};

constexpr char PaginaSolicitacao[] = "Digite o número de CNPJ da empresa e clique em";

bool Contem(std::string_view texto, std::string_view trecho) {
    return texto.find(trecho) != std::string_view::npos;
}

bool EhRotulo(std::string_view texto) {
    return std::any_of(Rotulos.begin(), Rotulos.end(), [&](const char *r) { return texto == r; });
}

// Trimmed, with every run of blanks made one blank.
std::string RemoverEspacosDuplos(std::string_view texto) {
    std::string out;
    for (const char c : rtl::TrimControls(texto))
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    return out;
}

std::string SubstituirTodos(std::string texto, std::string_view de, std::string_view para) {
    for (std::size_t at = texto.find(de); at != std::string::npos; at = texto.find(de, at + para.size()))
        texto.replace(at, de.size(), para);
    return texto;
}

// The page's text lines without HTML tags, trimmed; lines left blank are
// dropped.
std::vector<std::string> LinhasSemTags(std::string_view pagina) {
    std::string texto;
    for (std::size_t at = 0; at < pagina.size();) {
        const std::size_t abre = pagina.find('<', at);
        const std::size_t fecha = abre == std::string_view::npos ? abre : pagina.find('>', abre);
        if (fecha == std::string_view::npos) {
            texto.append(pagina.substr(at));
            break;
        }
        texto.append(pagina.substr(at, abre - at));
        at = fecha + 1;
    }
    rtl::TStringList linhas;
    linhas.SetText(texto);
    std::vector<std::string> out;
    for (int i = 0; i < linhas.Count(); ++i)
        if (const std::string_view linha = rtl::TrimControls(linhas[i]); !linha.empty())
            out.emplace_back(linha);
    return out;
}

// A date as the page prints it, read with the process's short date format;
// 0 when empty or unreadable.
rtl::TDateTime LerData(std::string texto) {
    const rtl::TFormatSettings &ajustes = rtl::FormatSettings();
    for (char &c : texto) {
        if (c == '-' || c == '/')
            c = ajustes.DateSeparator;
        else if (c == ':')
            c = ajustes.TimeSeparator;
    }
    rtl::TDateTime data = 0;
    return rtl::TryStrToDate(texto, data) ? data : 0;
}

std::string SemAsteriscosIniciais(const std::string &texto) {
    const std::size_t inicio = texto.find_first_not_of('*');
    return inicio == std::string::npos ? std::string() : texto.substr(inicio);
}

std::string Dobrado(std::string_view nome) {
    return rtl::UpperCaseCp1252(rtl::RemoverAcentosASCII(nome));
}

} // namespace

// The lines of the answer page as the field reader takes them: the first
// line not yet taken of a text is found in constant time. A label's line is
// taken when its field is read, so that a second field of the same label
// finds the next one; the line after it stays where it is, so that an empty
// field (its label followed by the next label) reads empty whatever was read
// before it.
class TDfxConsultaCNPJ::PageLines {
public:
    explicit PageLines(std::vector<std::string> lines) : FText(std::move(lines)) {
        for (std::size_t i = 0; i < FText.size(); ++i)
            FByText[FText[i]].lines.push_back(i);
    }
    PageLines(const PageLines &) = delete;
    PageLines &operator=(const PageLines &) = delete;

    // Takes the first line not yet taken that reads `label` and returns the
    // text of the line after it (empty at the end); nothing when there is
    // none.
    std::optional<std::string_view> TakeLabel(std::string_view label) {
        const auto found = FByText.find(label);
        if (found == FByText.end() || found->second.first == found->second.lines.size())
            return std::nullopt;
        const std::size_t next = found->second.lines[found->second.first++] + 1;
        return next == FText.size() ? std::string_view() : std::string_view(FText[next]);
    }

private:
    struct Queue {
        std::vector<std::size_t> lines;
        std::size_t first = 0;
    };
    std::vector<std::string> FText; // never resized: the keys below view into it
    std::unordered_map<std::string_view, Queue> FByText;
};

TDfxConsultaCNPJ::TDfxConsultaCNPJ() : FDfxIBGE(std::make_unique<TDfxIBGE>()) {
    FDfxIBGE->SetIgnorarCaixaEAcentos(true);
}

TDfxConsultaCNPJ::~TDfxConsultaCNPJ() = default;

std::string TDfxConsultaCNPJ::Referer() const {
    std::string base = FServiceUrl;
    if (base.rfind("https://", 0) == 0)
        base.replace(0, 8, "http://");
    return base + CaminhoSolicitacao;
}

void TDfxConsultaCNPJ::Captcha(rtl::TStream &Stream) {
    try {
        HTTPGet(FServiceUrl + CaminhoCaptcha);
        if (HTTPResultCode() == 200) {
            const std::string &imagem = HTTPResponse().Body;
            Stream.WriteBuffer(imagem.data(), static_cast<std::int64_t>(imagem.size()));
            Stream.SetPosition(0);
        }
    } catch (const std::exception &e) {
        throw EDfxConsultaCNPJException(std::string("Erro na hora de fazer o download da imagem do captcha.\r\n") +
                                        e.what());
    }
}

void TDfxConsultaCNPJ::Clear() {
    const bool pesquisar = FPesquisarIBGE;
    FCNPJ.clear();
    FEmpresaTipo.clear();
    FAbertura = 0;
    FRazaoSocial.clear();
    FFantasia.clear();
    FPorte.clear();
    FCNAE1.clear();
    FCNAE2.Clear();
    FEndereco.clear();
    FNumero.clear();
    FComplemento.clear();
    FCEP.clear();
    FBairro.clear();
    FCidade.clear();
    FUF.clear();
    FSituacao.clear();
    FDataSituacao = 0;
    FNaturezaJuridica.clear();
    FEndEletronico.clear();
    FTelefone.clear();
    FEFR.clear();
    FMotivoSituacaoCad.clear();
    FCodigoIBGE.clear();
    FPesquisarIBGE = pesquisar;
}

void TDfxConsultaCNPJ::VerificarErros(const std::string &Resposta) const {
    static const std::pair<const char *, const char *> erros[] = {
        {"Imagem com os caracteres anti robô", "Catpcha errado."},
        {"Erro na Consulta", "Erro na Consulta. Atualize o Captcha"},
        {"Não existe no Cadastro de Pessoas Jurídicas o número de CNPJ informado. Verifique se o mesmo foi digitado "
         "corretamente.",
         "Não existe no Cadastro de Pessoas Jurídicas o número de CNPJ informado. Verifique se o mesmo foi digitado "
         "corretamente."},
        {"a. No momento não podemos atender a sua solicitação. Por favor tente mais tarde.",
         "Erro no site da receita federal. Tente mais tarde."},
    };
    for (const auto &[trecho, mensagem] : erros)
        if (Contem(Resposta, trecho))
            throw EDfxConsultaCNPJException(mensagem);
}

// The line after the first line not yet read that reads `Rotulo`. Blank
// lines are not kept, so an empty field is followed by the next field's
// label: that is no value, and stays for its own field.
std::string TDfxConsultaCNPJ::LerCampo(std::string_view Rotulo) {
    const std::optional<std::string_view> linha = FLinhas->TakeLabel(Rotulo);
    if (!linha || EhRotulo(*linha))
        return {};
    return SubstituirTodos(std::string(*linha), "&nbsp;", " ");
}

// The secondary activities follow their label one per line. Each is read
// with the previous one as its label, until a blank value or the next
// field's label.
void TDfxConsultaCNPJ::LerCNAE2() {
    FCNAE2.Clear();
    for (;;) {
        std::string valor = LerCampo(RotuloCNAE2);
        if (rtl::TrimControls(valor).empty())
            return;
        for (;;) {
            FCNAE2.Add(RemoverEspacosDuplos(valor));
            std::string seguinte = LerCampo(valor);
            if (rtl::TrimControls(seguinte).empty())
                break;
            valor = std::move(seguinte);
        }
    }
}

bool TDfxConsultaCNPJ::Consulta(std::string_view ACNPJ, std::string_view ACaptcha, bool ARemoverEspacosDuplos) {
    const std::string erro = ChecarCNPJ(ACNPJ);
    if (!erro.empty())
        throw EDfxConsultaCNPJException(erro);
    Clear();

    net::HttpRequest post;
    post.Method = "POST";
    post.Url = FServiceUrl + CaminhoConsulta;
    post.ContentType = "application/x-www-form-urlencoded";
    post.FormFields = {{"origem", "comprovante"},
                       {"cnpj", rtl::SomenteDigitos(ACNPJ)},
                       {rtl::Utf8ToCp1252(FCaptchaField), rtl::Utf8ToCp1252(rtl::TrimControls(ACaptcha))},
                       {"search_type", "cnpj"}};
    post.Cookies = {{"flag", "1"}};
    post.Headers = {{"Referer", Referer()}};
    std::string resposta;
    for (int envio = 1; envio <= 3; ++envio) {
        HTTPMethod(post);
        resposta = net::BodyTextUtf8(HTTPResponse().Body, HTTPResponse().Header("Content-Type"));
        // The request page coming back means the registry wants the post again.
        if (envio < 3 && Contem(resposta, "Captcha Sonoro") && Contem(resposta, PaginaSolicitacao))
            continue;
        break;
    }
    VerificarErros(resposta);

    FLinhas = std::make_unique<PageLines>(LinhasSemTags(resposta));
    FCNPJ = LerCampo(RotuloNumeroInscricao);
    if (!FCNPJ.empty())
        FEmpresaTipo = LerCampo(FCNPJ);
    FAbertura = LerData(LerCampo(RotuloAbertura));
    FRazaoSocial = LerCampo(RotuloNomeEmpresarial);
    FFantasia = LerCampo(RotuloFantasia);
    FPorte = LerCampo(RotuloPorte);
    FCNAE1 = LerCampo(RotuloCNAE1);
    LerCNAE2();
    FEndereco = LerCampo(RotuloLogradouro);
    FNumero = LerCampo(RotuloNumero);
    FComplemento = LerCampo(RotuloComplemento);
    const std::string cep = rtl::SomenteDigitos(LerCampo(RotuloCEP));
    if (!cep.empty())
        FCEP = cep.substr(0, 5) + "-" + (cep.size() > 5 ? cep.substr(5, 3) : std::string());
    FBairro = LerCampo(RotuloBairro);
    FCidade = LerCampo(RotuloMunicipio);
    FUF = LerCampo(RotuloUF);
    FSituacao = LerCampo(RotuloSituacao);
    FDataSituacao = LerData(LerCampo(RotuloDataSituacao));
    FNaturezaJuridica = LerCampo(RotuloNatureza);
    FEndEletronico = LerCampo(RotuloEndEletronico);
    FTelefone = LerCampo(RotuloTelefone);
    FEFR = LerCampo(RotuloEFR);
    FMotivoSituacaoCad = LerCampo(RotuloMotivo);
    FLinhas.reset();

    FCidade = SemAsteriscosIniciais(FCidade);
    FUF = SemAsteriscosIniciais(FUF);
    // A page without the company's name (the request page again, or one
    // with every value empty) holds no company; no look-up for it.
    if (rtl::TrimControls(FRazaoSocial).empty())
        throw EDfxConsultaCNPJException("Não foi possível obter os dados.");

    FCodigoIBGE.clear();
    if (FPesquisarIBGE && !FCidade.empty() && !FUF.empty()) {
        FDfxIBGE->BuscarPorNome(FCidade, FUF, false);
        const std::string cidade = Dobrado(FCidade);
        TDfxIBGECidades &achadas = FDfxIBGE->Cidades();
        for (int i = 0; i < achadas.Count(); ++i) {
            if (Dobrado(achadas[i].Municipio) == cidade && achadas[i].UF == FUF) {
                FCodigoIBGE = std::to_string(achadas[i].CodMunicipio);
                break;
            }
        }
    }

    if (ARemoverEspacosDuplos) {
        for (std::string *campo : {&FRazaoSocial, &FFantasia, &FEndereco, &FNumero, &FComplemento, &FBairro, &FCidade})
            *campo = RemoverEspacosDuplos(*campo);
    }
    return true;
}

} // namespace lookups
