// The speech pipeline with stand-in engines written by the test, audio through a fake sink; and
// our speech layer itself.
#include "core/services/audio_player.h"
#include "core/services/tts/cybernetic_tts_orchestrator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace feldora;
using namespace feldora::test;

namespace {

// Follows an announcement from speak() through the gong, the engine process and a pause to the
// playing of the file the engine wrote. The engines are shell scripts placed where the
// orchestrator looks in its working directory; some leave their arguments and input in files that
// the tests read back. Work finishes asynchronously, so tests run the main loop until a log line
// or reply appears. Others use the worker, the engine from the source assets or the audio player
// directly. readFile gives an empty string for a file it cannot open, which the check for a
// vanished process relies on.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the missing parent folders and replaces an existing script at the same path, which is
// how a test swaps engines between two announcements.
void writeScript(const std::string& path, const std::string& body) {
    g_mkdir_with_parents(g_path_get_dirname(path.c_str()), 0755);
    // The temporary stream closes at the end of this statement. The script must be complete and no
    // longer open for writing when it is run.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    g_chmod(path.c_str(), 0755);
}

struct SpeechTest : ::testing::Test {
    TempDir work;
    TempDir out;
    std::vector<unsigned> waits;
    // Declared last and so destroyed first, while the folders and the `waits` list its callback
    // writes to still exist.
    std::unique_ptr<CyberneticTtsOrchestrator> tts;

    // Set before any player is created, so that sound goes to a sink that needs no audio device.
    void SetUp() override { g_setenv("FELDORA_AUDIO_SINK", "fakesink", TRUE); }

    // A stand-in engine that records its arguments and input, then writes the gong as its WAV.
    void recordingEngine() {
        // Arguments and input are appended, so several announcements add up in the same two files.
        // The loop walks the arguments to find the value after --output_file, and the gong is
        // copied there as a valid WAV.
        writeScript(work.path() + "/assets/tts/piper/linux/piper",
                    "echo \"$@\" >> \"" + work.path() +
                        "/args.txt\"\n"
                        "cat >> \"" +
                        work.path() +
                        "/input.txt\"\n"
                        "while [ $# -gt 0 ]; do [ \"$1\" = --output_file ] && out=\"$2\"; shift; done\n"
                        "cp \"" FELDORA_SOURCE_ASSETS "/sounds/gong.wav\" \"$out\"\n");
    }
    void start() {
        CyberneticTtsOrchestrator::Options o;
        o.assetDir = FELDORA_SOURCE_ASSETS;
        o.workingDir = work.path();
        o.tempDir = out.path();
        // Records the pause asked for and resumes on the next turn of the loop, so a pause of 3000
        // ms costs the test no time.
        o.wait = [this](unsigned ms) {
            waits.push_back(ms);
            return nextTurn();
        };
        tts = std::make_unique<CyberneticTtsOrchestrator>(o);
        await(tts->initialize());
    }
};

} // namespace

TEST_F(SpeechTest, GongThenSpeechFromTheEngine) {
    recordingEngine();
    LogCapture log;
    start();
    ASSERT_TRUE(tts->isInitialized());
    EXPECT_TRUE(log.contains("ORCHESTRATOR: TTS-Hintergrund-Isolate und Player erfolgreich gestartet."));
    tts->speak("Einsatz für Florian Harz eins");
    // The speech starts after the gong, so once this line is there the gong's line can be checked
    // without waiting.
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("ORCHESTRATOR: Sprachausgabe gestartet."); }, 15000));
    EXPECT_TRUE(log.contains("ORCHESTRATOR: Gong gestartet."));
    // File numbering starts at 1, not 0.
    EXPECT_EQ(readFile(work.path() + "/args.txt"),
              "--model " + work.path() + "/assets/tts/model/de_DE-nordwind-high.onnx --output_file " +
                  out.path() + "/piper_alarm_1.wav\n");
    // The engine receives the text with a line end added.
    EXPECT_EQ(readFile(work.path() + "/input.txt"), "Einsatz für Florian Harz eins\n");
    EXPECT_EQ(waits, std::vector<unsigned>{3000});
    // Speech plays at 0.9 of normal speed; the gong's rate is checked in a test of its own.
    EXPECT_EQ(tts->player()->playbackRate(), 0.9);
    EXPECT_EQ(tts->player()->currentSource(), out.path() + "/piper_alarm_1.wav");
    EXPECT_GE(tts->player()->startedCount(), 2) << "gong and speech";
}

