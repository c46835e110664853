// Writing the product register's fields into `produtos`: the search text,
// the codes a product left without them gets, the one update or insert
// statement, the notes file, and the product record the suite keeps of a
// product with a public barcode.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class ProductForm;
class Tdmdfx;
class TSuiteClient;

// A text of digits as `zeros` writes a number: padded with leading zeros to
// `largura`, or its last `largura` digits when longer (no 64-bit limit).
std::string ZerosOfDigits(std::string_view digits, std::size_t largura);

// The barcode a product saved without one gets: "50", the company's code in
// 5 digits, the product's in 5, and the EAN-13 check digit.
std::string BarraGerada(long long sistemaCodigo, long long codigo);
// The barcode form of products the desk registers by itself: "500", the
// product's code in 9 digits and the check digit. It never repeats for
// two products.
std::string BarraAutomatica(long long codigo);

// The text the product picker's full-text search reads (column `produto`).
std::string TextoDeBuscaProduto(const ProductForm &Form);

// Fills the empty unit, barcode, reference and similar code of product
// `codigo`. `BarraTomada` says whether a barcode already belongs to another
// product; a generated barcode that does gives way to BarraAutomatica.
void GeraCodigos(ProductForm &Form, long long sistemaCodigo, long long codigo,
                 const std::function<bool(const std::string &)> &BarraTomada);

// The update of product `codigo` (Inserir false) or the insert of the new
// product `codigo`, with the search text Busca (made before GeraCodigos);
// `qtde` is written only when AlterarQtde (an insert then writes 0).
std::string ProductStatement(const ProductForm &Form, const std::string &Busca, long long codigo, bool Inserir,
                             bool AlterarQtde);

// The lines of the product record sent to the suite, values XML-escaped;
// empty when the barcode is no valid GTIN (ValidGtin) or begins with 2 or 5.
std::vector<std::string> CprodLines(const ProductForm &Form, bool ValidGtin, const std::string &Cnpj,
                                    const std::string &dh);

// Writes the form's product: update when it holds a code, else insert with
// the next product number, in a transaction that a failing statement rolls
// back; then the notes file, tblprod re-found on the product and the record
// upload. The product's code.
long long SalvaProduto(ProductForm &Form, Tdmdfx &Dfx, const TSuiteClient &Suite);

} // namespace app
