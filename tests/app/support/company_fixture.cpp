/*
 * Fills a small company database for the tests from one block of SQL, either in a bare data folder
 * or inside a whole run folder. The run-folder builder calls the data-folder one, which creates
 * the folder, installs the schema and then executes the rows. The rows repeat logins, passwords,
 * the badge, barcodes and codes that company_fixture.h declares as constants, so a change on one
 * side needs the same change on the other. They also depend on each other: the counters set in
 * sistema equal the highest client, product and purchase codes inserted below, which are 1, 4 and
 * 1.
 */
#include "company_fixture.h"

#include <filesystem>

#include "app/purchasing/company_schema.h"
#include "app/purchasing/schema_folder.h"
#include "app/purchasing/workstation_setup.h"

namespace app::testing {

namespace {

// Counters follow the rows, so that codes drawn later do not meet them.
constexpr std::string_view DemoRows = R"sql(
UPDATE sistema SET fantasia = 'QUORVEL DEMO', razao = 'QUORVEL DEMONSTRACAO LTDA', cnpj = '44.555.666/0001-08',
  uf = 'SP', cidade = 'SAO PAULO', cccompra = 1, CLI_Numero_sequencial = 1, PROD_Numero_sequencial = 4,
  COMPRA_Numero_sequencial = 1;

INSERT INTO funcion (codigo, nome, codenome, senha, id) VALUES (1, 'GERENTE DA LOJA', 'GERENTE', 'G123', '5600000000014');
INSERT INTO funcion (codigo, nome, codenome, senha, id) VALUES (2, 'COMPRADOR', 'COMPRAS', 'C456', '5600000000021');
INSERT INTO funcion (codigo, nome, codenome, senha, id) VALUES (3, 'ESTAGIARIO', 'ESTAG', 'E789', '');
INSERT INTO acessos (codigo, acesso) VALUES (1, 100);
INSERT INTO acessos (codigo, acesso) VALUES (1, 200);
INSERT INTO acessos (codigo, acesso) VALUES (1, 1300);
INSERT INTO acessos (codigo, acesso) VALUES (1, 1310);
INSERT INTO acessos (codigo, acesso) VALUES (1, 1320);
INSERT INTO acessos (codigo, acesso) VALUES (2, 1300);

INSERT INTO grupos (codigo, descricao) VALUES (1, 'ALIMENTOS');
INSERT INTO grupos (codigo, descricao) VALUES (2, 'BEBIDAS');
INSERT INTO anp (codigo, descricao) VALUES ('320102001', 'GASOLINA C COMUM');
INSERT INTO anp (codigo, descricao) VALUES ('320102002', 'GASOLINA C ADITIVADA');
INSERT INTO anp (codigo, descricao) VALUES ('820101034', 'OLEO DIESEL B S10 COMUM');
INSERT INTO produtos (codigo, ref, ref3, descricao, un, barra, marca, linha, similar, ncm, custo, venda, qtde, minimo,
  medio, codigo_grupo, produto)
  VALUES (1, 'ARZ5', '', 'ARROZ TIPO 1 5KG', 'PC', '7891000000014', 'GRAO BOM', 'MERCEARIA', '', '10063021', 20, 28,
  10, 5, 12, 1, 'Arroz agulhinha tipo 1, pacote de 5 kg');
INSERT INTO produtos (codigo, ref, ref3, descricao, un, barra, marca, linha, similar, ncm, custo, venda, qtde, minimo,
  medio, codigo_grupo, produto)
  VALUES (2, 'FJC1', 'FORN-778', 'FEIJAO CARIOCA 1KG', 'PC', '7891000000021', 'GRAO BOM', 'MERCEARIA', 'FEIJAO',
  '07133319', 6, 8.5, 4, 4, 10, 1, 'Feijao carioca tipo 1, pacote de 1 kg');
INSERT INTO produtos (codigo, ref, ref3, descricao, un, barra, marca, linha, similar, ncm, custo, venda, qtde, minimo,
  medio, codigo_grupo, produto)
  VALUES (3, 'FJP1', '', 'FEIJAO PRETO 1KG', 'PC', '7891000000038', 'GRAO BOM', 'MERCEARIA', 'FEIJAO', '07133319',
  7, 9.9, 0, 2, 6, 1, 'Feijao preto tipo 1, pacote de 1 kg');
INSERT INTO produtos (codigo, ref, ref3, descricao, un, barra, marca, linha, similar, ncm, custo, venda, qtde, minimo,
  medio, codigo_grupo, produto)
  VALUES (4, 'CESTA', '', 'CESTA BASICA', 'UN', '7891000000045', 'QUORVEL', 'CESTAS', '', '10063021', 32, 45, 2, 0,
  0, 1, 'Um arroz de 5 kg e dois feijoes carioca de 1 kg');
INSERT INTO prod1 (produto, codigo, qtde, ref, descricao, un, marca, custo, venda)
  VALUES (4, 1, 1, 'ARZ5', 'ARROZ TIPO 1 5KG', 'PC', 'GRAO BOM', 20, 28);
INSERT INTO prod1 (produto, codigo, qtde, ref, descricao, un, marca, custo, venda)
  VALUES (4, 2, 2, 'FJC1', 'FEIJAO CARIOCA 1KG', 'PC', 'GRAO BOM', 6, 8.5);

INSERT INTO cliente (codigo, id, nome, fantasia, endereco, numero, bairro, cep, cidade, uf, fone, cnpj, ie,
  datacadastro, limite, cliente, fornecedor, bloqueio, alerta)
  VALUES (1, '5401000000015', 'DISTRIBUIDORA EXEMPLO LTDA', 'DISTRIBUIDORA EXEMPLO', 'RUA DAS FLORES', '100',
  'CENTRO', '01001-000', 'SAO PAULO', 'SP', '(11) 3333-4444', '11.222.333/0001-81', '110.042.490.114',
  '2026-01-05', 0, FALSE, TRUE, FALSE, FALSE);
INSERT INTO cliente1 (codigo, nome, descricao, telefone, email)
  VALUES (1, 'ANA PEREIRA', 'VENDEDORA', '(11) 99999-0000', 'ana@exemplo.com.br');

INSERT INTO desdobra (codigo, descricao, parcelas, periodo, partida) VALUES (1, '3X 30 DIAS', 3, 30, 30);
INSERT INTO desdobra (codigo, descricao, parcelas, periodo, partida) VALUES (2, 'A VISTA', 1, 0, 0);
INSERT INTO formas (codigo, descricao) VALUES (1, 'DINHEIRO');
INSERT INTO formas (codigo, descricao) VALUES (2, 'BOLETO');
INSERT INTO formas (codigo, descricao) VALUES (3, 'CHEQUE');
INSERT INTO contas (codigo, descricao, entrada, saida, usar_conta) VALUES (1, 'CAIXA DA LOJA', 0, 0, TRUE);
INSERT INTO contas (codigo, descricao, entrada, saida, usar_conta) VALUES (2, 'BANCO EXEMPLO', 0, 0, TRUE);
INSERT INTO cc (codigo, descricao, entrada, saida, custo) VALUES (1, 'COMPRAS DE MERCADORIAS', 0, 0, TRUE);
INSERT INTO cc (codigo, descricao, entrada, saida, custo) VALUES (2, 'DESPESAS GERAIS', 0, 0, FALSE);

INSERT INTO cidades (id, codigouf, uf, codigo, cidade) VALUES ('3550308', '35', 'SP', 1, 'SAO PAULO');
INSERT INTO cidades (id, codigouf, uf, codigo, cidade) VALUES ('3304557', '33', 'RJ', 2, 'RIO DE JANEIRO');
INSERT INTO cidades (id, codigouf, uf, codigo, cidade) VALUES ('3106200', '31', 'MG', 3, 'BELO HORIZONTE');
INSERT INTO cf (codigo, cf, descricao, cest, SP, ISP, IVSP, RSP)
  VALUES (1, '10063021', 'ARROZ SEMIBRANQUEADO OU BRANQUEADO', '', 7, 7, 0, 0);
INSERT INTO cf (codigo, cf, descricao, cest, SP, ISP, IVSP, RSP)
  VALUES (2, '07133319', 'FEIJAO COMUM', '', 7, 7, 0, 0);
INSERT INTO cest (CEST, NCM, CONTEUDO) VALUES ('1700100', '1905', 'BOLACHAS E BISCOITOS');
INSERT INTO cest (CEST, NCM, CONTEUDO) VALUES ('0300700', '2203', 'CERVEJA');

INSERT INTO compra (numero, emissao, documento, codigo, status, data, tipo, lctofinanceiro, lctofiscal, chave,
  ICMS_VlProd, ICMS_VlNF, despesas_acessorias_compra, valor_adicional, Arquivo_XML)
  VALUES (1, '2026-12-01', '4521', 1, 'O', '2026-12-02', 0, TRUE, FALSE,
  '35261211222333000181550010000045211000045210', 260, 260, 0, 0,
  '35261211222333000181550010000045211000045210-nfe.xml');
INSERT INTO compra1 (numero, item, codigo, qtde, custo, custoreal, margem, venda, refnfe, descricaonfe, ncmnfe,
  unnfe, barranfe, qtde_nfe, vl_custo_nfe, codigo_fornecedor, data_compra)
  VALUES (1, 1, 1, 10, 20, 20, 40, 28, 'A-5', 'ARROZ T1 5KG', '10063021', 'PC', '7891000000014', 10, 20, 1,
  '2026-12-01');
INSERT INTO compra1 (numero, item, qtde, custo, custoreal, refnfe, descricaonfe, ncmnfe, unnfe, barranfe, qtde_nfe,
  vl_custo_nfe, codigo_fornecedor, data_compra)
  VALUES (1, 2, 10, 6, 6, 'OL-9', 'OLEO DE SOJA 900ML', '15079011', 'UN', '', 10, 6, 1, '2026-12-01');
INSERT INTO compra2 (numero, dup, venc, valor, pgto, caixa, codigo, forma, conta, id)
  VALUES (1, '001', '2026-12-31', 130, FALSE, FALSE, 1, 'BOLETO', 2, '1');
INSERT INTO compra2 (numero, dup, venc, valor, pgto, caixa, codigo, forma, conta, id)
  VALUES (1, '002', '2027-01-30', 130, FALSE, FALSE, 1, 'BOLETO', 2, '2');
)sql";

} // namespace

