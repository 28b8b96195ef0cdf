// Announces an alarm: the gong at once, the text synthesised by the speech engine in the worker,
// and the speech 3 seconds after the synthesis has finished, at 0.9 times the normal speed.
// Lives in the master window only.
#pragma once

#include "core/services/audio_player.h"
#include "core/services/speech_pipeline.h"
#include "core/services/speech_service.h"

#include <functional>
#include <memory>
#include <string>

namespace feldora {

class CyberneticTtsOrchestrator : public SpeechPipeline {
public:
    static constexpr int kRingSize = 5;
    static constexpr const char* kPiperBinary = "assets/tts/piper/linux/piper";
    static constexpr const char* kModelPath = "assets/tts/model/de_DE-nordwind-high.onnx";
    static constexpr unsigned kSpeechDelayMs = 3000;
    static constexpr double kSpeechRate = 0.9;

    struct Options {
        std::string assetDir;   // holds "sounds/gong.wav"
        std::string workingDir; // the engine's relative paths resolve here
        std::string tempDir;    // where the speech files go; empty for the system's
        // Waits before the speech (injectable so that tests need not sleep).
        std::function<Task<void>(unsigned ms)> wait;
        // Longest time one synthesis may take.
        std::chrono::milliseconds synthesisLimit = PiperWorker::kSynthesisLimit;
    };
    explicit CyberneticTtsOrchestrator(Options options);
    ~CyberneticTtsOrchestrator() override;

    Task<void> initialize() override;
    void speak(const std::string& text) override;
    void prepare() override;

    bool isInitialized() const { return initialized_; }
    // Requests sent to the engine whose reply has not come back yet.
    int pendingSyntheses() const { return pending_; }
    AudioPlayer* player() { return player_.get(); }
    // The output path of the next announcement's speech (counter + 1).
    std::string outputPathFor(int counter) const;
    // An engine path below the installation folder.
    std::string resolved(const char* relativePath) const;

private:
    Task<void> speakAsync(std::string text);
    Task<void> onReply(Value reply);

    Options options_;
    std::unique_ptr<AudioPlayer> player_;
    std::unique_ptr<PiperWorker> worker_;
    bool initialized_ = false;
    int fileCounter_ = 0;
    int pending_ = 0;
    LifetimeToken alive_;
};

} // namespace feldora
