-- The machine-local database: the workstation's connection settings, the
-- programs' password switches and the work table of the product history.
-- One column per line, as in the company script.

CREATE TABLE path (
  dados VARCHAR(200),
  local BOOLEAN,
  preview BOOLEAN,
  ipserver VARCHAR(30),
  hostserver VARCHAR(30),
  banco VARCHAR(30),
  portabanco VARCHAR(10),
  "user" VARCHAR(30),
  pw VARCHAR(30),
  id VARCHAR(20),
  modelo_etiquetadora INTEGER,
  porta_etiquetadora VARCHAR(100),
  CAMERA_Host_IP VARCHAR(100),
  Alterar_qtde_produto BOOLEAN,
  PHP_Pasta VARCHAR(20),
  pasta_nfe_compra CHAR(100)
);

CREATE TABLE configs (
  programa VARCHAR(20),
  senha BOOLEAN
);

CREATE TABLE histprod (
  data DATE,
  data_entrega DATE,
  data_lcto DATE,
  hora TIME,
  cliente INTEGER,
  nome_cliente VARCHAR(60),
  qtde_compra FLOAT,
  qtde_venda FLOAT,
  qtde_devolucao FLOAT,
  qtde_perdas FLOAT,
  qtde_inventario FLOAT,
  qtde_estoque FLOAT,
  custo FLOAT,
  venda FLOAT,
  desconto FLOAT,
  liquido FLOAT,
  vl_desconto FLOAT,
  total_bruto FLOAT,
  total_liquido FLOAT,
  documento VARCHAR(20),
  numero_venda INTEGER,
  numero_compra INTEGER,
  numero_devolucao INTEGER,
  numero_perda INTEGER,
  numero_inventario INTEGER,
  codigo_atendente INTEGER,
  nome_atendente VARCHAR(40),
  codigo_vendedor INTEGER,
  nome_vendedor VARCHAR(40),
  codigo_operador INTEGER,
  nome_operador VARCHAR(40),
  tipo_operacao INTEGER,
  ref VARCHAR(20),
  descricao VARCHAR(80),
  obs VARCHAR(100)
);
CREATE INDEX data ON histprod (data);
