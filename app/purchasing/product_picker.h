// What the product picker does to tblprod, apart from its window: opening
// it under the caller's restriction, the typed search (a jump to the first
// description that begins with the text, else a full-text filter added to
// the restriction), taking a product from the similar list, and going back.
#pragma once

#include <string>
#include <string_view>

#include "app/purchasing/search_pattern.h"

namespace app {

class Tdm;
struct TProductPickerRequest;

// Opens tblprod on its index "descricao" under the request's restriction
// (left as the caller set it when `filtrado`), and tblsimilar unfiltered.
void OpenProductPicker(Tdm &dm, const TProductPickerRequest &Request);

// The filter of a typed search under the caller's restriction.
std::string SearchFilter(const std::string &filtroprod, const std::string &pattern);

// Follows a change of the typed text: an empty text (or one of asterisks
// only) puts back the caller's restriction; otherwise tblprod jumps to the
// first description that begins with the text or, when none does, is
// filtered by the search.
void SearchProducts(Tdm &dm, const std::string &filtroprod, const std::string &typed);

// Puts tblprod on the product of tblsimilar's current row: false when the
// current filter hides it.
bool TakeSimilarProduct(Tdm &dm);

// The message of a similar product that tblprod cannot show.
inline constexpr std::string_view SimilarHiddenMessage = "Cadastro com problema. Contacte o suporte t\xe9"
                                                         "cnico !";
// The message of the history asked for without a product.
inline constexpr std::string_view HistoryWithoutProductMessage =
    "N\xe3o \xe9 poss\xedvel compor o hist\xf3rico, produto n\xe3o selecionado !";

} // namespace app
