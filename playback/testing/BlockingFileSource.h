#pragma once

#include "common/UniqueFd.h"
#include "pipeline/FileSource.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tunaro {

// A test double of FileSource: a file's bytes from memory, whose reads stop at a chosen offset
// and there either block until the test releases them (a mount that stopped answering) or fail
// with an error (media pulled). Its opener can block too, as a lookup or an open on such a
// mount does. Like a file's source it holds a descriptor of its own (on
// /dev/null), so a test sees descriptors come back once the source is freed.
//
// The Controller is shared by the test and the sources it makes and outlives them: the test can
// release a read the pipeline has left behind and wait for that source to be freed.
// Threads: any; one mutex guards the controller and its sources.
class BlockingFileSource final : public FileSource {
public:
    class Controller : public std::enable_shared_from_this<Controller> {
    public:
        explicit Controller(std::vector<std::byte> bytes) : m_bytes(std::move(bytes)) {}

        // Reads stop at offset: the bytes before it are returned, the read that would go on
        // blocks until release().
        void blockAt(std::size_t offset);
        // Reads stop at offset: the bytes before it are returned, the next read fails with error.
        void failAt(std::size_t offset, int error);
        // Opens through opener() block until release().
        void blockOpens();
        // Lets a blocked read or open, and every later one, go on.
        void release();

        // Waits until calls reads and opens are blocked at once.
        bool waitUntilBlocked(std::chrono::milliseconds timeout, int calls = 1);
        // True once every source made has been freed.
        bool waitUntilFreed(std::chrono::milliseconds timeout);
        int liveSources() const;
        // Bytes returned by the reads of every source made, in all.
        std::size_t bytesRead() const;

        std::unique_ptr<FileSource> make();
        // Opens a source of these bytes whatever the name, blocking first when blockOpens()
        // says so. Keeps the controller alive.
        FileSourceOpener opener();

    private:
        friend class BlockingFileSource;

        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        const std::vector<std::byte> m_bytes;
        std::optional<std::size_t> m_blockAt;
        std::optional<std::size_t> m_failAt;
        int m_error = 0;
        bool m_blockOpens = false;
        bool m_released = false;
        int m_blocked = 0; // reads waiting at m_blockAt and opens waiting

        int m_live = 0;
        std::size_t m_bytesRead = 0;
    };

    explicit BlockingFileSource(std::shared_ptr<Controller> controller);
    ~BlockingFileSource() override;
    BlockingFileSource(const BlockingFileSource&) = delete;
    BlockingFileSource& operator=(const BlockingFileSource&) = delete;

    ssize_t read(std::span<std::byte> buffer) override;
    int seek(std::uint64_t offset) override;

private:
    std::shared_ptr<Controller> m_controller;
    std::size_t m_position = 0;
    UniqueFd m_fd;
};

} // namespace tunaro
