// The audio player's driver on GStreamer (one playbin), built as the module libfeldora_gst.so.
#include "platform/audio/playback_driver.h"

#include <gst/gst.h>

namespace feldora {

namespace {

// Moves one playbin between READY, PAUSED and PLAYING and turns its bus messages into events for
// the listener. Rate 1 goes straight to PLAYING; a rate such as 1.5 stops at PAUSED until
// ASYNC_DONE arrives, and the bus handler then seeks with the rate and starts it. That handler is
// installed by listen(), so listen() has to come before such a play().
class GstPlaybackDriver final : public PlaybackDriver {
public:
    explicit GstPlaybackDriver(GstElement* playbin) : playbin_(playbin) {}
    ~GstPlaybackDriver() override {
        // The watch holds a bare `this`, so it goes before the object does. The element must then
        // be in NULL before its last reference is dropped.
        if (busWatch_) {
            g_source_remove(busWatch_);
        }
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(playbin_);
    }

    void listen(Listener listener) override {
        listener_ = std::move(listener);
        // A bus takes only one watch; a later call just swaps the listener.
        if (!busWatch_) {
            GstBus* bus = gst_element_get_bus(playbin_);
            busWatch_ = gst_bus_add_watch(bus, &GstPlaybackDriver::onBusMessage, this);
            gst_object_unref(bus);
        }
    }

    bool play(const std::string& uri, double rate, bool afresh) override {
        // After preroll("a"), play("a", 1.0, false) takes the short way; another uri, another rate
        // or `afresh` loads the stream again. Compared before the clear below, as a prerolled
        // start can be used only once.
        const bool ready = !afresh && rate == 1.0 && uri == prerolledUri_;
        prerolledUri_.clear();
        if (ready) {
            // Paused at its start already: it only has to run.
            rate_ = rate;
            startReported_ = false;
            seekPending_ = false;
            return gst_element_set_state(playbin_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        }
        if (afresh) {
            // What the failed stream still had on the bus (its error among it) must not reach
            // the new one.
            gst_element_set_state(playbin_, GST_STATE_NULL);
            GstBus* bus = gst_element_get_bus(playbin_);
            // Switching flushing on drops the queued messages; switching it off lets the bus
            // accept new ones again.
            gst_bus_set_flushing(bus, TRUE);
            gst_bus_set_flushing(bus, FALSE);
            gst_object_unref(bus);
        }
        // playbin takes up a new uri on its way up from READY, so a running stream is brought down
        // first.
        gst_element_set_state(playbin_, GST_STATE_READY);
        g_object_set(playbin_, "uri", uri.c_str(), nullptr);
        rate_ = rate;
        startReported_ = false;
        // With a rate other than 1 the stream is first prerolled, then seeked with the rate.
        seekPending_ = rate != 1.0;
        // The change usually goes on asynchronously, which counts as success here; errors found
        // later arrive as Event::failed.
        return gst_element_set_state(playbin_, seekPending_ ? GST_STATE_PAUSED : GST_STATE_PLAYING) !=
               GST_STATE_CHANGE_FAILURE;
    }

    void stop() override {
        // With the flag still set, a late ASYNC_DONE would start playback again after the stop.
        seekPending_ = false;
        prerolledUri_.clear();
        gst_element_set_state(playbin_, GST_STATE_READY);
    }

    void preroll(const std::string& uri) override {
        gst_element_set_state(playbin_, GST_STATE_READY);
        g_object_set(playbin_, "uri", uri.c_str(), nullptr);
        seekPending_ = false;
        startReported_ = false;
        if (gst_element_set_state(playbin_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
            // Noted once the change is accepted, not when prerolling is complete. If it fails
            // later, the error branch clears the uri and play() loads it anew.
            prerolledUri_ = uri;
        }
    }

private:
    void report(Event event, const std::string& text = {}) {
        if (listener_) {
            listener_(event, text);
        }
    }

    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<GstPlaybackDriver*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE:
            if (self->seekPending_) {
                // Cleared before seeking: the flushing seek brings another ASYNC_DONE, which would
                // otherwise seek again, endlessly.
                self->seekPending_ = false;
                gst_element_seek(self->playbin_, self->rate_, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
                gst_element_set_state(self->playbin_, GST_STATE_PLAYING);
            }
            break;
        case GST_MESSAGE_STATE_CHANGED:
            // The elements inside playbin post their state changes on the same bus; only playbin's
            // own count.
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->playbin_)) {
                GstState oldState, newState, pending;
                gst_message_parse_state_changed(message, &oldState, &newState, &pending);
                if (newState == GST_STATE_PLAYING && !self->startReported_) {
                    self->startReported_ = true;
                    self->report(Event::started);
                }
            }
            break;
        case GST_MESSAGE_EOS:
            // The player stops at the end and keeps its source.
            self->prerolledUri_.clear();
            gst_element_set_state(self->playbin_, GST_STATE_READY);
            // Reported last, so that the listener may call play() from within the event; a READY
            // set afterwards would cut off the new stream. The error branch keeps the same order.
            self->report(Event::ended);
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            std::string text = error ? error->message : "Audiofehler";
            g_clear_error(&error);
            gst_element_set_state(self->playbin_, GST_STATE_READY);
            self->seekPending_ = false;
            self->prerolledUri_.clear();
            self->report(Event::failed, text);
            break;
        }
        default:
            break;
        }
        // Removing the source here would silence all later events, while busWatch_ would still
        // hold its id.
        return G_SOURCE_CONTINUE;
    }

    GstElement* playbin_;
    guint busWatch_ = 0;
    Listener listener_;
    double rate_ = 1.0;
    bool seekPending_ = false;
    bool startReported_ = false;
    std::string prerolledUri_; // paused at its start, ready to run
};

} // namespace

} // namespace feldora

// C linkage keeps the symbol unmangled, so it can be looked up by name. Null means failure, with
// the reason in `error`; otherwise the caller owns the driver. A missing scaletempo or sink is no
// failure: playbin then does without the filter or picks its own sink.
extern "C" __attribute__((visibility("default"))) feldora::PlaybackDriver*
feldora_playback_driver_new(const char* sinkName, std::string& error) {
    if (!gst_is_initialized()) {
        GError* failure = nullptr;
        if (!gst_init_check(nullptr, nullptr, &failure)) {
            error = std::string("GStreamer kann nicht starten: ") + (failure ? failure->message : "");
            g_clear_error(&failure);
            return nullptr;
        }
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
    if (sinkName && *sinkName) {
        if (GstElement* sink = gst_element_factory_make(sinkName, nullptr)) {
            // Setting a property the sink lacks would log a warning. With sync on, the sink keeps
            // to the clock, so even a fake one takes as long as the audio lasts.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync")) {
                g_object_set(sink, "sync", TRUE, nullptr);
            }
            g_object_set(playbin, "audio-sink", sink, nullptr);
        }
    }
    return new feldora::GstPlaybackDriver(playbin);
}