TEST_F(SpeechTest, FileRingOfFive) {
    recordingEngine();
    LogCapture log;
    start();
    // Waits for each announcement before the next, so the sixth reuses a name whose first use is
    // over. The number runs 1, 2, 3, 4, then wraps to 0 and 1.
    for (int i = 0; i < 6; ++i) {
        tts->speak("Meldung " + std::to_string(i));
        ASSERT_TRUE(runLoopUntil([&] { return log.count("Sprachausgabe gestartet.") == i + 1; }, 15000));
    }
    std::string args = readFile(work.path() + "/args.txt");
    std::vector<std::string> files;
    // 17 is the length of "piper_alarm_1.wav", which holds while the number has one digit.
    // Searching from p + 1 moves past the match just taken.
    for (size_t p = args.find("piper_alarm_"); p != std::string::npos; p = args.find("piper_alarm_", p + 1)) {
        files.push_back(args.substr(p, 17));
    }
    EXPECT_EQ(files,
              (std::vector<std::string>{"piper_alarm_1.wav", "piper_alarm_2.wav", "piper_alarm_3.wav",
                                        "piper_alarm_4.wav", "piper_alarm_0.wav", "piper_alarm_1.wav"}));
}

TEST_F(SpeechTest, FailingOrMissingEngineGivesGongWithoutSpeech) {
    // Ends at once, without reading its input.
    writeScript(work.path() + "/assets/tts/piper/linux/piper", "exit 1\n");
    LogCapture log;
    start();
    tts->speak("Text");
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("Fehler im Hintergrund-Worker"); }, 15000));
    EXPECT_TRUE(log.contains("ORCHESTRATOR: Gong gestartet."));
    EXPECT_TRUE(log.contains(
        "ORCHESTRATOR: Fehler im Hintergrund-Worker: Piper-Prozess terminierte mit Exit-Code 1"));
    // Now the engine cannot be started at all, where before it ran and returned 1. Both must end
    // in the same kind of log line.
    g_remove((work.path() + "/assets/tts/piper/linux/piper").c_str());
    log.clear();
    tts->speak("Text");
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("Fehler im Hintergrund-Worker"); }, 15000));
    // Gives a wrongly scheduled speech the chance to show itself before its absence is checked.
    drainLoop();
    EXPECT_FALSE(log.contains("Sprachausgabe gestartet."));
    EXPECT_TRUE(waits.empty()) << "no speech is scheduled after a failure";
}

TEST_F(SpeechTest, SpeakBeforeInitialiseOnlyLogs) {
    CyberneticTtsOrchestrator::Options o;
    o.assetDir = FELDORA_SOURCE_ASSETS;
    CyberneticTtsOrchestrator notStarted(o);
    LogCapture log;
    notStarted.speak("Text");
    drainLoop();
    // Compares the whole log, so a gong or engine line beside the error would fail too.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ORCHESTRATOR FEHLER: Pipeline nicht initialisiert."});
}

TEST_F(SpeechTest, WorkerIgnoresMessagesThatAreNoMapAndGoesOn) {
    recordingEngine();
    PiperWorker worker;
    int replies = 0;
    Value last;
    // Sent first, so the valid request after it also shows that the worker survived. A reply to
    // this one would raise the count to 2.
    worker.send(Value("kein Auftrag"), [&](Value) { ++replies; });
    worker.send(Value{{"text", "Hallo"},
                      {"outputPath", out.path() + "/x.wav"},
                      {"piperBinary", work.path() + "/assets/tts/piper/linux/piper"},
                      {"modelPath", "m"}},
                [&](Value r) {
                    ++replies;
                    last = r;
                });
    ASSERT_TRUE(runLoopUntil([&] { return replies > 0; }, 15000));
    drainLoop();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(last, (Value{{"status", "success"}, {"path", out.path() + "/x.wav"}}));
}

