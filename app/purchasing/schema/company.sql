-- The shared company database: purchases and what they need, and the tables
-- of the suite's other programs that this program reads or clears.
-- One column per line: the text sizes of the VARCHAR and CHAR columns are read
-- from this text as the schema's size table.

CREATE TABLE compra (
  numero AUTOINC,
  emissao DATE,
  documento VARCHAR(10),
  codigo INTEGER,
  status VARCHAR(1),
  movimento FLOAT,
  data DATE,
  tipo INTEGER,
  lctofinanceiro BOOLEAN,
  lctofiscal BOOLEAN,
  chave VARCHAR(60),
  ICMS_Valor FLOAT,
  ICMS_VBCST FLOAT,
  ICMS_VST FLOAT,
  ICMS_VlProd FLOAT,
  ICMS_VlFrete FLOAT,
  ICMS_VlSeguro FLOAT,
  ICMS_VlDesconto FLOAT,
  ICMS_VlIPI FLOAT,
  ICMS_VlOutros FLOAT,
  ICMS_VlNF FLOAT,
  despesas_acessorias_compra FLOAT,
  margem_padrao_produtos FLOAT,
  valor_adicional FLOAT,
  Arquivo_XML VARCHAR(60),
  obs MEMO,
  Valor_Soma_Produtos FLOAT
);
CREATE INDEX data ON compra (data);

CREATE TABLE compra1 (
  numero INTEGER,
  item AUTOINC,
  codigo INTEGER,
  qtde FLOAT,
  custo FLOAT,
  VL_Frete FLOAT,
  VL_Seguro FLOAT,
  VL_Desconto FLOAT,
  VL_Despesas FLOAT,
  IPI_valor FLOAT,
  ICMS_VL_ICMSST FLOAT,
  custoreal FLOAT,
  margem FLOAT,
  venda FLOAT,
  estoque FLOAT,
  atualizarpreco BOOLEAN,
  atualizarcusto BOOLEAN,
  calcular_custo_medio BOOLEAN,
  Usar_Margem_do_Cadastro BOOLEAN,
  editado BOOLEAN,
  refnfe VARCHAR(20),
  descricaonfe VARCHAR(80),
  ncmnfe VARCHAR(8),
  unnfe VARCHAR(5),
  barranfe VARCHAR(20),
  qtde_nfe FLOAT,
  vl_custo_nfe FLOAT,
  vl_frete_nfe FLOAT,
  vl_seguro_nfe FLOAT,
  vl_icms_st_nfe FLOAT,
  aliquota_ipi_nfe FLOAT,
  vl_ipi_nfe FLOAT,
  vl_desconto_nfe FLOAT,
  vl_icms_st_total FLOAT,
  vBCSTRet FLOAT,
  vICMSSTRet FLOAT,
  pST FLOAT,
  CEST VARCHAR(8),
  codigo_fornecedor INTEGER,
  data_compra DATE,
  data_entrada DATE,
  hora_entrada TIME,
  baixado BOOLEAN,
  ref VARCHAR(20),
  barra VARCHAR(20),
  descricao VARCHAR(60),
  ncm VARCHAR(8),
  extipi VARCHAR(10),
  cfop VARCHAR(10),
  un VARCHAR(2),
  classe VARCHAR(30),
  linha VARCHAR(40),
  similar VARCHAR(10)
);
CREATE INDEX numero ON compra1 (numero);

CREATE TABLE compra2 (
  numero INTEGER,
  dup VARCHAR(13),
  venc DATE,
  valor FLOAT,
  pgto BOOLEAN,
  caixa BOOLEAN,
  codigo INTEGER,
  forma VARCHAR(20),
  conta INTEGER,
  id VARCHAR(20)
);
CREATE INDEX numero ON compra2 (numero);

CREATE TABLE compra3 (
  numero INTEGER,
  nome_terminal VARCHAR(20)
);
CREATE INDEX numero ON compra3 (numero);

CREATE TABLE compra4 (
  numero INTEGER
);
CREATE INDEX numero ON compra4 (numero);

