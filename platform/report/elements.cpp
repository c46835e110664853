/*
 * Keeps the elements of a band or panel in drawing order, with ids checked as they are added. Add
 * hands each new element to the virtual Adopt, where a panel first refuses another panel.
 */
#include "platform/report/elements.h"

#include <algorithm>

namespace report {

TReportElement *TElementContainer::FindElement(const std::string &name) const {
    for (const auto &element : FElements) {
        if (element->Name() == name)
            return element.get();
        // The cast relies on the kind Panel being used for TPanel objects only.
        if (element->Kind() == TElementKind::Panel) {
            if (TReportElement *inner = static_cast<const TPanel &>(*element).FindElement(name))
                return inner;
        }
    }
    return nullptr;
}

void TElementContainer::BringToFront(const TReportElement &element) {
    auto it = std::find_if(FElements.begin(), FElements.end(), [&](const auto &e) { return e.get() == &element; });
    if (it == FElements.end())
        throw EReportError("Element '" + element.Name() + "' does not belong here");
    // Moves the element to the end and keeps the order of the rest: B in A B C D gives A C D B.
    std::rotate(it, it + 1, FElements.end());
}

void TElementContainer::Adopt(std::unique_ptr<TReportElement> element) {
    if (element->Name().empty())
        throw EReportError("A report element needs an id");
    // The search also looks inside panels held here, so their children's ids count as taken.
    if (FindElement(element->Name()) != nullptr)
        throw EReportError("Duplicate report element id '" + element->Name() + "'");
    FElements.push_back(std::move(element));
}

void TPanel::Adopt(std::unique_ptr<TReportElement> element) {
    if (element->Kind() == TElementKind::Panel)
        throw EReportError("Panel '" + Name() + "' cannot hold panel '" + element->Name() + "'");
    TElementContainer::Adopt(std::move(element));
}

} // namespace report
