// A report that uses every kind of band and element, as an invoice layout
// would: the fixture of the pagination, PDF, image, print and preview tests.
#pragma once

#include <memory>
#include <string>

#include "platform/report/report.h"

namespace report::testing {

// The access key the sample's barcode encodes.
inline const std::string SampleKey = "35190612345678000190550010000012341000012345";

struct SampleReport {
    TReport Report;
    int Rows = 0;
    int Current = -1;

    explicit SampleReport(const std::string &name) : Report(name) {}
};

// Page header with the page number "fl. n/m", a barcode and a frame; a title
// with a logo; a column header over a grey strip; one row band per record; a
// summary whose memo grows; a footer printed on page 1 only (which also hides
// the stub panel for the pages after it) and one on every page; a watermark
// behind; a stub panel with a rotated label at the left edge of page 1.
std::unique_ptr<SampleReport> MakeSampleReport(const std::string &name, int rows, TPageOrientation orientation);

// A small PNG made in memory.
std::string SamplePng(int width, int height);

} // namespace report::testing