CREATE TABLE produtos (
  codigo AUTOINC,
  ref VARCHAR(20),
  ref1 VARCHAR(20),
  ref2 VARCHAR(20),
  ref3 VARCHAR(20),
  ref4 VARCHAR(20),
  descricao VARCHAR(60),
  un VARCHAR(2),
  barra VARCHAR(20),
  marca VARCHAR(30),
  linha VARCHAR(40),
  similar VARCHAR(10),
  ncm VARCHAR(12),
  CEST VARCHAR(8),
  CFOP VARCHAR(5),
  cstipi VARCHAR(3),
  cstpis_cofins VARCHAR(3),
  CST_CSOSN_ICMS VARCHAR(5),
  origem INTEGER,
  custo FLOAT,
  venda FLOAT,
  desconto FLOAT,
  minimo FLOAT,
  medio FLOAT,
  qtde FLOAT,
  comissao FLOAT,
  pis FLOAT,
  cofins FLOAT,
  ipi FLOAT,
  balanca BOOLEAN,
  validade INTEGER,
  prateleira VARCHAR(20),
  box VARCHAR(20),
  produto MEMO,
  codigo_grupo INTEGER,
  codigo_anp VARCHAR(10),
  codigo_familia CHAR(10),
  complemento1 VARCHAR(30),
  complemento2 VARCHAR(30),
  UN_Trib VARCHAR(6),
  Qtde_Trib FLOAT,
  id_prod FLOAT,
  peso_unitario FLOAT,
  vBCSTRet FLOAT,
  vICMSSTRet FLOAT,
  pST FLOAT,
  data_ultima_compra DATE,
  data_ultima_venda DATE,
  data_ultima_atualizacao DATE,
  hora_ultima_atualizacao TIME,
  aplicacao VARCHAR(250),
  foto GRAPHIC,
  PRIMARY KEY (codigo)
  TEXT INDEX (produto, descricao)
);
CREATE INDEX barra ON produtos (barra);
CREATE INDEX ref ON produtos (ref);
CREATE INDEX descricao ON produtos (descricao);
CREATE INDEX similar ON produtos (similar);

CREATE TABLE prod1 (
  produto INTEGER,
  codigo INTEGER,
  qtde FLOAT,
  ref VARCHAR(20),
  descricao VARCHAR(60),
  un VARCHAR(2),
  marca VARCHAR(30),
  custo FLOAT,
  venda FLOAT,
  codigo_linha INTEGER,
  linha VARCHAR(40)
);
CREATE INDEX produto ON prod1 (produto);

CREATE TABLE grupos (
  codigo AUTOINC,
  descricao VARCHAR(40)
);
CREATE INDEX descricao ON grupos (descricao);

CREATE TABLE anp (
  codigo VARCHAR(10),
  descricao VARCHAR(60),
  TEXT INDEX (descricao, codigo)
);
CREATE INDEX descricao ON anp (descricao);

