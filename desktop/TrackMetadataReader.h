#pragma once

#include "desktop/TrackMetadata.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QObject;

namespace tunaro {

// Reads a file's track metadata on a thread of its own and hands it to the user-interface
// thread, so that a file on a mount that stopped answering never holds up the window: its tags
// are read by whatever thread asks, and that read can sit in the kernel for good.
//
// Threads: request() and the destructor on the user-interface thread; done runs there too,
// queued on context, and only while the reader exists. The reading thread is started by the
// constructor; the destructor asks it to stop and joins it, but waits at most kStuckReadWait
// for a read that has not returned: such a thread is left behind with the state it shares
// (Shared, freed by whichever side lets go last), delivers nothing and ends when its read does.
class TrackMetadataReader {
public:
    using Done = std::function<void(const std::string& path, const TrackMetadata& metadata)>;
    static constexpr auto kStuckReadWait = std::chrono::milliseconds(250);

    TrackMetadataReader(QObject& context, Done done);
    ~TrackMetadataReader();
    TrackMetadataReader(const TrackMetadataReader&) = delete;
    TrackMetadataReader& operator=(const TrackMetadataReader&) = delete;

    // Reads path's metadata next; a request not yet started gives way to a newer one.
    void request(const std::string& path);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed; // a request, a stop, or the thread's end
        std::optional<std::string> pending;
        bool stopping = false;
        bool ended = false;
        QObject* context = nullptr; // cleared by the destructor, before the context goes
        Done done;
    };

    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread; // last: started once the state above is complete
};

} // namespace tunaro
