// The speech pipeline as the start-up and the master handler see it: set up once, then handed
// alarm texts that it announces (gong, then speech) without being awaited.
#pragma once

#include "platform/async/task.h"

#include <string>

namespace feldora {

class SpeechPipeline {
public:
    virtual ~SpeechPipeline() = default;
    virtual Task<void> initialize() = 0;
    virtual void speak(const std::string& text) = 0;
    // A hint that the program has drawn its first frame: costly set-up that the first sound needs
    // may start now. (The first sound starts it anyway.)
    virtual void prepare() {}
};

} // namespace feldora