CREATE TABLE cf (
  codigo AUTOINC,
  cf VARCHAR(12),
  descricao VARCHAR(100),
  cest VARCHAR(10),
  AC FLOAT, IAC FLOAT, IVAC FLOAT, RAC FLOAT,
  AL FLOAT, IAL FLOAT, IVAL FLOAT, RAL FLOAT,
  AM FLOAT, IAM FLOAT, IVAM FLOAT, RAM FLOAT,
  AP FLOAT, IAP FLOAT, IVAP FLOAT, RAP FLOAT,
  BA FLOAT, IBA FLOAT, IVBA FLOAT, RBA FLOAT,
  CE FLOAT, ICE FLOAT, IVCE FLOAT, RCE FLOAT,
  DF FLOAT, IDF FLOAT, IVDF FLOAT, RDF FLOAT,
  ES FLOAT, IES FLOAT, IVES FLOAT, RES FLOAT,
  GO FLOAT, IGO FLOAT, IVGO FLOAT, RGO FLOAT,
  MA FLOAT, IMA FLOAT, IVMA FLOAT, RMA FLOAT,
  MG FLOAT, IMG FLOAT, IVMG FLOAT, RMG FLOAT,
  MS FLOAT, IMS FLOAT, IVMS FLOAT, RMS FLOAT,
  MT FLOAT, IMT FLOAT, IVMT FLOAT, RMT FLOAT,
  PA FLOAT, IPA FLOAT, IVPA FLOAT, RPA FLOAT,
  PB FLOAT, IPB FLOAT, IVPB FLOAT, RPB FLOAT,
  PE FLOAT, IPE FLOAT, IVPE FLOAT, RPE FLOAT,
  [PI] FLOAT, IPI FLOAT, IVPI FLOAT, RPI FLOAT,
  PR FLOAT, IPR FLOAT, IVPR FLOAT, RPR FLOAT,
  RJ FLOAT, IRJ FLOAT, IVRJ FLOAT, RRJ FLOAT,
  RN FLOAT, IRN FLOAT, IVRN FLOAT, RRN FLOAT,
  RO FLOAT, IRO FLOAT, IVRO FLOAT, RRO FLOAT,
  RR FLOAT, IRR FLOAT, IVRR FLOAT, RRR FLOAT,
  RS FLOAT, IRS FLOAT, IVRS FLOAT, RRS FLOAT,
  SC FLOAT, ISC FLOAT, IVSC FLOAT, RSC FLOAT,
  SE FLOAT, ISE FLOAT, IVSE FLOAT, RSE FLOAT,
  SP FLOAT, ISP FLOAT, IVSP FLOAT, RSP FLOAT,
  [TO] FLOAT, ITO FLOAT, IVTO FLOAT, RTO FLOAT,
  TEXT INDEX (descricao, cf)
);
CREATE INDEX cf ON cf (cf);
CREATE INDEX descricao ON cf (descricao);

CREATE TABLE cest (
  CEST VARCHAR(8),
  NCM VARCHAR(8),
  CONTEUDO VARCHAR(200),
  TEXT INDEX (NCM)
);

CREATE TABLE cliente (
  codigo AUTOINC,
  id VARCHAR(13),
  nome VARCHAR(40),
  fantasia VARCHAR(60),
  endereco VARCHAR(50),
  numero VARCHAR(10),
  complemento VARCHAR(10),
  bairro VARCHAR(30),
  cep VARCHAR(9),
  cidade VARCHAR(30),
  uf VARCHAR(2),
  fone VARCHAR(50),
  email VARCHAR(40),
  email_nfe VARCHAR(60),
  email_financeiro CHAR(100),
  contato VARCHAR(40),
  pagina VARCHAR(80),
  referencia VARCHAR(60),
  cnpj VARCHAR(20),
  ie VARCHAR(20),
  im VARCHAR(20),
  dtnascim DATE,
  pai VARCHAR(60),
  mae VARCHAR(60),
  conjuge VARCHAR(40),
  naturalidade VARCHAR(40),
  limite FLOAT,
  limitar BOOLEAN,
  datacadastro DATE,
  cliente BOOLEAN,
  fornecedor BOOLEAN,
  bloqueio BOOLEAN,
  alerta BOOLEAN,
  marca BOOLEAN,
  servico_codigo INTEGER,
  servico_cobrar_taxa BOOLEAN,
  data_alteracao DATE,
  hora_alteracao TIME,
  profissao VARCHAR(40),
  obs VARCHAR(250),
  PRIMARY KEY (codigo)
  TEXT INDEX (nome, fantasia, cidade, bairro, contato, referencia, endereco)
);
CREATE INDEX nome ON cliente (nome);
CREATE INDEX cnpj ON cliente (cnpj);
CREATE INDEX ie ON cliente (ie);

CREATE TABLE cliente1 (
  codigo INTEGER,
  nome VARCHAR(80),
  descricao VARCHAR(40),
  telefone VARCHAR(15),
  email VARCHAR(60)
);
CREATE INDEX codigo ON cliente1 (codigo);

CREATE TABLE cidades (
  id VARCHAR(7),
  codigouf VARCHAR(2),
  uf VARCHAR(2),
  codigo INTEGER,
  cidade VARCHAR(32),
  TEXT INDEX (cidade)
);
CREATE INDEX cidade ON cidades (cidade);

