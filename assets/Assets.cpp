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

QString animatedPictureName()
{
    return QStringLiteral("转动的唱片");
}

QString animatedPictureDescription()
{
    return QStringLiteral("一张黑胶唱片在转动，唱臂搭在唱片上；右边是跳动的均衡器，下方有两道流动的声波");
}

QIcon programIcon()
{
    const QImage image = QImage::fromData(
        reinterpret_cast<const uchar*>(assetdata::kIcon), int(assetdata::kIconSize), "PNG");
    return QIcon(QPixmap::fromImage(image));
}

} // namespace tunaro
