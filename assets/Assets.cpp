#include "Assets.h"

namespace tunaro {

// Skeleton: the real assets are generated at build time and embedded.
QByteArray animatedPicture() { return {}; }
QIcon programIcon() { return {}; }

} // namespace tunaro