TEST_F(SpeechTest, EngineThatNeverEndsIsKilledAndTheNextRequestRuns) {
    // Starts a helper of its own, then hangs.
    writeScript(work.path() + "/assets/tts/piper/linux/piper",
                "sleep 300 &\necho $! > \"" + work.path() + "/helper.pid\"\nsleep 300\n");
    LogCapture log;
    CyberneticTtsOrchestrator::Options o;
    o.assetDir = FELDORA_SOURCE_ASSETS;
    o.workingDir = work.path();
    o.tempDir = out.path();
    o.wait = [](unsigned) {
        return nextTurn();
    };
    // Short enough to be hit quickly. The message gives the limit in whole seconds, which is why
    // 400 ms appears as "0 s" below.
    o.synthesisLimit = std::chrono::milliseconds(400);
    tts = std::make_unique<CyberneticTtsOrchestrator>(o);
    await(tts->initialize());
    tts->speak("Erste Meldung");
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("Fehler im Hintergrund-Worker"); }, 15000));
    EXPECT_TRUE(log.contains("ORCHESTRATOR: Fehler im Hintergrund-Worker: Zeitlimit von 0 s überschritten, "
                             "Sprach-Engine abgebrochen"));
    // The helper went with the engine (killed with it; on a busy machine it may take a moment to
    // be gone).
    const std::string helper = readFile(work.path() + "/helper.pid");
    // Proves that the script got as far as starting its helper before it was killed; otherwise
    // there would be no process to look for.
    ASSERT_FALSE(helper.empty());
    const std::string statPath = "/proc/" + helper.substr(0, helper.find('\n')) + "/stat";
    std::string stat;
    EXPECT_TRUE(runLoopUntil(
        [&] {
            stat = readFile(statPath);
            // An empty text means the process is gone. In /proc the state letter follows the name
            // in brackets, so ") Z" is a zombie: dead, but not yet collected by its parent.
            return stat.empty() || stat.find(") Z") != std::string::npos;
        },
        5000))
        << stat;
    // The next request is not held up.
    recordingEngine();
    tts->speak("Zweite Meldung");
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("ORCHESTRATOR: Sprachausgabe gestartet."); }, 15000));
    EXPECT_EQ(readFile(work.path() + "/input.txt"), "Zweite Meldung\n");
}

