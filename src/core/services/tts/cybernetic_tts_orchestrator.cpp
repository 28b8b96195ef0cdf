/*
 * Turns an alarm text into a gong followed by spoken audio, using one player for both sounds and a
 * worker thread for the synthesis. Once initialize() has made both, speak() starts a detached
 * coroutine that plays the gong and queues a request; the worker's reply returns through the main
 * loop and leads to the speech after a pause. These steps outlast the call to speak(), so the code
 * checks a lifetime watch after the gong, on the reply and after the pause.
 */
#include "core/services/tts/cybernetic_tts_orchestrator.h"

#include "platform/util/log.h"

#include <glib.h>

namespace feldora {

CyberneticTtsOrchestrator::CyberneticTtsOrchestrator(Options options) : options_(std::move(options)) {
    if (!options_.wait) {
        options_.wait = [](unsigned ms) {
            return delay(ms);
        };
    }
}

CyberneticTtsOrchestrator::~CyberneticTtsOrchestrator() = default;

Task<void> CyberneticTtsOrchestrator::initialize() {
    if (initialized_) {
        co_return;
    }
    try {
        player_ = std::make_unique<AudioPlayer>(options_.assetDir);
        // Every announcement starts with the gong: it waits ready between alarms.
        player_->keepReady("sounds/gong.wav");
        worker_ = std::make_unique<PiperWorker>(options_.synthesisLimit);
        // Set last: if making the player or the worker throws, this stays false, speak() only
        // logs, and a later initialize() tries again.
        initialized_ = true;
        logLine("ORCHESTRATOR: TTS-Hintergrund-Isolate und Player erfolgreich gestartet.");
    } catch (...) {
        logLine("ORCHESTRATOR FEHLER bei Initialisierung: " + currentErrorText());
    }
}

std::string CyberneticTtsOrchestrator::outputPathFor(int counter) const {
    std::string dir = options_.tempDir.empty() ? g_get_tmp_dir() : options_.tempDir;
    return dir + "/piper_alarm_" + std::to_string(counter) + ".wav";
}

std::string CyberneticTtsOrchestrator::resolved(const char* relativePath) const {
    return options_.workingDir.empty() ? relativePath : options_.workingDir + "/" + relativePath;
}

void CyberneticTtsOrchestrator::prepare() {
    if (player_) {
        player_->prepare();
    }
}

void CyberneticTtsOrchestrator::speak(const std::string& text) {
    if (!initialized_ || !worker_ || !player_) {
        logLine("ORCHESTRATOR FEHLER: Pipeline nicht initialisiert.");
        return;
    }
    speakAsync(text).detach();
}

// Takes the text by value, because the detached coroutine can still need it after the caller's
// string is gone. An exception from the gong ends the announcement before a request is sent.
Task<void> CyberneticTtsOrchestrator::speakAsync(std::string text) {
    auto watch = alive_.watch();
    try {
        if (player_->isPlaying()) {
            co_await player_->stop();
        }
        // The speech before may have left its slower rate set: the gong always sounds as it is.
        player_->setPlaybackRate(1.0);
        co_await player_->playAsset("sounds/gong.wav");
        if (!watch) {
            co_return;
        }
        logLine("ORCHESTRATOR: Gong gestartet.");
        // Runs 1, 2, 3, 4, 0, 1, so the sixth announcement reuses the first one's file name and at
        // most five speech files remain.
        fileCounter_ = (fileCounter_ + 1) % kRingSize;
        const std::string outputPath = outputPathFor(fileCounter_);
        Value request = Value::object();
        request["text"] = text;
        request["outputPath"] = outputPath;
        // Resolved against the installation folder, so that the program may be started from
        // anywhere (and the engine starts without a working-directory change, which lets GLib
        // spawn it without copying this process).
        request["piperBinary"] = resolved(kPiperBinary);
        request["modelPath"] = resolved(kModelPath);
        ++pending_;
        // A reply already on its way can arrive after this object is destroyed, so the watch is
        // tested before any member is touched. Error replies lower the count too.
        worker_->send(std::move(request), [this, watch](Value reply) {
            if (watch) {
                --pending_;
                onReply(std::move(reply)).detach();
            }
        });
    } catch (...) {
        logLine("ORCHESTRATOR CRITICAL: " + currentErrorText());
    }
}

Task<void> CyberneticTtsOrchestrator::onReply(Value reply) {
    auto watch = alive_.watch();
    auto status = reply.find("status");
    if (!reply.is_object() || status == reply.end() || *status != "success") {
        auto error = reply.find("error");
        std::string text =
            error != reply.end() && error->is_string() ? error->get<std::string>() : reply.dump();
        logLine("ORCHESTRATOR: Fehler im Hintergrund-Worker: " + text);
        co_return;
    }
    const std::string path = reply.value("path", "");
    // The wait starts when the synthesis has finished.
    co_await options_.wait(kSpeechDelayMs);
    if (!watch || !player_) {
        co_return;
    }
    // Set only after the pause, since the same player sounds the gong before it. At 0.9, nine
    // seconds of speech take ten.
    player_->setPlaybackRate(kSpeechRate);
    try {
        co_await player_->playFile(path);
        logLine("ORCHESTRATOR: Sprachausgabe gestartet.");
    } catch (...) {
        logLine("ORCHESTRATOR CRITICAL: " + currentErrorText());
    }
}

} // namespace feldora