CREATE TABLE cp (
  nro AUTOINC,
  codigo INTEGER,
  nome VARCHAR(60),
  data DATE,
  descricao VARCHAR(40),
  documento VARCHAR(13),
  numero VARCHAR(70),
  vencimento DATE,
  valor FLOAT,
  juro FLOAT,
  multa FLOAT,
  obs MEMO,
  movimento FLOAT,
  movimentocaixa FLOAT,
  baixado BOOLEAN,
  dtbaixa DATE,
  vlpgto FLOAT,
  tipo INTEGER,
  cc INTEGER,
  id INTEGER,
  cupom INTEGER,
  compra INTEGER,
  os_numero INTEGER,
  filial INTEGER
);

CREATE TABLE desdobra (
  codigo AUTOINC,
  descricao VARCHAR(30),
  parcelas INTEGER,
  periodo INTEGER,
  partida INTEGER,
  PRIMARY KEY (codigo)
);

CREATE TABLE formas (
  codigo AUTOINC,
  descricao VARCHAR(21)
);

CREATE TABLE cc (
  codigo AUTOINC,
  descricao VARCHAR(40),
  entrada FLOAT,
  saida FLOAT,
  custo BOOLEAN
);

CREATE TABLE contas (
  codigo AUTOINC,
  descricao VARCHAR(40),
  entrada FLOAT,
  saida FLOAT,
  usar_conta BOOLEAN,
  conta_codigo_banco INTEGER,
  conta_descricao_banco VARCHAR(30),
  conta_cedente_agencia VARCHAR(5),
  conta_cedente_agencia_digito VARCHAR(1),
  conta_cedente_conta VARCHAR(20),
  conta_cedente_conta_digito VARCHAR(1),
  conta_cedente_modalidade VARCHAR(10),
  conta_cedente_convenio VARCHAR(20),
  conta_cedente_carteira VARCHAR(5),
  conta_cedente_tipo_inscricao INTEGER,
  conta_numero_cedente VARCHAR(20),
  conta_cedente_cnpj VARCHAR(20),
  conta_cedente_nome VARCHAR(60),
  conta_cedente_logradouro VARCHAR(60),
  conta_cedente_numero_res VARCHAR(10),
  conta_cedente_complemento VARCHAR(15),
  conta_cedente_bairro VARCHAR(30),
  conta_cedente_cidade VARCHAR(30),
  conta_cedente_uf VARCHAR(2),
  conta_cedente_cep VARCHAR(9),
  conta_cedente_respon_emissao INTEGER,
  conta_bloqueto_aceite BOOLEAN,
  conta_bloqueto_tipo_doc VARCHAR(5),
  conta_bloqueto_desconto FLOAT,
  conta_bloqueto_juro FLOAT,
  conta_bloqueto_multa FLOAT,
  conta_bloqueto_tolerancia INTEGER,
  conta_bloqueto_imprimir_comprovante BOOLEAN,
  conta_bloqueto_imprimir_mensagem BOOLEAN,
  conta_bloqueto_layout_impressao INTEGER,
  conta_bloqueto_layout_remessa INTEGER,
  conta_bloqueto_local_pgto VARCHAR(50),
  conta_bloqueto_mensagem VARCHAR(50),
  conta_pasta_remessa VARCHAR(100),
  conta_pasta_retorno VARCHAR(100),
  conta_pasta_logo VARCHAR(100),
  conta_pasta_pdf VARCHAR(100),
  nosso_numero INTEGER,
  remessa_numero INTEGER
);

-- The cash book belongs to the suite; a reversal deletes its rows of a movement.
CREATE TABLE caixa (
  numero AUTOINC,
  data DATE,
  descricao VARCHAR(40),
  valor FLOAT,
  movimento FLOAT
);

-- Users, encrypted with the second of the two table passwords.
CREATE TABLE funcion (
  codigo AUTOINC,
  nome VARCHAR(30),
  codenome VARCHAR(10),
  senha VARCHAR(10),
  user_senha VARCHAR(80),
  id VARCHAR(20),
  PRIMARY KEY (codigo)
  ENCRYPTED WITH 'pqf@29468135720'
);

CREATE TABLE acessos (
  codigo INTEGER,
  acesso INTEGER
);

