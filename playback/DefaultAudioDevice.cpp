/*
 * Supplies a factory that builds a new AlsaAudioDevice on each call.
 */
#include "DefaultAudioDevice.h"

#include "AlsaAudioDevice.h"

namespace tunaro {

AudioDeviceFactory defaultAudioDeviceFactory()
{
    return [] { return std::make_unique<AlsaAudioDevice>(); };
}

} // namespace tunaro
