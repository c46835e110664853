// Read-only controls that show one field of a data source's current row and
// follow the row as the dataset moves, changes, closes or opens again. A
// closed dataset, or one without the field, shows nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace db {
class TDataSource;
class TField;
} // namespace db

class QLineEdit;
class QPlainTextEdit;

namespace ui {

class PictureBox;

// Calls Show with the field (nil when there is none to show) at once and
// whenever what it shows may have changed.
class FieldView {
public:
    using TShow = std::function<void(const db::TField *)>;
    FieldView(db::TDataSource &Source, const std::string &FieldName, TShow Show);
    ~FieldView();
    FieldView(const FieldView &) = delete;
    FieldView &operator=(const FieldView &) = delete;

private:
    class Link;
    std::unique_ptr<Link> FLink;
};

// The field's display text in a read-only edit; a picture field's bytes in a box.
std::unique_ptr<FieldView> ShowFieldText(QLineEdit &Edit, db::TDataSource &Source, const std::string &FieldName);
std::unique_ptr<FieldView> ShowFieldText(QPlainTextEdit &Edit, db::TDataSource &Source, const std::string &FieldName);
std::unique_ptr<FieldView> ShowFieldPicture(PictureBox &Box, db::TDataSource &Source, const std::string &FieldName);

} // namespace ui
