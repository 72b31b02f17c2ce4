#include "assets/Assets.h"

#include <QImage>
#include <QPixmap>

#include <cstddef>

// Written at build time by make-assets (make-assets.cpp).
namespace tunaro::assetdata {
extern const char kPicture[];
extern const std::size_t kPictureSize;
extern const char kIcon[];
extern const std::size_t kIconSize;
} // namespace tunaro::assetdata

namespace tunaro {

QByteArray animatedPicture()
{
    // The bytes live in the program image for its whole life, so no copy is needed.
    return QByteArray::fromRawData(assetdata::kPicture, qsizetype(assetdata::kPictureSize));
}

QIcon programIcon()
{
    const QImage image = QImage::fromData(
        reinterpret_cast<const uchar*>(assetdata::kIcon), int(assetdata::kIconSize), "PNG");
    return QIcon(QPixmap::fromImage(image));
}

} // namespace tunaro
