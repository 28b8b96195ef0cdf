// What the audio player asks of GStreamer, behind a small interface: the driver lives in a
// module of its own (libfeldora_gst.so), loaded by the player's builder thread after the first
// frame, so that GStreamer and its libraries are not loaded when the program starts.
#pragma once

#include <functional>
#include <string>

namespace feldora {

class PlaybackDriver {
public:
    enum class Event {
        started, // the stream plays
        ended,   // it reached its end; the pipeline is back to ready
        failed,  // it cannot play (the text says why); the pipeline is back to ready
    };
    using Listener = std::function<void(Event, const std::string& text)>;

    virtual ~PlaybackDriver() = default;
    // Reports the pipeline's events on the calling thread's main loop, from now on.
    virtual void listen(Listener listener) = 0;
    // Plays `uri` from its start; a `rate` other than 1 plays faster or slower at the same pitch.
    // `afresh` takes the pipeline down fully first and drops what a failed stream left behind.
    // False when the pipeline refused to start at once (no audio device).
    virtual bool play(const std::string& uri, double rate, bool afresh) = 0;
    virtual void stop() = 0;
    // Gets `uri` ready while nothing plays, so that the next play of it (at rate 1) starts without
    // building its stream first. The pipeline waits paused until then; any other play or a stop
    // drops it.
    virtual void preroll(const std::string& uri) { (void)uri; }
};

// The module and its factory. The factory may be called on any thread: it sets up GStreamer
// (loading its plugins is the costly part) and builds the pipeline with the sink element of
// that name, if given. nullptr, with the reason in `error`, when the pipeline cannot be built.
inline constexpr const char* kPlaybackDriverModule = "libfeldora_gst.so";
inline constexpr const char* kPlaybackDriverFactory = "feldora_playback_driver_new";
using PlaybackDriverFactory = PlaybackDriver* (*)(const char* sinkName, std::string& error);

} // namespace feldora
