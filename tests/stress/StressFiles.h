#pragma once

// The names a stress run plays: short good MP3s of several formats (made at build time), and,
// in a private directory made for the run, damaged copies of them and names that are no MP3 at
// all: random bytes, a cut-off file, a tag that runs past the end, an empty file, a long file
// of zero bytes, a directory,
// a FIFO, a file nobody may read, a missing name, device files and a name with a zero byte.

#include "support/Fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tunaro::stress {

class StressFiles {
public:
    // Made by the build from the fixtures' directory, 0.3 s each.
    static std::vector<std::string> goodFixtureNames()
    {
        return {"l3-m1-44100-stereo.mp3", "l3-m2-22050-mono.mp3", "l3-m25-8000-stereo.mp3",
                "l2-m1-48000-joint.mp3", "l2-m2-24000-mono.mp3", "l3-m1-32000-vbr.mp3"};
    }

    explicit StressFiles(const std::string& fixtureDirectory)
    {
        char pattern[] = "/tmp/tunaro-stress-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make the stress directory");
        m_dir = pattern;

        for (const std::string& name : goodFixtureNames()) {
            const std::string path = fixtureDirectory + "/" + name;
            if (!std::filesystem::is_regular_file(path))
                throw std::runtime_error("missing fixture " + path);
            m_good.push_back(path);
        }
        const std::vector<std::byte> sample = readFile(m_good.front());
        std::mt19937 random(7); // the same damage every run
        auto noise = [&random](std::size_t n) {
            std::vector<std::byte> bytes(n);
            for (std::byte& b : bytes)
                b = static_cast<std::byte>(random() & 0xff);
            return bytes;
        };

        // A good file under a name with spaces and characters outside ASCII.
        m_good.push_back(write("音乐 文件.mp3", sample));
        // A leading tag before good audio.
        m_good.push_back(write("tagged.mp3", join(tag(300, noise(300)), sample)));

        m_bad.push_back(write("random.mp3", noise(6000)));
        m_bad.push_back(write("cut.mp3", std::vector<std::byte>(sample.begin(), sample.begin() + sample.size() * 2 / 5 + 17)));
        std::vector<std::byte> damaged = sample;
        const std::vector<std::byte> middle = noise(damaged.size() / 3);
        std::copy(middle.begin(), middle.end(), damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() / 3));
        m_bad.push_back(write("damaged.mp3", damaged));
        // Frame headers that look right in front of noise: every frame searched for decodes badly.
        std::vector<std::byte> fakeFrames;
        for (int i = 0; i < 40; ++i) {
            const std::vector<std::byte> header = {std::byte{0xff}, std::byte{0xfb}, std::byte{0x90}, std::byte{0x64}};
            fakeFrames = join(join(fakeFrames, header), noise(413));
        }
        m_bad.push_back(write("fake-frames.mp3", fakeFrames));
        m_bad.push_back(write("tag-past-end.mp3", join(tag(1'000'000, {}), noise(500))));
        m_bad.push_back(write("empty.mp3", {}));
        // Long and holding nothing: the reading and searching are still under way at a removal.
        m_bad.push_back(write("zeros.mp3", {}));
        std::filesystem::resize_file(m_bad.back(), 256u << 20);
        m_bad.push_back(write("unreadable.mp3", sample));
        ::chmod(m_bad.back().c_str(), 0); // root reads it anyway
        const std::string directory = m_dir + "/directory.mp3";
        std::filesystem::create_directory(directory);
        m_bad.push_back(directory);
        const std::string fifo = m_dir + "/fifo.mp3";
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make a FIFO");
        m_bad.push_back(fifo);
        m_bad.push_back(m_dir + "/missing.mp3");
        m_bad.push_back("/dev/zero");
        m_bad.push_back("/dev/null");
        m_bad.push_back(std::string("with\0zero.mp3", 13));
    }

    ~StressFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    StressFiles(const StressFiles&) = delete;
    StressFiles& operator=(const StressFiles&) = delete;

    const std::vector<std::string>& good() const { return m_good; }
    const std::vector<std::string>& bad() const { return m_bad; }

private:
    std::string write(const std::string& name, const std::vector<std::byte>& bytes) const
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path);
        return path;
    }

    static std::vector<std::byte> join(std::vector<std::byte> a, const std::vector<std::byte>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // An ID3v2.3 header announcing size bytes of tag, followed by body.
    static std::vector<std::byte> tag(std::uint32_t size, const std::vector<std::byte>& body)
    {
        std::vector<std::byte> out = {std::byte{'I'}, std::byte{'D'}, std::byte{'3'}, std::byte{3}, std::byte{0}, std::byte{0}};
        for (int shift : {21, 14, 7, 0})
            out.push_back(static_cast<std::byte>((size >> shift) & 0x7f));
        return join(out, body);
    }

    std::string m_dir;
    std::vector<std::string> m_good;
    std::vector<std::string> m_bad;
};

} // namespace tunaro::stress
