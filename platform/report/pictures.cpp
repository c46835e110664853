/*
 * Checks encoded image bytes by decoding them, and wraps them with their pixel size in a shared
 * picture; files are read whole and take the same path.
 */
#include "platform/report/pictures.h"

#include <QImage>

#include <fstream>
#include <iterator>

namespace report {

std::shared_ptr<const TPicture> PictureFromBytes(const std::string &bytes) {
    auto picture = std::make_shared<TPicture>();
    QImage image;
    if (!bytes.empty() &&
        image.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<int>(bytes.size()))) {
        // The bytes stay encoded as they came; the decoded image only supplies the size.
        picture->Bytes = bytes;
        picture->Width = image.width();
        picture->Height = image.height();
    }
    return picture;
}

std::shared_ptr<const TPicture> PictureFromFile(const std::string &fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return std::make_shared<TPicture>();
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that breaks off midway gives the empty picture, not a truncated one.
    return PictureFromBytes(in.bad() ? std::string() : bytes);
}

} // namespace report