TEST_F(SpeechTest, EngineThatWritesNothingNeverReplaysAnOldFile) {
    // The name that the first announcement of a new orchestrator uses, as a file left from an
    // earlier run would have.
    const std::string output = out.path() + "/piper_alarm_1.wav";
    ASSERT_TRUE(g_file_set_contents(output.c_str(), "alte Meldung", -1, nullptr));
    struct Case {
        const char* name;
        const char* engine;
    };
    const Case cases[] = {
        {"writes nothing", "cat > /dev/null\nexit 0\n"},
        {"writes an empty file",
         "cat > /dev/null\nwhile [ $# -gt 0 ]; do [ \"$1\" = --output_file ] && : > \"$2\"; shift; done\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeScript(work.path() + "/engine", c.engine);
        // Called directly, runRequest hands back the reply as its result, so neither a worker nor
        // the main loop is involved.
        Value reply = PiperWorker::runRequest(Value{{"text", "Neue Meldung"},
                                                    {"outputPath", output},
                                                    {"piperBinary", work.path() + "/engine"},
                                                    {"modelPath", "m"}});
        EXPECT_EQ(reply["status"], "error") << reply.dump();
        EXPECT_EQ(reply["error"], "Piper-Prozess hat keine Audiodatei geschrieben: " + output);
        // The first engine never touches the output, so the old content must have been cleared by
        // the request itself.
        EXPECT_NE(readFile(output), "alte Meldung");
    }
}

TEST_F(SpeechTest, GongAlwaysAtNormalRate) {
    recordingEngine();
    std::vector<double> rateBeforeSpeech;
    LogCapture log;
    CyberneticTtsOrchestrator::Options o;
    o.assetDir = FELDORA_SOURCE_ASSETS;
    o.workingDir = work.path();
    o.tempDir = out.path();
    // Called after the gong and the synthesis, before the speech's rate is set: the rate here is
    // the gong's.
    o.wait = [&](unsigned) {
        rateBeforeSpeech.push_back(tts->player()->playbackRate());
        return nextTurn();
    };
    tts = std::make_unique<CyberneticTtsOrchestrator>(o);
    await(tts->initialize());
    // Two rounds are needed: the first speech leaves the player at 0.9, and the second gong must
    // be back at 1.0.
    for (int i = 1; i <= 2; ++i) {
        tts->speak("Meldung");
        ASSERT_TRUE(
            runLoopUntil([&] { return log.count("ORCHESTRATOR: Sprachausgabe gestartet.") == i; }, 15000));
    }
    EXPECT_EQ(rateBeforeSpeech, (std::vector<double>{1.0, 1.0}));
}

TEST_F(SpeechTest, AnnouncementAfterAnUndecodableSpeechFilePlays) {
    // Files no decoder reads: no known format, a tag with nothing after it, a WAV header whose
    // data is cut off.
    const std::string gong = FELDORA_SOURCE_ASSETS "/sounds/gong.wav";
    // Each fragment runs inside the engine's argument loop, at the point where $2 is the output
    // path.
    const std::string cases[] = {
        "printf 'keine Audiodaten' > \"$2\"",
        "printf 'ID3\\003\\000\\000\\000\\000\\000\\177kaputt' > \"$2\"",
        "head -c 60 \"" + gong + "\" > \"$2\"",
    };
    for (const std::string& write : cases) {
        SCOPED_TRACE(write);
        writeScript(work.path() + "/assets/tts/piper/linux/piper",
                    "cat > /dev/null\nwhile [ $# -gt 0 ]; do [ \"$1\" = --output_file ] && " + write +
                        "; shift; done\n");
        LogCapture log;
        // Replaces the orchestrator, so numbering begins again in each case: the bad file is
        // number 1 and the good one number 2.
        start();
        tts->speak("Erste Meldung");
        // The decoder's error may arrive before or after the start is logged, so either line ends
        // the wait.
        ASSERT_TRUE(runLoopUntil(
            [&] {
                return log.contains("ORCHESTRATOR: Sprachausgabe gestartet.") ||
                       log.contains("ORCHESTRATOR CRITICAL");
            },
            15000));
        drainLoop();
        recordingEngine();
        log.clear();
        // Taken after the loop has drained, so the difference of 2 belongs to the second
        // announcement alone.
        const int before = tts->player()->startedCount();
        tts->speak("Zweite Meldung");
        ASSERT_TRUE(
            runLoopUntil([&] { return log.contains("ORCHESTRATOR: Sprachausgabe gestartet."); }, 15000));
        EXPECT_EQ(tts->player()->startedCount(), before + 2) << "gong and speech";
        drainLoop();
        // A late error from the first file must not stop the sound that is playing now.
        EXPECT_TRUE(tts->player()->isPlaying());
        EXPECT_EQ(tts->player()->currentSource(), out.path() + "/piper_alarm_2.wav");
    }
}

TEST_F(SpeechTest, ExitDoesNotWaitForARunningEngine) {
    writeScript(work.path() + "/engine", "sleep 300\n");
    const auto started = std::chrono::steady_clock::now();
    {
        PiperWorker worker; // with the full 30 s limit
        // One request runs and two are queued. Waiting for them would take up to 3 × 30 = 90 s, so
        // staying under 10 s shows that leaving the scope ends the running engine and drops the
        // queue.
        for (int i = 0; i < 3; ++i) {
            worker.send(Value{{"text", "x"},
                              {"outputPath", out.path() + "/x.wav"},
                              {"piperBinary", work.path() + "/engine"},
                              {"modelPath", "m"}},
                        [](Value) {});
        }
        g_usleep(200 * 1000); // the first request is running
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(SpeechLayer, GermanTextGivesAWavAndBadInputFails) {
    TempDir dir;
    // The engine from the source assets, not a script written by the test.
    const std::string engine = std::string(FELDORA_SOURCE_ASSETS) + "/tts/piper/linux/piper";
    auto run = [&](const std::string& input, const std::string& output) {
        // The list must end with a null pointer. Its entries point into `engine` and `output`,
        // which outlive the call.
        const gchar* argv[] = {engine.c_str(),  "--model",      "model.onnx",
                               "--output_file", output.c_str(), nullptr};
        GError* error = nullptr;
        GSubprocess* child = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDIN_PIPE, &error);
        EXPECT_NE(child, nullptr) << (error ? error->message : "");
        // Writes the input, closes the pipe and waits for the child, which must have ended before
        // its exit status can be read.
        g_subprocess_communicate_utf8(child, input.c_str(), nullptr, nullptr, nullptr, nullptr);
        int code = g_subprocess_get_exit_status(child);
        g_object_unref(child);
        return code;
    };
    const std::string wav = dir.path() + "/alarm.wav";
    EXPECT_EQ(run("Einsatz für Florian Harz eins, Brand in der Hauptstraße.\n", wav), 0);
    std::string bytes = readFile(wav);
    // The size check also keeps substr(8, 4) within the text; with too few bytes it would throw.
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    // Input of blanks alone is refused, and no file may be left that could be played as an
    // announcement.
    EXPECT_NE(run("   \n", dir.path() + "/empty.wav"), 0);
    EXPECT_FALSE(g_file_test((dir.path() + "/empty.wav").c_str(), G_FILE_TEST_EXISTS));
    // The engine does not report success when the output folder does not exist.
    EXPECT_NE(run("Hallo\n", dir.path() + "/fehlt/ordner/x.wav"), 0);
}

TEST_F(SpeechTest, FirstAnnouncementRightAfterTheStartPlaysTheGong) {
    recordingEngine();
    LogCapture log;
    start();
    // At once: the player's pipeline may still be in the making on its thread.
    tts->speak("Erste Meldung");
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("ORCHESTRATOR: Sprachausgabe gestartet."); }, 15000));
    EXPECT_TRUE(log.contains("ORCHESTRATOR: Gong gestartet."));
    EXPECT_GE(tts->player()->startedCount(), 2) << "gong and speech";
}

