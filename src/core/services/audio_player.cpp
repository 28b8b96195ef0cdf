/*
 * Plays one sound at a time through a driver that a separate thread loads. The thread leaves the
 * driver or an error in the shared pipeline_ state; adoptPipeline takes them over and releases the
 * plays waiting in ready(). From then on start() hands a path to the driver, and the driver's
 * events settle the task in pendingStart_ and update playing_. A failure sets needsReset_, which
 * holds back prerolling until the next start.
 */
#include "core/services/audio_player.h"

#include "platform/util/log.h"
#include "platform/util/program_files.h"

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace feldora {

AudioPlayer::AudioPlayer(std::string assetDir) : assetDir_(std::move(assetDir)) {
    pipeline_->onBuilt = [this] {
        adoptPipeline();
    };
}

void AudioPlayer::prepare() {
    // builder_ is joined only in the destructor, so joinable means the build has already been
    // started.
    if (builder_.joinable()) {
        return;
    }
    auto state = pipeline_;
    GMainContext* context = g_main_context_ref_thread_default();
    const char* sink = std::getenv("FELDORA_AUDIO_SINK");
    builder_ = std::thread([state, context, sinkName = std::string(sink ? sink : "")] {
        std::string error;
        std::unique_ptr<PlaybackDriver> driver;
        if (auto make = reinterpret_cast<PlaybackDriverFactory>(
                nativeModuleSymbol(kPlaybackDriverModule, kPlaybackDriverFactory, error))) {
            driver.reset(make(sinkName.c_str(), error));
        }
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->driver = std::move(driver);
            state->error = error;
            state->built = true;
        }
        // Back on the loop that made the player.
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* shared = static_cast<std::shared_ptr<PipelineState>*>(data);
                // Null once the player is being destroyed; the state itself is kept alive by the
                // shared pointer in data.
                if (auto ready = (*shared)->onBuilt) {
                    ready();
                }
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<PipelineState>(state),
            [](gpointer data) { delete static_cast<std::shared_ptr<PipelineState>*>(data); });
        g_main_context_unref(context);
    });
}

void AudioPlayer::adoptPipeline() {
    // Called by both the build callback and ready(); whichever comes second finds the result taken
    // over and leaves.
    if (driver_ || !pipelineError_.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pipeline_->mutex);
        if (!pipeline_->built) {
            return;
        }
        driver_ = std::move(pipeline_->driver);
        pipelineError_ = pipeline_->error;
    }
    if (driver_) {
        driver_->listen(
            [this](PlaybackDriver::Event event, const std::string& text) { onEvent(event, text); });
        prerollIdleAsset();
    } else {
        if (pipelineError_.empty()) {
            // The text must not stay empty: no driver and no error means still building, and
            // ready() would wait for ever.
            pipelineError_ = "Audiowiedergabe nicht verfügbar";
        }
        logLine("[Audio] Wiedergabe nicht möglich: " + pipelineError_);
    }
    for (Completer<void>& waiting : readyWaiters_) {
        waiting.complete();
    }
    readyWaiters_.clear();
}

Task<void> AudioPlayer::ready() {
    prepare();
    // The build may be finished while its callback is still queued; taking it over here saves the
    // wait.
    adoptPipeline();
    if (driver_ || !pipelineError_.empty()) {
        return readyTask();
    }
    Completer<void> waiting;
    readyWaiters_.push_back(waiting);
    return waiting.task();
}

AudioPlayer::~AudioPlayer() {
    // Cleared before the join, so a callback still queued on the loop doesn't reach the destroyed
    // player.
    pipeline_->onBuilt = nullptr;
    if (builder_.joinable()) {
        builder_.join();
    }
    {
        std::lock_guard<std::mutex> lock(pipeline_->mutex);
        pipeline_->driver.reset();
    }
    driver_.reset();
}

void AudioPlayer::keepReady(const std::string& relativePath) {
    gchar* uri = g_filename_to_uri((assetDir_ + "/" + relativePath).c_str(), nullptr, nullptr);
    idleUri_ = uri ? uri : "";
    g_free(uri);
    prerollIdleAsset();
}

void AudioPlayer::prerollIdleAsset() {
    // Only a pipeline that is free and sound: a failed one starts afresh with the next play.
    if (driver_ && !idleUri_.empty() && !playing_ && !pendingStart_ && !needsReset_) {
        driver_->preroll(idleUri_);
    }
}

Task<void> AudioPlayer::playAsset(const std::string& relativePath) {
    return play(assetDir_ + "/" + relativePath);
}

Task<void> AudioPlayer::playFile(const std::string& path) {
    return play(path);
}

// The path is taken by value, since the coroutine can stay suspended in ready() after the caller's
// string has gone.
Task<void> AudioPlayer::play(std::string path) {
    co_await ready();
    if (!driver_) {
        throw std::runtime_error(pipelineError_);
    }
    co_await start(path);
}

Task<void> AudioPlayer::start(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        throw std::runtime_error("Ungültiger Pfad für die Wiedergabe: " + path);
    }
    // Comes after the path check: a bad path throws and leaves the current playback as it is.
    finishPending("abgelöst durch eine neue Wiedergabe");
    // After an error the pipeline starts afresh.
    const bool afresh = needsReset_;
    needsReset_ = false;
    source_ = path;
    // Must be false, or onEvent would ignore the started event of this playback when another one
    // was still running.
    playing_ = false;
    Completer<void> started;
    // Set before the driver is called, so that an event or a refusal finds it. The local started
    // still gives the task after finishPending has cleared the member.
    pendingStart_ = started;
    const bool accepted = driver_->play(uri, rate_, afresh);
    g_free(uri);
    if (!accepted) {
        needsReset_ = true;
        finishPending("Wiedergabe konnte nicht gestartet werden (kein Audiogerät?)");
    }
    return started.task();
}

Task<void> AudioPlayer::stop() {
    finishPending("angehalten");
    if (!driver_) {
        return readyTask();
    }
    driver_->stop();
    playing_ = false;
    prerollIdleAsset();
    return readyTask();
}

void AudioPlayer::finishPending(const std::string& error) {
    if (!pendingStart_) {
        return;
    }
    // Taken out first, so that a new play begun by whoever was waiting keeps its own
    // pendingStart_.
    Completer<void> c = *pendingStart_;
    pendingStart_.reset();
    if (error.empty()) {
        c.complete();
    } else {
        c.fail(std::make_exception_ptr(std::runtime_error(error)));
    }
}

void AudioPlayer::onEvent(PlaybackDriver::Event event, const std::string& text) {
    switch (event) {
    case PlaybackDriver::Event::started:
        if (!playing_) {
            playing_ = true;
            ++started_;
            finishPending("");
        }
        break;
    case PlaybackDriver::Event::ended:
        playing_ = false;
        prerollIdleAsset();
        break;
    case PlaybackDriver::Event::failed:
        logLine("[Audio] Wiedergabe nicht möglich: " + text);
        playing_ = false;
        needsReset_ = true;
        finishPending(text);
        break;
    }
}

} // namespace feldora
