#pragma once

#include "device/AudioDevice.h"

namespace tunaro {

// Makes devices that play on the system's default ALSA output.
AudioDeviceFactory defaultAudioDeviceFactory();

} // namespace tunaro