// A short WAV of silence (mono, 16 bit, 8 kHz): plays to its end in a tenth of a second.
std::string writeShortWav(const std::string& path) {
    // 800 samples at 8000 per second last 0.1 s; at two bytes each they take 1600 bytes.
    const uint32_t samples = 800, dataBytes = samples * 2;
    std::string wav = "RIFF";
    // WAV numbers have the low byte first, whatever the machine's own order: 8000 is 0x1F40 and is
    // written as 40 1F 00 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            wav += char((v >> (8 * i)) & 0xFF);
        }
    };
    auto put16 = [&](uint16_t v) {
        wav += char(v & 0xFF);
        wav += char(v >> 8);
    };
    // Counts everything after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // chunk's header and the samples, here 1636.
    put32(36 + dataBytes);
    wav += "WAVEfmt ";
    // Length of the format chunk's content, the six fields that follow.
    put32(16);
    put16(1);        // PCM
    put16(1);        // mono
    put32(8000);     // samples per second
    put32(8000 * 2); // bytes per second
    put16(2);        // bytes per frame
    put16(16);       // bits per sample
    wav += "data";
    put32(dataBytes);
    // Zero is the resting value of signed 16-bit samples, hence silence.
    wav += std::string(dataBytes, '\0');
    std::ofstream(path, std::ios::binary) << wav;
    return path;
}

// The gong waits ready between announcements: it starts from there, after another sound has
// played to its end, after a stop, and every time again.
TEST(AudioPlayerKeptReady, TheGongPlaysFromReadyAfterOtherSoundsAndStops) {
    // This test has no fixture, so it must choose the sink itself before the player exists.
    g_setenv("FELDORA_AUDIO_SINK", "fakesink", TRUE);
    TempDir dir;
    const std::string shortSound = writeShortWav(dir.path() + "/kurz.wav");
    AudioPlayer player(FELDORA_SOURCE_ASSETS);
    // Named before the wait for ready(), so the gong can be prepared before the first play.
    player.keepReady("sounds/gong.wav");
    await(player.ready());
    drainLoop();
    // The first round starts from the initial preparation, the later ones from the one made after
    // another sound has ended.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int before = player.startedCount();
        await(player.playAsset("sounds/gong.wav"));
        EXPECT_EQ(player.startedCount(), before + 1);
        EXPECT_TRUE(player.isPlaying());
        EXPECT_EQ(player.currentSource(), FELDORA_SOURCE_ASSETS "/sounds/gong.wav");
        // Another sound to its end: the gong is made ready again after it.
        await(player.playFile(shortSound));
        EXPECT_EQ(player.startedCount(), before + 2);
        ASSERT_TRUE(runLoopUntil([&] { return !player.isPlaying(); }, 5000));
        // Lets the player finish its work after the end of the sound before the next round asks
        // for the gong.
        drainLoop();
    }
    // Stopped in the middle of the gong itself, unlike the rounds above, where another sound
    // follows it. The next play must still count as exactly one start.
    await(player.playAsset("sounds/gong.wav"));
    await(player.stop());
    EXPECT_FALSE(player.isPlaying());
    const int before = player.startedCount();
    await(player.playAsset("sounds/gong.wav"));
    EXPECT_EQ(player.startedCount(), before + 1) << "after a stop too";
}