CREATE TABLE sistema (
  codigo INTEGER,
  fantasia VARCHAR(60),
  razao VARCHAR(100),
  cnpj VARCHAR(20),
  ie VARCHAR(20),
  endereco VARCHAR(60),
  nro CHAR(10),
  complemento CHAR(15),
  bairro VARCHAR(30),
  cidade VARCHAR(30),
  uf VARCHAR(2),
  cep VARCHAR(9),
  telefone VARCHAR(60),
  email VARCHAR(60),
  pagina VARCHAR(60),
  juro FLOAT,
  mora FLOAT,
  multa FLOAT,
  tolerancia INTEGER,
  movimento INTEGER,
  contacaixa INTEGER,
  nf INTEGER,
  filial INTEGER,
  ccvenda INTEGER,
  cccompra INTEGER,
  ccdespesas INTEGER,
  cccaixa INTEGER,
  contasangria INTEGER,
  ccfinanceiras INTEGER,
  codigo_cliente_responsavel_tecnico INTEGER,
  numero_nfce INTEGER,
  desc_compl1_prod VARCHAR(15),
  desc_compl2_prod VARCHAR(15),
  dtf DATE,
  CLI_Numero_sequencial INTEGER,
  COMPRA_Numero_sequencial INTEGER,
  PROD_Numero_sequencial INTEGER,
  CR_Numero_sequencial INTEGER
);

CREATE TABLE confignf (
  operacao INTEGER,
  impressao INTEGER,
  serie VARCHAR(100),
  senha VARCHAR(30),
  pastalogo VARCHAR(100),
  pastafundo VARCHAR(100),
  pasta VARCHAR(100),
  cfop VARCHAR(5),
  desccfop VARCHAR(60),
  cst VARCHAR(3),
  obs1 VARCHAR(100),
  obs2 VARCHAR(100),
  obs3 VARCHAR(100),
  obs4 VARCHAR(100),
  obs5 VARCHAR(100),
  obs6 VARCHAR(100),
  pastadownload VARCHAR(100),
  crt INTEGER,
  smtp_host CHAR(40),
  smtp_porta CHAR(10),
  smtp_user CHAR(40),
  smtp_senha CHAR(40),
  smtp_cc CHAR(40),
  smtp_ssl BOOLEAN,
  smtp_enviar BOOLEAN,
  email_nf CHAR(40),
  parcelas_duplicata BOOLEAN,
  NCM_Padrao CHAR(12),
  smtp_tls BOOLEAN,
  ncm_mo VARCHAR(12),
  aliquota_issqn FLOAT,
  cfop_mo VARCHAR(4),
  cfop_despesas VARCHAR(4),
  ncm_despesas VARCHAR(12),
  tributos_nacionais FLOAT,
  tributos_importados FLOAT,
  IBPT_HOST_Atualizar_NCM VARCHAR(100),
  NFCE_token VARCHAR(50),
  NFCE_id_token VARCHAR(6),
  NFCE_Motivo_Cancelamento VARCHAR(50),
  NFCE_Emitir_Contingencia BOOLEAN,
  NFCe_Servicos_forma INTEGER,
  NFCe_Despesas_forma INTEGER,
  NFCe_NCM_Servicos VARCHAR(10),
  NFCe_NCM_Despesas VARCHAR(10),
  NFCe_NCM_produtos VARCHAR(10),
  NFe_Servicos_forma INTEGER,
  NFe_CFOP_Servicos VARCHAR(5),
  NFe_NCM_Servicos VARCHAR(10),
  NFe_CSOSN_Servicos VARCHAR(5),
  NFe_Despesas_forma INTEGER,
  NFe_CFOP_Despesas VARCHAR(5),
  NFe_NCM_Despesas VARCHAR(10),
  NFe_CSOSN_Despesas VARCHAR(5),
  NFe_CFOP_produtos VARCHAR(5),
  NFe_NCM_produtos VARCHAR(10),
  NFe_CSOSN_produtos VARCHAR(5),
  NFE_Aproveitamento_credito BOOLEAN,
  NFE_Aliquota_Aproveitamento_credito FLOAT,
  nfe_pasta_schemas VARCHAR(100),
  pasta_xml_nfce VARCHAR(100),
  NFCE_ST_Cfop VARCHAR(5),
  NFCE_ST_Cst VARCHAR(5),
  NFCE_sem_ST_Cfop VARCHAR(5),
  NFCE_sem_ST_Cst VARCHAR(5),
  NFE_Reservar_Numero BOOLEAN,
  TA_Lancar_Turno_detalhado BOOLEAN,
  NFCE_Serie INTEGER,
  NFE_Serie INTEGER,
  obs7 VARCHAR(60),
  HTTP_Timeout INTEGER,
  Compra_Atualizar_Preco_Pela_Venda BOOLEAN,
  COMPRA_Cadastrar_Automatico BOOLEAN,
  altera_venda BOOLEAN,
  altera_custo BOOLEAN,
  margempadrao BOOLEAN,
  margem FLOAT
);

