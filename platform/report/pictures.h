// Loading pictures for image elements: any format Qt reads.
#pragma once

#include <memory>
#include <string>

#include "platform/report/elements.h"

namespace report {

// The picture in these bytes, or an empty picture when Qt cannot read them.
std::shared_ptr<const TPicture> PictureFromBytes(const std::string &bytes);
// The picture in this file; empty when the file is missing or unreadable.
std::shared_ptr<const TPicture> PictureFromFile(const std::string &fileName);

} // namespace report
