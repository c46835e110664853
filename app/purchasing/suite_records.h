// The partner, address and product records that the suite's web service
// fills, and that the registry look-ups fill too. Texts are Windows-1252.
#pragma once

#include <string>

#include "platform/rtl/date_time.h"

namespace app {

struct TCadastro_cliente {
    bool consultou = false;
    bool encontrou = false;
    int codigo = 0;
    std::string cnpj, ie, im, cnae, nome, fantasia, endereco, numero, complemento, bairro, cep;
    int id_cidade = 0;
    std::string cidade, uf, fone, email, email_nfe, email_financeiro, placa, uf_placa, rntc;
    rtl::TDateTime dt_nascim_abertura = 0;
    rtl::TDateTime dt_baixa = 0;
    std::string regime_apuracao;
    std::string obs_geral;
    int consult_SEFAZ_cStat = 0;
    std::string consult_SEFAZ_Motivo;
};

struct TEndereco {
    bool definido = false;
    std::string cep, logradouro, numero, complemento, bairro, cidade, uf, latitude, longitude;
};

struct TCadastro_prod {
    bool definido = false;
    int codigo = 0;
    std::string barra, ref, descricao, un, marca, grupo, similar;
    double estoque = 0, custo = 0, venda = 0;
    std::string ncm, cest;
};

} // namespace app
