// One audio player (GStreamer playbin): plays an asset or a file, stops, tells whether it plays,
// and plays at a rate without changing the pitch (scaletempo). GStreamer is reached through its
// driver module (platform/audio/playback_driver.h), which a thread of the player's own loads and
// sets up once prepare() is called, off the program's start; a play before it is ready waits for
// it. FELDORA_AUDIO_SINK names the sink element ("fakesink" in tests); without a usable sound
// device, or without the module, it logs and stays silent.
#pragma once

#include "platform/async/task.h"
#include "platform/audio/playback_driver.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace feldora {

class AudioPlayer {
public:
    explicit AudioPlayer(std::string assetDir);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Completes when playback has started (or failed: then it throws).
    Task<void> playAsset(const std::string& relativePath);
    Task<void> playFile(const std::string& path);
    Task<void> stop();
    bool isPlaying() const { return playing_; }
    void setPlaybackRate(double rate) { rate_ = rate; }
    // The asset that plays first when something is to be heard (the gong): kept ready while
    // nothing plays, so that it starts at once.
    void keepReady(const std::string& relativePath);
    double playbackRate() const { return rate_; }
    // The file last started (for diagnostics and tests).
    const std::string& currentSource() const { return source_; }
    int startedCount() const { return started_; }

    // Starts building GStreamer and the pipeline on a thread of its own, once; the first play
    // starts it too. Loading the plugins is the costly part of the player, and competes with the
    // program's first frame for the processor and GLib's type lock: the program calls this after
    // its first frame.
    void prepare();
    // Completes once the pipeline is built (or could not be built).
    Task<void> ready();

private:
    // Filled by the builder thread, taken over on the loop.
    struct PipelineState {
        std::mutex mutex;
        std::unique_ptr<PlaybackDriver> driver;
        std::string error;
        bool built = false;
        std::function<void()> onBuilt; // on the loop only
    };
    void adoptPipeline();
    Task<void> play(std::string path);
    Task<void> start(const std::string& path);
    void onEvent(PlaybackDriver::Event event, const std::string& text);
    void finishPending(const std::string& error);
    void prerollIdleAsset();

    std::string assetDir_;
    std::string idleUri_; // kept ready while nothing plays
    std::unique_ptr<PlaybackDriver> driver_;
    bool playing_ = false;
    // A failed playback leaves the pipeline to be taken down fully before the next one.
    bool needsReset_ = false;
    double rate_ = 1.0;
    std::string source_;
    int started_ = 0;
    std::optional<Completer<void>> pendingStart_;
    std::shared_ptr<PipelineState> pipeline_ = std::make_shared<PipelineState>();
    std::string pipelineError_;
    std::vector<Completer<void>> readyWaiters_;
    std::thread builder_;
};

} // namespace feldora
