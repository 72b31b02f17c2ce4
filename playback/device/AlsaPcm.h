#pragma once

#include <memory>
#include <string>

struct _snd_pcm;

namespace tunaro {

// Closes a PCM that openAlsaPcm opened; closing drops whatever it still holds.
struct AlsaPcmCloser {
    void operator()(_snd_pcm* pcm) const;
};

using AlsaPcm = std::unique_ptr<_snd_pcm, AlsaPcmCloser>;

// Opens the playback PCM `name`, non-blocking, into pcm; returns 0 or a negative ALSA error.
// alsa-lib's own diagnostics on stderr are silenced for the process: every failure reaches the
// caller as a result.
//
// Debian's ALSA configuration makes "default" the sound server only if a server answers when
// the configuration is first read, and alsa-lib keeps that reading for the life of the process:
// a program started while no server ran would never reach one started later. So after an open
// failed, the configuration is read afresh before the next one, at a moment when no PCM of the
// process is open (each holds on to the configuration it was opened with).
//
// Any thread. The process's count of open PCMs has a lock of its own, taken after any lock of
// the caller's (a device closes its PCM under its own) and never held during the open itself,
// which may take long.
int openAlsaPcm(const std::string& name, AlsaPcm& pcm);

} // namespace tunaro
