// Shared pieces of the report tests: a measurer with fixed advances, a Qt
// application for the painter tests, and a way to run the PDF tools.
#pragma once

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/report/paged_document.h"
#include "platform/report/text_measurer.h"

class QWidget;

namespace report {
inline void PrintTo(const TRect &r, std::ostream *os) {
    *os << "{" << r.Left << ", " << r.Top << ", " << r.Width << ", " << r.Height << "}";
}
} // namespace report

namespace report::testing {

// Every character is `advance` wide and every line `lineHeight` high, so a
// test can say exactly where a line breaks and a page ends.
class FixedAdvanceMeasurer : public TextMeasurer {
public:
    explicit FixedAdvanceMeasurer(double advance = 10, double lineHeight = 10)
        : FAdvance(advance), FLineHeight(lineHeight) {}
    double LineHeight(const TFont &) const override { return FLineHeight; }
    double TextWidth(const TFont &, const std::string &text) const override;

private:
    double FAdvance;
    double FLineHeight;
};

// Band ids of each page, fragments of split bands included.
std::vector<std::vector<std::string>> BandIdsPerPage(const TPagedDocument &document);

// `count` copies of a band id, and lists of ids joined, to write expected pages.
std::vector<std::string> Repeat(const std::string &id, int count);
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts);

// The placed element with this id on the page, or nullptr.
const TPlacedElement *FindPlaced(const TPage &page, const std::string &id);

// Creates the process's QApplication on the offscreen platform once.
void EnsureQtApplication();

// Runs `f` on the modal window once the event loop shows it; closes every
// dialog afterwards so that a failure never leaves the test waiting.
void WhenModal(std::function<void(QWidget *)> f);

// Runs a shell command; its standard output, and its exit status in `status`.
std::string RunCommand(const std::string &command, int *status = nullptr);

// A fresh path under the test's temporary folder.
std::string TempPath(const std::string &name);

} // namespace report::testing
