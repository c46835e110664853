// Two NF-e models compared whole: every value as a "path=value" line, so
// that a difference shows by its path.
#pragma once

#include <string>

#include "nfe/document/nfe_model.h"

namespace nfe {

// The lines in which two models differ, each as "path=a | path=b"; empty
// when they are equal.
std::string DiferencasDeModelo(const TNFe &a, const TNFe &b);

} // namespace nfe
