// A small company that the application's tests share: users with and without
// the access codes of entering, posting and reversing, products with known
// barcodes, a supplier code and a composition, payment plans, forms, accounts,
// cities, NCM classes and CEST codes, and one pending purchase. The screenshot
// program shows it as its demo database.
#pragma once

#include <string>
#include <string_view>

namespace app::testing {

// Users (`funcion.codigo`) with their login names and passwords.
struct DemoUser {
    int Codigo;
    std::string_view Login;
    std::string_view Password;
};
// Holds 1300, 1310 and 1320 (and 100, 200); its badge is BadgeOfManager.
inline constexpr DemoUser Manager{1, "GERENTE", "G123"};
// Holds 1300 only.
inline constexpr DemoUser Buyer{2, "COMPRAS", "C456"};
// Holds no code.
inline constexpr DemoUser Trainee{3, "ESTAG", "E789"};
inline constexpr std::string_view BadgeOfManager = "5600000000014";

// Products (`produtos.codigo`).
inline constexpr int Rice = 1;        // barcode RiceGtin, similar group empty
inline constexpr int Beans = 2;       // supplier code BeansSupplierCode in ref3, similar group "FEIJAO"
inline constexpr int BlackBeans = 3;  // similar group "FEIJAO"
inline constexpr int BasicBasket = 4; // composed of one Rice and two Beans
inline constexpr std::string_view RiceGtin = "7891000000014";
inline constexpr std::string_view BeansGtin = "7891000000021";
inline constexpr std::string_view BeansSupplierCode = "FORN-778";

// The supplier (`cliente.codigo`) of the pending purchase.
inline constexpr int Supplier = 1;
inline constexpr std::string_view SupplierCnpj = "11.222.333/0001-81";

// Payment plans (`desdobra.codigo`): three installments 30 days apart, the
// first after 30 days, and one installment at once.
inline constexpr int ThreeTimesThirty = 1;
inline constexpr int Cash = 2;

// The pending purchase (`compra.numero`): item 1 is Rice, item 2 has no product.
inline constexpr int PendingPurchase = 1;

// Installs the company schema into DataFolder and fills the company.
void BuildDemoCompany(const std::string &DataFolder);
// A run folder as the setup program leaves it, with the demo company in its
// data folder "dados". Needs a live components run-time, as the one above.
void BuildDemoRunFolder(const std::string &RunFolder);

} // namespace app::testing
