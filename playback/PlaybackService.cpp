/*
 * Defines PlaybackService's members with empty bodies; the destructor and PlayMp3 each go through
 * RemoveCurrentPlayer before anything else.
 */
#include "PlaybackService.h"

namespace tunaro {

PlaybackService::PlaybackService() = default;
PlaybackService::PlaybackService(AudioDeviceFactory) {}
PlaybackService::~PlaybackService() { RemoveCurrentPlayer(); }

void PlaybackService::PlayMp3(const std::string&) { RemoveCurrentPlayer(); }
void PlaybackService::PauseMp3() {}
void PlaybackService::ResumeMp3() {}
void PlaybackService::RemoveCurrentPlayer() {}

} // namespace tunaro
