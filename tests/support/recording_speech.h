// A speech pipeline that keeps what it was asked to speak, in order.
#pragma once

#include "core/services/speech_pipeline.h"

#include <string>
#include <vector>

namespace feldora::test {

struct RecordingSpeech : SpeechPipeline {
    std::vector<std::string> spoken;
    Task<void> initialize() override { return readyTask(); }
    void speak(const std::string& text) override { spoken.push_back(text); }
};

} // namespace feldora::test