// The amounts in the rows agree with each other, so change them together. Purchase 1 has 10 x 20
// plus 10 x 6, which is 260, the total in its header, and its two installments are 130 each. The
// basket costs 20 + 2 x 6 = 32 and sells for 28 + 2 x 8.5 = 45. Item 1 has a margin of 40, so its
// cost of 20 gives the price 28. Item 2 sets no codigo, which is what leaves it without a product.
void BuildDemoCompany(const std::string &DataFolder) {
    // Missing parent folders are made too, and a folder that already exists is accepted, so
    // callers need not prepare the path. A failure throws before anything is installed.
    std::filesystem::create_directories(DataFolder);
    // The schema has to come first: the rows are plain INSERTs into its tables, and the opening
    // UPDATE of sistema changes only a row that is already there. Without such a row neither the
    // company's name nor the counters would be set, and SQL does not count that as an error.
    InstallCompanySchema(DataFolder);
    // The schema folder object is a temporary, so it is destroyed at the end of this statement,
    // before the caller goes on to use the folder.
    TSchemaFolder(DataFolder).Execute(DemoRows);
}

// Works from the inside out: the company's data folder is filled first and the run folder around
// it is set up afterwards. Both steps start from the same RunFolder, so they meet in one place.
void BuildDemoRunFolder(const std::string &RunFolder) {
    const std::string data = DataFolderPath(RunFolder, "dados");
    BuildDemoCompany(data);
    // Runs last, when the data folder already holds the company's tables and rows.
    SetUpRunFolder(RunFolder);
}

} // namespace app::testing
