// The lines of the business-rule check, byte for byte as the tax authority's
// rejections read: the three-digit code, a hyphen and the text. Some carry no
// "Rejeição", 897 and 209 end in a blank, 715 says "Rejeição:" twice and 769
// has one text for the NFC-e and one for the NF-e; all of that is how the
// authority words them, so they stay. Item lines end in "[nItem: " and get the
// item number and "]" appended.
#pragma once

#include <string_view>

namespace nfe::rejection {

// Each constant is a view of a string literal, which lives for the whole run, so it can be kept or
// passed on without copying its characters. The codes are not sorted: 701 stands before 502
// because the constants follow the same sequence as All.
inline constexpr std::string_view Text701 = "701-Rejeição: Versão inválida";
inline constexpr std::string_view Text502 =
    "502-Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes";
// The blank before the closing quote is part of the line. An editor or script that trims it
// shortens the text by one byte, and a byte-for-byte comparison then fails.
inline constexpr std::string_view Text897 = "897-Rejeição: Código numérico em formato inválido ";
inline constexpr std::string_view Text226 = "226-Rejeição: Código da UF do Emitente diverge da UF autorizadora";
// Text703 and Text228 bound the issue time from both sides: later than the receipt, or too far
// back. Neither quotes a limit in figures, so a change of the permitted delay leaves both texts as
// they are.
inline constexpr std::string_view Text703 = "703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento";
inline constexpr std::string_view Text228 = "228-Rejeição: Data de Emissão muito atrasada";
// This is about the check digit of the composed access key, while Text502 is about an Id that does
// not agree with the fields it is joined from. Keep them apart, since they point to different
// causes.
inline constexpr std::string_view Text253 = "253-Rejeição: Digito Verificador da chave de acesso composta inválida";
// Two findings about one code. A municipality code has seven digits, of which the first two give
// the state and the last is a check digit: in 3550308, 35 is São Paulo and 8 the check digit.
// Text270 is for the digit and Text271 for the state. The same pair returns for the issuer (272,
// 273), the pickup place (276, 277) and the delivery place (278, 279).
inline constexpr std::string_view Text270 = "270-Rejeição: Código Município do Fato Gerador: dígito inválido";
inline constexpr std::string_view Text271 = "271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente";
// Read this with the next two lines, which share the emission type. Text570 is for type 3, 6 or 7
// outside the SCAN and SVC contingencies, Text571 for a type other than 3 under SCAN, and Text713
// for one other than 6 or 7 under SVC. Type 6 under SCAN therefore belongs to 571, not to 570.
inline constexpr std::string_view Text570 =
    "570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC";
inline constexpr std::string_view Text571 =
    "571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN";
inline constexpr std::string_view Text713 =
    "713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada";
// The compiler joins the two literals with nothing between them, so the blank after "do" in the
// first piece is needed; without it the line would read "doambiente".
inline constexpr std::string_view Text252 =
    "252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do "
    "ambiente da NF-e difere do ambiente do Web Service)";
inline constexpr std::string_view Text370 = "370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido";
// Text556 is for a justification that should not be there and Text557 for one that is missing.
// Neither holds the word "Rejeição", so code that recognises these lines must rely on the three
// digits and the hyphen instead.
inline constexpr std::string_view Text556 =
    "556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal";
inline constexpr std::string_view Text557 = "557-A Justificativa de entrada em contingência deve ser informada";
// Text558 and Text569 repeat, for the start of the contingency, the two limits that Text703 and
// Text228 express for the issue date. The date at fault is a different one, so the pairs are not
// interchangeable.
inline constexpr std::string_view Text558 =
    "558-Rejeição: Data de entrada em contingência posterior a data de recebimento";
inline constexpr std::string_view Text569 = "569-Rejeição: Data de entrada em contingência muito atrasada";
// The same kind of error has one code per party: an invalid CNPJ is 207 for the issuer, 208 for
// the recipient and 542 for the carrier, and an invalid CPF is 237 for the recipient and 543 for
// the carrier. Choose the constant by the party, not by the document type alone.
inline constexpr std::string_view Text207 = "207-Rejeição: CNPJ do emitente inválido";
inline constexpr std::string_view Text272 = "272-Rejeição: Código Município do Emitente: dígito inválido";
inline constexpr std::string_view Text273 = "273-Rejeição: Código Município do Emitente: difere da UF do emitente";
// An absent state registration and a wrong one are kept apart: Text229 is for none at all, Text209
// for one that was given but is invalid.
inline constexpr std::string_view Text229 = "229-Rejeição: IE do emitente não informada";
inline constexpr std::string_view Text209 = "209-Rejeição: IE do emitente inválida ";
inline constexpr std::string_view Text208 = "208-Rejeição: CNPJ do destinatário inválido";
// The escaped quotes are part of the text, which ends in "EX" with its quotation marks. For a
// place abroad the municipality code has to be 9999999; Text515 says the same of the delivery
// place, and Text509 of an operation with a foreign country.
inline constexpr std::string_view Text513 =
    "513-Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF retirada = \"EX\"";
inline constexpr std::string_view Text276 = "276-Rejeição: Código Município do Local de Retirada: dígito inválido";
inline constexpr std::string_view Text277 =
    "277-Rejeição: Código Município do Local de Retirada: difere da UF do Local de Retirada";
inline constexpr std::string_view Text515 =
    "515-Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF entrega = \"EX\"";
inline constexpr std::string_view Text278 = "278-Rejeição: Código Município do Local de Entrega: dígito inválido";
inline constexpr std::string_view Text279 =
    "279-Rejeição: Código Município do Local de Entrega: difere da UF do Local de Entrega";
inline constexpr std::string_view Text542 = "542-Rejeição: CNPJ do Transportador inválido";
inline constexpr std::string_view Text543 = "543-Rejeição: CPF do Transportador inválido";
inline constexpr std::string_view Text559 = "559-Rejeição: UF do Transportador não informada";
inline constexpr std::string_view Text544 = "544-Rejeição: IE do Transportador inválida";
// From here to Text763 the lines concern the NFC-e, except Text712, which names the NF-e. Some
// refuse a group because it is present, as Text753 does with freight; others, such as Text787,
// refuse a note because something is absent.
inline constexpr std::string_view Text704 = "704-Rejeição: NFC-e com Data-Hora de emissão atrasada";
inline constexpr std::string_view Text705 = "705-Rejeição: NFC-e com data de entrada/saída";
inline constexpr std::string_view Text706 = "706-Rejeição: NFC-e para operação de entrada";
// The subject follows the hyphen directly here. Adding "Rejeição: " to make the line look like its
// neighbours would change the bytes that have to match.
inline constexpr std::string_view Text707 = "707-NFC-e para operação interestadual ou com o exterior";
inline constexpr std::string_view Text709 = "709-Rejeição: NFC-e com formato de DANFE inválido";
// After the code, Text712 and Text711 are identical, so a search by words cannot tell them apart.
// Compare the whole line or its first three characters, and keep both, as each has its own place
// in All.
inline constexpr std::string_view Text712 = "712-Rejeição: NF-e com contingência off-line";
inline constexpr std::string_view Text782 = "782-Rejeição: NFC-e não é autorizada pelo SCAN";
inline constexpr std::string_view Text783 = "783-Rejeição: NFC-e não é autorizada pela SVC";
// Code that strips a single "Rejeição: " from the front still leaves one in this line.
inline constexpr std::string_view Text715 = "715-Rejeição: Rejeição: NFC-e com finalidade inválida";
inline constexpr std::string_view Text716 = "716-Rejeição: NFC-e em operação não destinada a consumidor final";
inline constexpr std::string_view Text717 = "717-Rejeição: NFC-e em operação não presencial";
inline constexpr std::string_view Text785 = "785-Rejeição: NFC-e com entrega a domicílio não permitida pela UF";
inline constexpr std::string_view Text708 = "708-Rejeição: NFC-e não pode referenciar documento fiscal";
inline constexpr std::string_view Text718 = "718-Rejeição: NFC-e não deve informar IE de Substituto Tributário";
inline constexpr std::string_view Text787 =
    "787-Rejeição: NFC-e de entrega a domicílio sem a identificação do destinatário";
inline constexpr std::string_view Text789 = "789-Rejeição: NFC-e para destinatário contribuinte de ICMS";
inline constexpr std::string_view Text729 = "729-Rejeição: NFC-e com informação da IE do destinatário";
inline constexpr std::string_view Text730 = "730-Rejeição: NFC-e com Inscrição Suframa";
inline constexpr std::string_view Text753 = "753-Rejeição: NFC-e com Frete";
// Text754 refuses carrier data and Text786 demands it for a home delivery. The two fit together
// only when home delivery is told apart first; otherwise the same carrier group would be both
// forbidden and required.
inline constexpr std::string_view Text754 = "754-Rejeição: NFC-e com dados do Transportador";
inline constexpr std::string_view Text786 = "786-Rejeição: NFC-e de entrega a domicílio sem dados do Transportador";
inline constexpr std::string_view Text755 = "755-Rejeição: NFC-e com dados de Retenção do ICMS no Transporte";
inline constexpr std::string_view Text756 = "756-Rejeição: NFC-e com dados do veículo de Transporte";
inline constexpr std::string_view Text757 = "757-Rejeição: NFC-e com dados de Reboque do veículo de Transporte";
inline constexpr std::string_view Text758 = "758-Rejeição: NFC-e com dados do Vagão de Transporte";
inline constexpr std::string_view Text759 = "759-Rejeição: NFC-e com dados da Balsa de Transporte";
inline constexpr std::string_view Text760 = "760-Rejeição: NFC-e com dados de cobrança (Fatura, Duplicata)";
// Code 769 has two constants, so the number alone does not pick one: a search of All for "769-"
// meets this line first and Text769NFe later. Text768 is the opposite case, an NF-e that has the
// payment group and should not.
inline constexpr std::string_view Text769NFCe = "769-Rejeição: NFC-e deve possuir o grupo de Formas de Pagamento";
inline constexpr std::string_view Text762 = "762-Rejeição: NFC-e com dados de compras (Empenho, Pedido, Contrato)";
inline constexpr std::string_view Text763 = "763-Rejeição: NFC-e com dados de aquisição de Cana";
// Text504 and Text505 set the entry or exit date against a permitted period, while Text506 sets
// the exit date against the issue date. An exit on 9 May for a note issued on 10 May is a case for
// 506, however near the two dates are.
inline constexpr std::string_view Text504 = "504-Rejeição: Data de Entrada/Saída posterior ao permitido";
inline constexpr std::string_view Text505 = "505-Rejeição: Data de Entrada/Saída anterior ao permitido";
inline constexpr std::string_view Text506 = "506-Rejeição: Data de Saída menor que a Data de Emissão";
inline constexpr std::string_view Text710 = "710-Rejeição: NF-e com formato de DANFE inválido";
inline constexpr std::string_view Text711 = "711-Rejeição: NF-e com contingência off-line";
// Together Text254 and Text255 ask a complementary NF-e for exactly one referenced document: none
// leads to 254, two lead to 255. Text269 and Text678 compare the issuer's CNPJ and the state with
// that document, so they make sense only once there is one. A return, in Text321, only needs a
// reference to be present.
inline constexpr std::string_view Text254 = "254-Rejeição: NF-e complementar não possui NF referenciada";
inline constexpr std::string_view Text255 = "255-Rejeição: NF-e complementar possui mais de uma NF referenciada";
inline constexpr std::string_view Text269 =
    "269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada";
inline constexpr std::string_view Text678 = "678-Rejeição: NF referenciada com UF diferente da NF-e complementar";
inline constexpr std::string_view Text321 = "321-Rejeição: NF-e devolução não possui NF referenciada";
inline constexpr std::string_view Text794 = "794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio";
inline constexpr std::string_view Text237 = "237-Rejeição: CPF do destinatário inválido";
inline constexpr std::string_view Text721 = "721-Rejeição: Operação interestadual deve informar CNPJ ou CPF";
inline constexpr std::string_view Text723 =
    "723-Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final";
inline constexpr std::string_view Text724 = "724-Rejeição: NF-e sem o nome do destinatário";
inline constexpr std::string_view Text726 = "726-Rejeição: NF-e sem a informação de endereço do destinatário";
inline constexpr std::string_view Text509 =
    "509-Rejeição: Informado código de município diferente de \"9999999\" para operação com o exterior";
// These lines pair the kind of operation with the recipient's state. Abroad needs EX (727),
// interstate excludes EX (771) and the issuer's own state (772, further down), and an internal
// operation not made in person needs the issuer's state (773). For an issuer in SP, an interstate
// sale to SP is 772 and an internal remote one to RJ is 773.
inline constexpr std::string_view Text727 = "727-Rejeição: Operação com Exterior e UF diferente de EX";
inline constexpr std::string_view Text771 = "771-Rejeição: Operação Interestadual e UF de destino com EX";
inline constexpr std::string_view Text773 =
    "773-Rejeição: Operação Interna e UF de destino difere da UF do emitente - não presencial";
inline constexpr std::string_view Text790 =
    "790-Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS";
inline constexpr std::string_view Text768 = "768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento";
inline constexpr std::string_view Text769NFe = "769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento";
inline constexpr std::string_view Text864 =
    "864-Rejeição: NF-e com indicativo de Operação presencial, fora do estabelecimento e não informada NF referenciada";
inline constexpr std::string_view Text868 =
    "868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser informados";
// Text895 compares the discount with the original value, and Text896 checks the net value. With an
// original of 1000.00 and a discount of 50.00 the net must be 950.00, so 960.00 is a case for 896;
// a discount of 1100.00 is one for 895.
inline constexpr std::string_view Text895 =
    "895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura";
inline constexpr std::string_view Text896 =
    "896-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto";
inline constexpr std::string_view Text857 = "857-Rejeição: Número da parcela inválido ou não informado";
// Text894 measures a due date against the issue date, Text867 against the instalment before it.
// For a note of 10 May with instalments due on 10 June and 5 June, the second is later than the
// issue but earlier than its predecessor, which is 867.
inline constexpr std::string_view Text894 =
    "894-Rejeição: Data de vencimento da parcela não informada ou menor que Data de Emissão";
inline constexpr std::string_view Text867 =
    "867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data de vencimento da parcela anterior";
// The sum is held against the net value of the invoice, not the original one: three instalments of
// 300.00 make 900.00 and do not match a net value of 950.00.
inline constexpr std::string_view Text872 =
    "872-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura";
inline constexpr std::string_view Text325 = "325-Rejeição: CPF autorizado para download inválido";
inline constexpr std::string_view Text323 = "323-Rejeição: CNPJ autorizado para download inválido";
// From here to Text855 the lines are left open for the item number. For item 3 this one ends in
// "completo [nItem: 3]". The blank after the colon is already in the constant, so adding another
// would alter the line.
inline constexpr std::string_view Text777 = "777-Rejeição: Obrigatória a informação do NCM completo [nItem: ";
inline constexpr std::string_view Text725 = "725-Rejeição: NFC-e com CFOP inválido [nItem: ";
inline constexpr std::string_view Text774 =
    "774-Rejeição: NFC-e com indicador de item não participante do total [nItem: ";
// From here to Text749 each line refuses one group or tax situation on an NFC-e item. An item with
// both a vehicle group and an IPI group matches two different codes with the same item number, so
// the number alone does not identify a finding.
inline constexpr std::string_view Text736 = "736-Rejeição: NFC-e com grupo de Veículos novos [nItem: ";
inline constexpr std::string_view Text737 = "737-Rejeição: NFC-e com grupo de Medicamentos [nItem: ";
inline constexpr std::string_view Text738 = "738-Rejeição: NFC-e com grupo de Armamentos [nItem: ";
inline constexpr std::string_view Text348 = "348-Rejeição: NFC-e com grupo RECOPI [nItem: ";
inline constexpr std::string_view Text766 = "766-Rejeição: NFC-e com CST 50-Suspensão [nItem: ";
inline constexpr std::string_view Text740 = "740-Rejeição: NFC-e com CST 51-Diferimento [nItem: ";
inline constexpr std::string_view Text741 = "741-Rejeição: NFC-e com Partilha de ICMS entre UF [nItem: ";
inline constexpr std::string_view Text742 = "742-Rejeição: NFC-e com grupo do IPI [nItem: ";
inline constexpr std::string_view Text743 = "743-Rejeição: NFC-e com grupo do II [nItem: ";
inline constexpr std::string_view Text746 = "746-Rejeição: NFC-e com grupo do PIS-ST [nItem: ";
inline constexpr std::string_view Text749 = "749-Rejeição: NFC-e com grupo da COFINS-ST [nItem: ";
inline constexpr std::string_view Text856 =
    "856-Rejeição: Campo valor de partida não preenchido para produto GLP [nItem: ";
// A base of 200.00 at 18% calls for 36.00, so a stated tax of 35.00 fits this line. It concerns
// one item; Text532 is about the sum of that tax over the whole note.
inline constexpr std::string_view Text528 = "528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: ";
inline constexpr std::string_view Text625 =
    "625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM [nItem: ";
inline constexpr std::string_view Text530 =
    "530-Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal [nItem: ";
// The item counterpart of Text270: the municipality of the ISSQN belongs to an item, so this line
// needs an item number and that one does not.
inline constexpr std::string_view Text287 = "287-Rejeição: Código Município do FG - ISSQN: dígito inválido [nItem: ";
// Two fields, cEAN and cEANTrib, have parallel lines: invalid (611, 612), invalid prefix (882,
// 884) and given without the other (885, 886). When only cEAN is filled the line is 885; when only
// cEANTrib is filled it is 886. With neither, Text889 is the one for a product that must have a
// GTIN.
inline constexpr std::string_view Text611 = "611-Rejeição: GTIN (cEAN) inválido [nItem: ";
inline constexpr std::string_view Text882 = "882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: ";
inline constexpr std::string_view Text885 =
    "885-Rejeição: GTIN informado, mas não informado o GTIN da unidade tributável [nItem: ";
inline constexpr std::string_view Text612 = "612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido [nItem: ";
inline constexpr std::string_view Text884 =
    "884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: ";
inline constexpr std::string_view Text886 =
    "886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: ";
inline constexpr std::string_view Text889 = "889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: ";
inline constexpr std::string_view Text879 =
    "879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do Fabricante [nItem: ";
inline constexpr std::string_view Text489 = "489-Rejeição: CNPJFab informado inválido (DV ou zeros) [nItem: ";
inline constexpr std::string_view Text854 =
    "854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado [nItem: ";
inline constexpr std::string_view Text877 =
    "877-Rejeição: Data de fabricação maior que a data de processamento [nItem: ";
inline constexpr std::string_view Text870 =
    "870-Rejeição: Data de validade incompatível com data de fabricação [nItem: ";
inline constexpr std::string_view Text873 =
    "873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade [nItem: ";
// Text461 is about the percentages being given for a product that is not GLP, Text855 about their
// sum. Shares of 60, 30 and 10 make 100 and agree; 60, 30 and 5 make 95 and do not.
inline constexpr std::string_view Text461 =
    "461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou GLGNi para produto diferente de GLP [nItem: ";
inline constexpr std::string_view Text855 =
    "855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente de 100 [nItem: ";
// The item lines end above this one. From here on the texts are complete as they stand, and an
// appended number and bracket would spoil them.
inline constexpr std::string_view Text772 =
    "772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente";
// The lines from here to Text685 set a total of the note against what it should add up to, with
// one code per total. Two items with bases of 100.00 and 50.00 call for a total base of 150.00.
inline constexpr std::string_view Text531 = "531-Rejeição: Total da BC ICMS difere do somatório dos itens";
inline constexpr std::string_view Text532 = "532-Rejeição: Total do ICMS difere do somatório dos itens";
inline constexpr std::string_view Text795 = "795-Rejeição: Total do ICMS desonerado difere do somatório dos itens";
inline constexpr std::string_view Text533 = "533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens";
inline constexpr std::string_view Text534 = "534-Rejeição: Total do ICMS-ST difere do somatório dos itens";
inline constexpr std::string_view Text564 = "564-Rejeição: Total do Produto / Serviço difere do somatório dos itens";
inline constexpr std::string_view Text535 = "535-Rejeição: Total do Frete difere do somatório dos itens";
inline constexpr std::string_view Text536 = "536-Rejeição: Total do Seguro difere do somatório dos itens";
inline constexpr std::string_view Text537 = "537-Rejeição: Total do Desconto difere do somatório dos itens";
inline constexpr std::string_view Text601 = "601-Rejeição: Total do II difere do somatório dos itens";
inline constexpr std::string_view Text538 = "538-Rejeição: Total do IPI difere do somatório dos itens";
// PIS and COFINS are summed separately for items under ICMS (602, 603) and under ISSQN (608, 609).
// With 1.65 of PIS on goods and 0.65 on a service, the totals to compare are 1.65 and 0.65, not
// 2.30 in either line.
inline constexpr std::string_view Text602 = "602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS";
inline constexpr std::string_view Text603 =
    "603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS";
inline constexpr std::string_view Text604 = "604-Rejeição: Total do vOutro difere do somatório dos itens";
inline constexpr std::string_view Text608 =
    "608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN";
inline constexpr std::string_view Text609 =
    "609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN";
// Three FCP totals have their own codes: the plain one here, the one for ST in Text862 and the one
// withheld earlier by tax substitution in Text859. A mismatch in one says nothing about the other
// two.
inline constexpr std::string_view Text861 = "861-Rejeição: Total do FCP difere do somatório dos itens";
inline constexpr std::string_view Text862 = "862-Rejeição: Total do FCP ST difere do somatório dos itens";
inline constexpr std::string_view Text859 =
    "859-Rejeição: Total do FCP retido anteriormente por Substituição Tributária difere do somatório dos itens";
inline constexpr std::string_view Text863 = "863-Rejeição: Total do IPI devolvido difere do somatório dos itens";
// The full stop at the end belongs to the text. This line also differs in kind from its
// neighbours: the total of the note is compared with the several values that compose it, not with
// one field summed over the items.
inline constexpr std::string_view Text610 =
    "610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.";
inline constexpr std::string_view Text685 =
    "685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens";
inline constexpr std::string_view Text767 =
    "767-Rejeição: NFC-e com somatório dos pagamentos diferente do total da Nota Fiscal";
inline constexpr std::string_view Text899 = "899-Rejeição: Informado incorretamente o campo meio de pagamento";
inline constexpr std::string_view Text865 = "865-Rejeição: Total dos pagamentos menor que o total da nota";
inline constexpr std::string_view Text866 =
    "866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota";
inline constexpr std::string_view Text869 = "869-Rejeição: Valor do troco incorreto";
// A constant added to this header must also be entered by hand in the array below, at the place
// where its rule is evaluated. Leaving it out still compiles, but code that walks All would not
// meet it. The array's size is deduced, so there is no count to update.
inline constexpr std::string_view Text871 =
    "871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento";

// Every line above, in the order the check evaluates its rules.
inline constexpr std::string_view All[] = {
    Text701, Text502,     Text897,    Text226, Text703, Text228, Text253, Text270, Text271, Text570, Text571, Text713,
    Text252, Text370,     Text556,    Text557, Text558, Text569, Text207, Text272, Text273, Text229, Text209, Text208,
    Text513, Text276,     Text277,    Text515, Text278, Text279, Text542, Text543, Text559, Text544, Text704, Text705,
    Text706, Text707,     Text709,    Text712, Text782, Text783, Text715, Text716, Text717, Text785, Text708, Text718,
    Text787, Text789,     Text729,    Text730, Text753, Text754, Text786, Text755, Text756, Text757, Text758, Text759,
    Text760, Text769NFCe, Text762,    Text763, Text504, Text505, Text506, Text710, Text711, Text254, Text255, Text269,
    Text678, Text321,     Text794,    Text237, Text721, Text723, Text724, Text726, Text509, Text727, Text771, Text773,
    Text790, Text768,     Text769NFe, Text864, Text868, Text895, Text896, Text857, Text894, Text867, Text872, Text325,
    Text323, Text777,     Text725,    Text774, Text736, Text737, Text738, Text348, Text766, Text740, Text741, Text742,
    Text743, Text746,     Text749,    Text856, Text528, Text625, Text530, Text287, Text611, Text882, Text885, Text612,
    Text884, Text886,     Text889,    Text879, Text489, Text854, Text877, Text870, Text873, Text461, Text855, Text772,
    Text531, Text532,     Text795,    Text533, Text534, Text564, Text535, Text536, Text537, Text601, Text538, Text602,
    Text603, Text604,     Text608,    Text609, Text861, Text862, Text859, Text863, Text610, Text685, Text767, Text899,
    Text865, Text866,     Text869,    Text871};

} // namespace nfe::rejection
