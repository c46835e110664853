/*
 * Ties a display function to one field of a data source through a read-only data link. The
 * constructor wires the link's callbacks, names the field and source, then shows the field once;
 * later notifications from the link run the same function. The helpers supply functions that fill
 * a control held by reference, so the control must outlive the returned view.
 */
#include "platform/ui/field_views.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/db/data_links.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/picture_box.h"

namespace ui {

namespace {

QString DisplayText(const db::TField *Field) {
    return Field ? QString::fromStdString(rtl::Cp1252ToUtf8(Field->DisplayText())) : QString();
}

} // namespace

class FieldView::Link : public db::TFieldDataLink {};

FieldView::FieldView(db::TDataSource &Source, const std::string &FieldName, TShow Show)
    : FLink(std::make_unique<Link>()) {
    // The callbacks hold the heap-held link and are set first, so a change reported while
    // attaching already reaches Show.
    Link &link = *FLink;
    FLink->OnDataChange = [&link, Show] { Show(link.Field()); };
    FLink->OnActiveChange = FLink->OnDataChange;
    FLink->ReadOnly = true;
    FLink->SetFieldName(FieldName);
    FLink->SetDataSource(&Source);
    Show(FLink->Field());
}

// Deleting the link needs the complete Link type, which the header only declares.
FieldView::~FieldView() = default;

std::unique_ptr<FieldView> ShowFieldText(QLineEdit &Edit, db::TDataSource &Source, const std::string &FieldName) {
    Edit.setReadOnly(true);
    return std::make_unique<FieldView>(Source, FieldName, [&Edit](const db::TField *Field) {
        Edit.setText(DisplayText(Field));
        // Text longer than the edit shows its beginning.
        Edit.setCursorPosition(0);
    });
}

std::unique_ptr<FieldView> ShowFieldText(QPlainTextEdit &Edit, db::TDataSource &Source, const std::string &FieldName) {
    Edit.setReadOnly(true);
    return std::make_unique<FieldView>(Source, FieldName,
                                       [&Edit](const db::TField *Field) { Edit.setPlainText(DisplayText(Field)); });
}

std::unique_ptr<FieldView> ShowFieldPicture(PictureBox &Box, db::TDataSource &Source, const std::string &FieldName) {
    return std::make_unique<FieldView>(Source, FieldName, [&Box](const db::TField *Field) {
        if (!Field || Field->IsNull()) {
            Box.SetPicture({});
            return;
        }
        const db::TBytes bytes = Field->AsBytes();
        Box.SetPicture(std::string(bytes.begin(), bytes.end()));
    });
}

} // namespace ui
