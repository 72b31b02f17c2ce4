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
// alsa-lib's diagnostics on stderr are silenced for the process: failures reach the caller.
// After a failed open, the next open made while no PCM of the process is open reads the ALSA
// configuration afresh: Debian's makes "default" the sound server only if one answered at the
// first reading, which alsa-lib keeps, so a server started later would never be reached.
// Any thread. The count of open PCMs has a lock of its own, taken after any of the caller's (a
// device closes its PCM under its own) and never held during the open, which may take long.
int openAlsaPcm(const std::string& name, AlsaPcm& pcm);

} // namespace tunaro
