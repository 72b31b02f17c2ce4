/*
 * Opens and closes ALSA playback PCMs while keeping a process-wide count, under one mutex, of PCMs
 * that are open or being opened, along with whether the last open failed. A PCM opened here stays
 * counted until its AlsaPcmCloser counts it off.
 */
#include "device/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace tunaro {

namespace {

void ignoreAlsaDiagnostic(const char*, int, const char*, int, const char*, ...) {}

std::mutex g_pcmMutex;
int g_openPcms = 0;            // guarded: open, or being opened
bool g_lastOpenFailed = false; // guarded

} // namespace

int openAlsaPcm(const std::string& name, AlsaPcm& pcm)
{
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(ignoreAlsaDiagnostic); });
    {
        std::scoped_lock lock(g_pcmMutex);
        if (g_lastOpenFailed && g_openPcms == 0)
            snd_config_update_free_global();
        // Counted before the unlocked open, so a concurrent open sees a nonzero count and does not
        // free the configuration in the meantime.
        ++g_openPcms;
    }
    snd_pcm_t* raw = nullptr;
    const int err = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    std::scoped_lock lock(g_pcmMutex);
    g_lastOpenFailed = err < 0;
    if (err < 0)
        --g_openPcms;
    else
        pcm.reset(raw); // counted already: the closer counts it off
    return err;
}

void AlsaPcmCloser::operator()(_snd_pcm* pcm) const
{
    // Never drains in non-blocking mode.
    snd_pcm_close(pcm);
    std::scoped_lock lock(g_pcmMutex);
    --g_openPcms;
}

} // namespace tunaro
