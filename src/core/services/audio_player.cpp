#include "core/services/audio_player.h"

#include "platform/util/log.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace feldora {

namespace {

// GStreamer and the playback pipeline: loading the plugins is the costly part of the player, and
// nothing needs it before the first sound. Runs on a thread of its own.
GstElement* makePipeline(std::string& error) {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        error = "GStreamer-Element playbin fehlt";
        return nullptr;
    }
    // A rate change keeps the pitch: the tempo is scaled, not the sample rate.
    if (GstElement* tempo = gst_element_factory_make("scaletempo", nullptr)) {
        g_object_set(playbin, "audio-filter", tempo, nullptr);
    }
    if (const char* sinkName = std::getenv("FELDORA_AUDIO_SINK"); sinkName && *sinkName) {
        if (GstElement* sink = gst_element_factory_make(sinkName, nullptr)) {
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync")) {
                g_object_set(sink, "sync", TRUE, nullptr);
            }
            g_object_set(playbin, "audio-sink", sink, nullptr);
        }
    }
    return playbin;
}

} // namespace

AudioPlayer::AudioPlayer(std::string assetDir) : assetDir_(std::move(assetDir)) {
    pipeline_->onBuilt = [this] {
        adoptPipeline();
    };
}

void AudioPlayer::prepare() {
    if (builder_.joinable()) {
        return;
    }
    auto state = pipeline_;
    GMainContext* context = g_main_context_ref_thread_default();
    builder_ = std::thread([state, context] {
        std::string error;
        GstElement* playbin = makePipeline(error);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->playbin = playbin;
            state->error = error;
            state->built = true;
        }
        // Back on the loop that made the player.
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* shared = static_cast<std::shared_ptr<PipelineState>*>(data);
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
    if (playbin_ || !pipelineError_.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pipeline_->mutex);
        if (!pipeline_->built) {
            return;
        }
        playbin_ = pipeline_->playbin;
        pipeline_->playbin = nullptr;
        pipelineError_ = pipeline_->error;
    }
    if (playbin_) {
        GstBus* bus = gst_element_get_bus(playbin_);
        busWatch_ = gst_bus_add_watch(bus, &AudioPlayer::onBusMessage, this);
        gst_object_unref(bus);
    } else {
        logLine("[Audio] Wiedergabe nicht möglich: " + pipelineError_);
    }
    for (Completer<void>& waiting : readyWaiters_) {
        waiting.complete();
    }
    readyWaiters_.clear();
}

Task<void> AudioPlayer::ready() {
    prepare();
    adoptPipeline();
    if (playbin_ || !pipelineError_.empty()) {
        return readyTask();
    }
    Completer<void> waiting;
    readyWaiters_.push_back(waiting);
    return waiting.task();
}

AudioPlayer::~AudioPlayer() {
    pipeline_->onBuilt = nullptr;
    if (builder_.joinable()) {
        builder_.join();
    }
    {
        std::lock_guard<std::mutex> lock(pipeline_->mutex);
        if (pipeline_->playbin) {
            gst_object_unref(pipeline_->playbin);
            pipeline_->playbin = nullptr;
        }
    }
    if (busWatch_) {
        g_source_remove(busWatch_);
    }
    if (playbin_) {
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(playbin_);
    }
}

Task<void> AudioPlayer::playAsset(const std::string& relativePath) {
    return play(assetDir_ + "/" + relativePath);
}

Task<void> AudioPlayer::playFile(const std::string& path) {
    return play(path);
}

Task<void> AudioPlayer::play(std::string path) {
    co_await ready();
    if (!playbin_) {
        throw std::runtime_error(pipelineError_);
    }
    co_await start(path);
}

Task<void> AudioPlayer::start(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        throw std::runtime_error("Ungültiger Pfad für die Wiedergabe: " + path);
    }
    finishPending("abgelöst durch eine neue Wiedergabe");
    if (needsReset_) {
        // After an error the pipeline starts afresh, and what the failed stream still had on
        // the bus (its error among it) must not reach the new one.
        needsReset_ = false;
        gst_element_set_state(playbin_, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(playbin_);
        gst_bus_set_flushing(bus, TRUE);
        gst_bus_set_flushing(bus, FALSE);
        gst_object_unref(bus);
    }
    gst_element_set_state(playbin_, GST_STATE_READY);
    g_object_set(playbin_, "uri", uri, nullptr);
    g_free(uri);
    source_ = path;
    playing_ = false;
    // With a rate other than 1 the stream is first prerolled, then seeked with the rate.
    seekPending_ = rate_ != 1.0;
    Completer<void> started;
    pendingStart_ = started;
    GstStateChangeReturn r =
        gst_element_set_state(playbin_, seekPending_ ? GST_STATE_PAUSED : GST_STATE_PLAYING);
    if (r == GST_STATE_CHANGE_FAILURE) {
        needsReset_ = true;
        finishPending("Wiedergabe konnte nicht gestartet werden (kein Audiogerät?)");
    }
    return started.task();
}

Task<void> AudioPlayer::stop() {
    finishPending("angehalten");
    if (!playbin_) {
        return readyTask();
    }
    gst_element_set_state(playbin_, GST_STATE_READY);
    playing_ = false;
    return readyTask();
}

void AudioPlayer::finishPending(const std::string& error) {
    if (!pendingStart_) {
        return;
    }
    Completer<void> c = *pendingStart_;
    pendingStart_.reset();
    if (error.empty()) {
        c.complete();
    } else {
        c.fail(std::make_exception_ptr(std::runtime_error(error)));
    }
}

gboolean AudioPlayer::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<AudioPlayer*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        if (self->seekPending_) {
            self->seekPending_ = false;
            gst_element_seek(self->playbin_, self->rate_, GST_FORMAT_TIME,
                             GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET, 0,
                             GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
            gst_element_set_state(self->playbin_, GST_STATE_PLAYING);
        }
        break;
    case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->playbin_)) {
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(message, &oldState, &newState, &pending);
            if (newState == GST_STATE_PLAYING && !self->playing_) {
                self->playing_ = true;
                ++self->started_;
                self->finishPending("");
            }
        }
        break;
    case GST_MESSAGE_EOS:
        // Release mode "stop": the player stops at the end and keeps its source.
        gst_element_set_state(self->playbin_, GST_STATE_READY);
        self->playing_ = false;
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string text = error ? error->message : "Audiofehler";
        g_clear_error(&error);
        logLine("[Audio] Wiedergabe nicht möglich: " + text);
        gst_element_set_state(self->playbin_, GST_STATE_READY);
        self->playing_ = false;
        self->seekPending_ = false;
        self->needsReset_ = true;
        self->finishPending(text);
        break;
    }
    default:
        break;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace feldora
