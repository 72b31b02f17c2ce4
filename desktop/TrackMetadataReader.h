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
#include <vector>

class QObject;

namespace tunaro {

// Reads a file's track metadata off the user-interface thread, since a read on a mount that
// stopped answering can sit in the kernel for good. A request that finds the reading thread busy
// retires it (it delivers nothing more; joined once it has ended) and goes to a new one, so the
// newest request is always served by a thread that is not stuck.
//
// Threads: request() and the destructor on the user-interface thread; done runs there too,
// queued on context, and only while the reader exists. The destructor waits at most
// kStuckReadWait in all for reads that have not returned, then leaves those threads behind with
// the Worker they share (freed by whichever side lets go last).
// Each Worker has one mutex; the user-interface thread holds at most one of them at a time.
class TrackMetadataReader {
public:
    using Done = std::function<void(const std::string& path, const TrackMetadata& metadata)>;
    // Reads a file's metadata; may block as long as the file system does. Any thread.
    using Read = std::function<TrackMetadata(const std::string& path)>;
    static constexpr auto kStuckReadWait = std::chrono::milliseconds(250);

    // Throws std::system_error when no thread can be made.
    TrackMetadataReader(QObject& context, Done done, Read read = trackMetadata);
    ~TrackMetadataReader();
    TrackMetadataReader(const TrackMetadataReader&) = delete;
    TrackMetadataReader& operator=(const TrackMetadataReader&) = delete;

    // Reads path's metadata next; a request not yet delivered gives way to a newer one.
    void request(const std::string& path);

private:
    // What one reading thread shares with the reader.
    struct Worker {
        std::mutex mutex;
        std::condition_variable changed; // a request, a stop, or the thread's end
        std::optional<std::string> pending;
        bool reading = false;  // from taking a request until its result is delivered
        bool stopping = false; // retired, or the reader's end: nothing more is delivered
        bool ended = false;
        QObject* context = nullptr; // cleared with stopping, before the context goes
        Done done;
        Read read;
    };
    struct Thread {
        std::shared_ptr<Worker> worker;
        std::thread thread;
    };

    Thread startWorker(std::optional<std::string> pending);
    static void run(const std::shared_ptr<Worker>& worker);
    static void stop(Worker& worker);
    void joinEnded();

    QObject& m_context;
    const Done m_done;
    const Read m_read;
    Thread m_current;              // serves the requests
    std::vector<Thread> m_retired; // stopped, not joined yet
};

} // namespace tunaro
