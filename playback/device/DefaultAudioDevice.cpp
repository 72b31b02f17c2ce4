#include "device/DefaultAudioDevice.h"

#include "device/DeviceOpener.h"

namespace tunaro {

AudioDeviceFactory defaultAudioDeviceFactory()
{
    // Opened on the process's opener thread: a sound server that stopped answering then holds
    // up neither the pipeline's removal nor the end of the program.
    return DeviceOpener::shared().factory();
}

} // namespace tunaro
