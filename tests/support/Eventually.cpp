#include "support/Eventually.h"

#include <thread>

namespace tunaro {

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Often enough to see a state that lasts a moment (a thread the kernel still lists just
        // after its join), seldom enough to leave the cores to the threads under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace tunaro