CREATE TABLE cupom (
  numero INTEGER,
  data DATE,
  hora TIME,
  codigo INTEGER,
  vendedor INTEGER,
  atendente INTEGER,
  produtos FLOAT,
  arredondamento FLOAT
);

CREATE TABLE cupom1 (
  numero INTEGER,
  item AUTOINC,
  codigo INTEGER,
  qtde FLOAT,
  custo FLOAT,
  valor FLOAT,
  desconto FLOAT
);

CREATE TABLE cupom14 (
  numero INTEGER,
  item INTEGER,
  qtde_devolvida FLOAT
);

CREATE TABLE devolve (
  numero AUTOINC,
  data DATE,
  hora TIME,
  codigo INTEGER,
  ref VARCHAR(20),
  descricao VARCHAR(60),
  un VARCHAR(2),
  marca VARCHAR(30),
  qtde FLOAT,
  custo FLOAT,
  venda FLOAT,
  estoque FLOAT,
  estoqueatual FLOAT,
  cliente INTEGER,
  id VARCHAR(30),
  funcion INTEGER,
  cupom INTEGER,
  motivo INTEGER,
  movimento FLOAT,
  nrvenda INTEGER,
  inventario INTEGER,
  codigo_atendente INTEGER,
  codigo_vendedor INTEGER,
  dt_lcto DATE,
  devolucao_lote INTEGER
);

CREATE TABLE perdas (
  numero AUTOINC,
  data DATE,
  hora TIME,
  codigo INTEGER,
  ref VARCHAR(20),
  descricao VARCHAR(60),
  un VARCHAR(2),
  marca VARCHAR(30),
  qtde FLOAT,
  custo FLOAT,
  venda FLOAT,
  estoque FLOAT,
  estoqueatual FLOAT,
  funcion INTEGER,
  obs VARCHAR(80),
  motivo INTEGER,
  movimento FLOAT,
  devolucao INTEGER,
  cupom INTEGER,
  inventario INTEGER,
  dt_lcto DATE,
  devolucao_lote INTEGER
);

CREATE TABLE estoque (
  numero AUTOINC,
  data DATE,
  hora TIME,
  codigo INTEGER,
  ref VARCHAR(20),
  descricao VARCHAR(60),
  un VARCHAR(2),
  marca VARCHAR(30),
  linha VARCHAR(40),
  estoque FLOAT,
  contagem FLOAT,
  entrada FLOAT,
  saida FLOAT,
  custo FLOAT,
  venda FLOAT,
  destino INTEGER,
  status INTEGER,
  cupom INTEGER,
  atendente INTEGER,
  vendedor INTEGER,
  coo INTEGER
);

-- The single rows: branch 1, company code 1, every counter at 0.
INSERT INTO sistema (codigo, filial, movimento, CLI_Numero_sequencial, COMPRA_Numero_sequencial,
                     PROD_Numero_sequencial, CR_Numero_sequencial)
  VALUES (1, 1, 0, 0, 0, 0, 0);
INSERT INTO confignf (operacao, Compra_Atualizar_Preco_Pela_Venda, COMPRA_Cadastrar_Automatico)
  VALUES (0, FALSE, FALSE);
