#include "pipeline/FileAttempts.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace tunaro {

namespace {

struct Attempts {
    struct Entry {
        int calls = 0;
        std::vector<StageControl*> waiters; // each removed by its own thread before it returns
    };

    std::mutex mutex;
    std::map<std::string, Entry> names; // an entry lives while it has a call or a waiter

    void dropIfUnused(std::map<std::string, Entry>::iterator it)
    {
        if (it->second.calls == 0 && it->second.waiters.empty())
            names.erase(it);
    }
};

// Never destroyed: a thread left behind in a call may return from it after main has.
Attempts& attempts()
{
    static auto* all = new Attempts;
    return *all;
}

} // namespace

FileAttempts::Call::Call(const std::string& name) : m_name(name)
{
    if (m_name.empty())
        return;
    Attempts& all = attempts();
    std::scoped_lock lock(all.mutex);
    ++all.names[m_name].calls;
}

FileAttempts::Call::~Call()
{
    if (m_name.empty())
        return;
    Attempts& all = attempts();
    std::scoped_lock lock(all.mutex);
    const auto it = all.names.find(m_name);
    if (it == all.names.end())
        return;
    if (--it->second.calls == 0) {
        // Under the lock: a waiter removes itself under it before its control may go.
        for (StageControl* waiter : it->second.waiters)
            waiter->wake();
    }
    all.dropIfUnused(it);
}

bool FileAttempts::waitForTurn(const std::string& name, StageControl& control)
{
    Attempts& all = attempts();
    {
        std::scoped_lock lock(all.mutex);
        const auto it = all.names.find(name);
        if (it == all.names.end() || it->second.calls == 0)
            return !control.stopping();
        it->second.waiters.push_back(&control);
    }
    for (;;) {
        // A wake-up raised between the look above and this sleep is kept by the control.
        control.waitForWake();
        std::scoped_lock lock(all.mutex);
        const auto it = all.names.find(name); // present: this waiter is in it
        const bool stopping = control.stopping();
        if (!stopping && it->second.calls > 0)
            continue;
        auto& waiters = it->second.waiters;
        waiters.erase(std::find(waiters.begin(), waiters.end(), &control));
        all.dropIfUnused(it);
        control.wake(); // the one taken here may have been meant for the stage
        return !stopping;
    }
}

int FileAttempts::callsUnderWay(const std::string& name)
{
    Attempts& all = attempts();
    std::scoped_lock lock(all.mutex);
    const auto it = all.names.find(name);
    return it == all.names.end() ? 0 : it->second.calls;
}

} // namespace tunaro
