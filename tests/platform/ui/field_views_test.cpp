// Read-only field views follow the data source's row as it moves, changes,
// closes and opens again; a picture box stretches what it reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include "platform/db/data_links.h"
#include "platform/ui/field_views.h"
#include "platform/ui/picture_box.h"
#include "qt_application.h"
#include "vector_dataset.h"

namespace ui {
namespace {

using db::testing::TVectorDataSet;

// A PNG picture of one colour.
std::string Picture(const QColor &Colour) {
    // This format has no transparency and PNG loses nothing, so a pixel read back equals the
    // colour put in.
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Three rows of a name (in the datasets' code page) and a picture, the middle one without one.
struct Products {
    // The fields have to be defined before the dataset opens, and the rows are added through the
    // dataset's own Append and Post. The application object comes first, so a test that declares
    // this before its widgets can create them right away.
    Products() {
        testsupport::EnsureQtApplication();
        data.FieldDefs().Add("NAME", db::ftString, 20);
        data.FieldDefs().Add("PHOTO", db::ftGraphic);
        data.Open();
        const std::pair<const char *, std::string> rows[] = {
            {"P\xE3o", Picture(Qt::red)}, {"Sal", {}}, {"Caf\xE9", Picture(Qt::blue)}};
        for (const auto &[name, photo] : rows) {
            data.Append();
            data.FieldByName("NAME")->SetAsString(name);
            // The field isn't touched when there is no photo, so "Sal" keeps a picture field that
            // was never set.
            if (!photo.empty())
                data.FieldByName("PHOTO")->SetAsBytes(db::TBytes(photo.begin(), photo.end()));
            data.Post();
        }
        // Appending leaves the last row current. Going back here makes "Pão" the row a view meets
        // when it attaches.
        data.First();
        source.SetDataSet(&data);
    }
    // Declared before the source that points to it, so it is destroyed after it.
    TVectorDataSet data;
    db::TDataSource source;
};

TEST(FieldViews, FollowTheRowThroughMovesChangesAndReopening) {
    Products products;
    QLineEdit line;
    QPlainTextEdit memo;
    PictureBox box;
    // The views are held until the test ends. Declared after the widgets and the products, they
    // are destroyed before either.
    const auto lineView = ShowFieldText(line, products.source, "NAME");
    const auto memoView = ShowFieldText(memo, products.source, "NAME");
    const auto boxView = ShowFieldPicture(box, products.source, "PHOTO");
    EXPECT_TRUE(line.isReadOnly());
    EXPECT_TRUE(memo.isReadOnly());

    // The rows hold Windows-1252 bytes and the expected names are UTF-8, so each comparison also
    // covers the conversion.
    const auto shows = [&](const char *Name, bool HasPicture) {
        EXPECT_EQ(line.text(), QString::fromUtf8(Name));
        EXPECT_EQ(memo.toPlainText(), QString::fromUtf8(Name));
        EXPECT_EQ(!box.Picture().isNull(), HasPicture);
    };
    {
        SCOPED_TRACE("first row");
        shows("Pão", true);
    }
    // The picture of the first row must be cleared here, not merely left unreplaced.
    products.data.Next();
    {
        SCOPED_TRACE("a row without a picture");
        shows("Sal", false);
    }
    products.data.Edit();
    products.data.FieldByName("NAME")->SetAsString("Sal grosso");
    products.data.Post();
    {
        SCOPED_TRACE("after a change");
        shows("Sal grosso", false);
    }
    // With no row to read, the views go blank and don't keep the last text.
    products.data.Close();
    {
        SCOPED_TRACE("closed");
        shows("", false);
    }
    // The views are not attached again: the ones from before must pick up the reopened dataset.
    products.data.Open();
    products.data.Last();
    {
        SCOPED_TRACE("open again");
        shows("Café", true);
    }
    // Blue belongs to the third row. Red would mean the first row's picture was still shown.
    EXPECT_EQ(box.Picture().pixelColor(0, 0), QColor(Qt::blue));
}

TEST(FieldViews, AFieldTheDatasetLacksShowsNothing) {
    Products products;
    // Starts with a text, so the empty result proves that attaching cleared it.
    QLineEdit line("old");
    const auto view = ShowFieldText(line, products.source, "PRICE");
    EXPECT_EQ(line.text(), "");
}

TEST(PictureBox, StretchesThePictureAndDoubleClicksReachItsHandler) {
    testsupport::EnsureQtApplication();
    // One colour to each pixel. At 300 by 100 each should cover a quarter of 150 by 50, which only
    // works if the proportions are given up.
    QImage quarters(2, 2, QImage::Format_RGB32);
    quarters.setPixelColor(0, 0, Qt::red);
    quarters.setPixelColor(1, 0, Qt::green);
    quarters.setPixelColor(0, 1, Qt::blue);
    quarters.setPixelColor(1, 1, Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    quarters.save(&buffer, "BMP");

    PictureBox box;
    // Only bytes are passed, here BMP and in the tests above PNG, so the box has to tell the
    // format from the contents.
    box.SetPicture(bytes.toStdString());
    box.resize(300, 100);
    const QImage shot = box.grab().toImage();
    // The points lie well away from the borders at x 150 and y 50, where smooth scaling could mix
    // colours.
    const std::pair<QPoint, QColor> samples[] = {
        {{40, 20}, Qt::red}, {{260, 20}, Qt::green}, {{40, 80}, Qt::blue}, {{260, 80}, Qt::yellow}};
    for (const auto &[point, colour] : samples)
        EXPECT_EQ(shot.pixelColor(point), colour) << point.x() << "," << point.y();

    int clicks = 0;
    box.OnDoubleClick = [&] { ++clicks; };
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers before it returns, so the count can be checked at once.
    QApplication::sendEvent(&box, &click);
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace ui
