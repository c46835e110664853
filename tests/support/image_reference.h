// Compares a rendered page with a picture reviewed once by eye (header only,
// for tests that link Qt). Anti-aliasing may shift an edge here and there; a
// moved band or a changed text changes thousands of pixels, so a pixel counts
// as different only past a colour distance, and a page passes under a small
// number of such pixels. QUORVEL_REGENERATE_REFERENCE=1 writes the new
// picture into the source tree instead and skips the comparison.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace testsupport {

// Pixels of `page` whose largest channel difference from `expected` exceeds
// `tolerance`; -1 when the sizes differ.
inline long CountDifferingPixels(const QImage &page, const QImage &expected, int tolerance = 48) {
    const QImage a = page.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return -1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                                    std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
            if (d > tolerance)
                ++differing;
        }
    }
    return differing;
}

// Expects `page` to look like the PNG at `referencePath` (or rewrites it when
// asked to). Use with EXPECT_NO_FATAL_FAILURE or as the test's last step.
inline void ExpectLooksLikeReference(const QImage &page, const std::string &referencePath, long allowedPixels = 300) {
    if (std::getenv("QUORVEL_REGENERATE_REFERENCE") != nullptr) {
        ASSERT_TRUE(page.convertToFormat(QImage::Format_RGB32).save(QString::fromStdString(referencePath), "PNG"))
            << referencePath;
        GTEST_SKIP() << "reference written to " << referencePath;
    }
    const QImage expected(QString::fromStdString(referencePath));
    ASSERT_FALSE(expected.isNull()) << referencePath;
    ASSERT_EQ(page.size(), expected.size()) << referencePath;
    EXPECT_LT(CountDifferingPixels(page, expected), allowedPixels) << "pixels that differ from " << referencePath;
}

} // namespace testsupport
