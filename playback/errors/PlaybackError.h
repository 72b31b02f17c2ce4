#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tunaro {

// Why a platform call or a stage failed. Playback never shows these to the user: a failure
// becomes the pipeline's own outcome (the file is skipped), so the category mainly serves tests.
struct PlaybackError {
    enum class Category { File, Format, Decoder, Device, Resource };

    Category category = Category::File;
    std::string message;
    std::int64_t offset = -1; // byte offset in the file, where one applies
};

// A value or the error that stood in its way (std::expected arrives only with C++23).
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(PlaybackError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    const PlaybackError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, PlaybackError> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(PlaybackError error) : m_error(std::move(error)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }
    const PlaybackError& error() const { return m_error; }

private:
    PlaybackError m_error;
    bool m_ok = true;
};

} // namespace tunaro
