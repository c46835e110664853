#include "lookups/company_registry.h"

#include <algorithm>
#include <array>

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

constexpr std::array<const char *, 21> Rotulos = {
    RotuloNumeroInscricao, RotuloAbertura,   RotuloNomeEmpresarial,
    RotuloFantasia,        RotuloPorte,      RotuloCNAE1,
    RotuloCNAE2,           RotuloLogradouro, RotuloNumero,
    RotuloComplemento,     RotuloCEP,        RotuloBairro,
    RotuloMunicipio,       RotuloUF,         RotuloSituacao,
    RotuloDataSituacao,    RotuloNatureza,   RotuloEndEletronico,
    RotuloTelefone,        RotuloEFR,        RotuloMotivo,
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

// The page's text lines without HTML tags; lines left blank are dropped.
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
        if (!rtl::TrimControls(linhas[i]).empty())
            out.push_back(linhas[i]);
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

// The line after the first line that reads `Rotulo`; the label's line goes,
// so the value stands where the label stood.
std::string TDfxConsultaCNPJ::LerCampo(std::string_view Rotulo) {
    for (std::size_t i = 0; i < FLinhas.size(); ++i) {
        if (rtl::TrimControls(FLinhas[i]) != Rotulo)
            continue;
        std::string valor;
        if (i + 1 < FLinhas.size())
            valor = SubstituirTodos(std::string(rtl::TrimControls(FLinhas[i + 1])), "&nbsp;", " ");
        FLinhas.erase(FLinhas.begin() + static_cast<std::ptrdiff_t>(i));
        return valor;
    }
    return {};
}

// The secondary activities follow their label one per line. Each is read
// with the previous one as its label, until a blank value or (on a page laid
// out otherwise) the next field's label, which stays for its own field.
void TDfxConsultaCNPJ::LerCNAE2() {
    FCNAE2.Clear();
    for (;;) {
        std::string valor = LerCampo(RotuloCNAE2);
        if (rtl::TrimControls(valor).empty() || EhRotulo(rtl::TrimControls(valor)))
            return;
        for (;;) {
            FCNAE2.Add(RemoverEspacosDuplos(valor));
            std::string seguinte = LerCampo(valor);
            if (rtl::TrimControls(seguinte).empty() || EhRotulo(rtl::TrimControls(seguinte)))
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

    FLinhas = LinhasSemTags(resposta);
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
    // An empty e-mail line makes the next label look like its value.
    if (rtl::TrimControls(FEndEletronico) == RotuloTelefone)
        FEndEletronico.clear();
    FTelefone = LerCampo(RotuloTelefone);
    FEFR = LerCampo(RotuloEFR);
    FMotivoSituacaoCad = LerCampo(RotuloMotivo);
    FLinhas.clear();

    FCidade = SemAsteriscosIniciais(FCidade);
    FUF = SemAsteriscosIniciais(FUF);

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

    if (rtl::TrimControls(FRazaoSocial).empty())
        throw EDfxConsultaCNPJException("Não foi possível obter os dados.");

    if (ARemoverEspacosDuplos) {
        for (std::string *campo : {&FRazaoSocial, &FFantasia, &FEndereco, &FNumero, &FComplemento, &FBairro, &FCidade})
            *campo = RemoverEspacosDuplos(*campo);
    }
    return true;
}

} // namespace lookups
