/*
 * Each take empties the queue; a kept Quit also discards any kept file.
 */
#include "app/HandOverQueue.h"

#include <utility>

namespace tunaro {

HandOverQueue::HandOver HandOverQueue::take()
{
    HandOver taken;
    taken.quit = std::exchange(m_quit, false);
    std::optional<QByteArray> file = std::exchange(m_file, std::nullopt);
    if (!taken.quit)
        taken.file = std::move(file);
    return taken;
}

} // namespace tunaro
