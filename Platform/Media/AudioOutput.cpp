#include "Platform/Media/AudioOutput.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Media/AlsaAudioOutput.hpp"
#include "Platform/Media/NullAudioOutput.hpp"

namespace tessaly::platform {

std::shared_ptr<AudioOutput> AudioOutput::makeDefault() {
    std::string why;
    if (AlsaAudioOutput::isAvailable("default", &why))
        return std::make_shared<AlsaAudioOutput>("default");
    // Said once per process: every later default output is the null one for the same reason.
    static const bool said = [&why] {
        Log("quaystone.tessaly", "audio")
            .notice("no sound device (" + why + "); sound plays to the null output");
        return true;
    }();
    (void)said;
    return std::make_shared<NullAudioOutput>();
}

} // namespace tessaly::platform
