#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QObject;

namespace tunaro {

// Whether name is a folder: one stat(), which may block for good on a mount that does not
// answer, so only ever called on a worker's thread.
bool isFolder(const QString& name);

// Runs the window's file-system calls (a lookup, a change of folder) off the user-interface
// thread, since a call on a mount that stopped answering can sit in the kernel for good. A call
// gives back what to do with its result; that runs on the user-interface thread, queued on the
// context, and only while the worker exists. A call not yet started gives way to a newer one.
// A newer call that finds one running:
//  - NewestFirst: retires the busy thread (it delivers nothing more; joined once it has ended)
//    and goes to a new one, so the newest call is served by a thread that is not stuck;
//  - InOrder: waits for it, so calls that change the process's state (its current folder)
//    take effect in the order they were made, the last one last.
// Each user keeps its own worker, and drops a delivered result it has no more use for.
//
// Threads: request() and the destructor on the user-interface thread. The destructor waits at
// most kStuckCallWait in all for calls that have not returned, then leaves those threads behind
// with the state they share (freed by whichever side lets go last). Each thread's state has one
// mutex; the user-interface thread holds at most one of them at a time.
class FileSystemWorker {
public:
    enum class Order { NewestFirst, InOrder };
    using Delivery = std::function<void()>;
    // Runs on a worker thread, may block as long as the file system does; gives back what to
    // run on the user-interface thread (or nothing).
    using Call = std::function<Delivery()>;
    static constexpr auto kStuckCallWait = std::chrono::milliseconds(250);

    // Throws std::system_error when no thread can be made.
    FileSystemWorker(QObject& context, Order order);
    ~FileSystemWorker();
    FileSystemWorker(const FileSystemWorker&) = delete;
    FileSystemWorker& operator=(const FileSystemWorker&) = delete;

    void request(Call call);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed; // a call, a stop, or the thread's end
        std::optional<Call> pending;
        bool running = false;  // from taking a call until its result is posted
        bool stopping = false; // retired, or the worker's end: nothing more is delivered
        bool ended = false;
        QObject* context = nullptr; // cleared with stopping, before the context goes
    };
    struct Thread {
        std::shared_ptr<Shared> shared;
        std::thread thread;
    };

    Thread start(std::optional<Call> pending);
    static void run(const std::shared_ptr<Shared>& shared);
    static void stop(Shared& shared);
    void joinEnded();

    QObject& m_context;
    const Order m_order;
    Thread m_current;              // serves the calls
    std::vector<Thread> m_retired; // stopped, not joined yet
};

} // namespace tunaro
