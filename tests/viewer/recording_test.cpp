// SPDX-License-Identifier: MIT
// Recording from the running viewer on the simulated camera: video capture
// through the menu read back by ffprobe and ffmpeg (stopped from the menu, by
// closing the window, after a full disk and at the segment limit), the
// capture commands greyed until a stopped recording's file is complete, the
// chooser's cancel, the BMP still and the CSV export compared with the
// frames the display thread took.
#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QRegularExpression>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "../formats/formats_test_support.h"
#include "ZOL_API.h"
#include "app/menu_commands.h"
#include "core/command_ids.h"
#include "core/viewer_log.h"
#include "core/user_dialogs.h"
#include "formats/avi_writer.h"
#include "imaging/frame_consumers.h"
#include "imaging/frame_layout.h"
#include "imaging/video_capture.h"
#include "frame_keeper.h"
#include "pages_session.h"

using namespace zolviewer;
using namespace viewertest;
namespace fs = std::filesystem;

namespace {

// Answers every box with OK and every chooser with the next queued path
// (cancel when none is left), remembering the boxes and the choosers.
class ChooserAnswers : public UserDialogs {
public:
    struct Box {
        QString text;
        MessageIcon icon;
        MessageButtons buttons;
    };
    std::vector<Box> boxes;
    std::vector<FileChoice> choices;
    std::deque<QString> paths;

    MessageAnswer message(QWidget*, const QString& text, const QString&, MessageIcon icon,
                          MessageButtons buttons) override {
        boxes.push_back({text, icon, buttons});
        return MessageAnswer::Ok;
    }
    std::optional<QString> chooseFile(QWidget*, const FileChoice& choice) override {
        choices.push_back(choice);
        if (paths.empty()) return std::nullopt;
        QString p = paths.front();
        paths.pop_front();
        return p;
    }
};

int lumaSample(const std::vector<uint8_t>& frame, int x, int row) {
    return zolformats::sampleOf(frameWord(frame.data(), zolformats::lumaWordIndex(x, row)));
}

// The picture pixel (x, y from the top) a still should hold for a frame: with
// the boundary hidden source rows 1..200 and columns 0..199.
QRgb expectedStillPixel(const std::vector<uint8_t>& frame, int x, int y, bool grey, bool showBoundary) {
    const int row = y + (showBoundary ? 0 : 1);
    if (grey) {
        const int v = frameWord(frame.data(), zolformats::lumaWordIndex(x, row)) >> 8;
        return qRgb(v, v, v);
    }
    const uint32_t w = uint32_t(row) * kWordsPerRow + 4 * uint32_t(x / 2);
    Bgr left{}, right{};
    convertColourGroup(frameWord(frame.data(), w), frameWord(frame.data(), w + 1), frameWord(frame.data(), w + 2),
                       frameWord(frame.data(), w + 3), &left, &right);
    const Bgr& p = (x % 2) ? right : left;
    return qRgb(p.r, p.g, p.b);
}

// A CSV file as rows of numbers; `crlf` tells whether every line ended so.
std::vector<std::vector<int>> readCsv(const std::string& path, bool* crlf) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::vector<int>> rows;
    *crlf = !text.empty();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.empty() || line.back() != '\r')
            *crlf = false;
        else
            line.pop_back();
        std::vector<int> values;
        std::stringstream s(line);
        std::string v;
        while (std::getline(s, v, ',')) values.push_back(std::stoi(v));
        rows.push_back(values);
        start = end + 1;
    }
    return rows;
}

// The rate and scale the file's stream header carries.
struct HeaderRate {
    uint32_t rate = 0, scale = 0;
};
HeaderRate headerRate(const std::string& path) {
    const auto b = formatstest::readFile(path);
    return HeaderRate{formatstest::le32(b, 132), formatstest::le32(b, 128)};
}

// What ffprobe reads from a recording: the counts of the header and of the
// frames it decoded, the size and the rate.
struct Recording {
    int status = -1;
    std::string codec;
    int width = 0, height = 0;
    long headerFrames = -1, decodedFrames = -1;
    long rate = 0, scale = 0;
    std::string output;
};

Recording probe(const std::string& path) {
    const formatstest::CommandResult r = formatstest::run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames -of default=noprint_wrappers=1 '" +
        path + "'");
    Recording rec;
    rec.status = r.status;
    rec.output = r.output;
    std::stringstream s(r.output);
    std::string line;
    // A count ffprobe could not give ("N/A" for a file not complete) stays -1.
    auto number = [](const std::string& value) {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        return end != value.c_str() ? n : -1L;
    };
    while (std::getline(s, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name")
            rec.codec = value;
        else if (key == "width")
            rec.width = int(number(value));
        else if (key == "height")
            rec.height = int(number(value));
        else if (key == "nb_frames")
            rec.headerFrames = number(value);
        else if (key == "nb_read_frames")
            rec.decodedFrames = number(value);
        else if (key == "r_frame_rate")
            std::sscanf(value.c_str(), "%ld/%ld", &rec.rate, &rec.scale);
    }
    return rec;
}

}  // namespace

class RecordingTest : public PagesSession {
protected:
    void SetUp() override {
        PagesSession::SetUp();
        setUserDialogs(&dialogs);
        char name[] = "recording.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = fs::absolute(name);
    }
    void TearDown() override {
        PagesSession::TearDown();
        setUserDialogs(nullptr);
        fs::remove_all(dir);
    }
    void run(int id) { window->runCommand(id); }
    QAction* menuEntry(int id) const { return window->menuBar()->findChild<QAction*>(QString::number(id)); }
    // A file of this test's own folder.
    std::string file(const char* name) const { return (dir / name).string(); }

    // The menu, buttons and status texts of the state, the capture's entry
    // and buttons enabled, and "Display Boundary Pixels" greyed exactly while
    // recording.
    void expectTexts(bool recording) const {
        EXPECT_EQ(menuEntry(kCmdVideoCapture)->text(), recording ? "Stop Video Capture" : "Start Video Capture");
        EXPECT_TRUE(menuEntry(kCmdVideoCapture)->isEnabled());
        EXPECT_EQ(picture()->statusText()->text(), recording ? "LIVE (REC)" : "LIVE");
        for (int p = 0; p < 2; ++p) {
            auto* button = qobject_cast<QAbstractButton*>(pageAt(p)->control(3004));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), recording ? "Stop Capture" : "Video Capture");
            EXPECT_TRUE(button->isEnabled());
        }
        EXPECT_EQ(menuEntry(kCmdBoundaryPixels)->isEnabled(), !recording);
    }

    // While a stopped recording still completes its file: the capture's
    // entry and buttons and "Display Boundary Pixels" greyed.
    void expectStopping() const {
        EXPECT_FALSE(menuEntry(kCmdVideoCapture)->isEnabled());
        EXPECT_FALSE(menuEntry(kCmdBoundaryPixels)->isEnabled());
        for (int p = 0; p < 2; ++p) {
            auto* button = qobject_cast<QAbstractButton*>(pageAt(p)->control(3004));
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->isEnabled());
        }
    }

    // Starts a recording into `path` through the menu and checks that it runs.
    void startRecording(const std::string& path) {
        dialogs.paths = {QString::fromStdString(path)};
        run(kCmdVideoCapture);
        ASSERT_TRUE(program->videoCapture.videoCaptureActive());
        ASSERT_TRUE(program->videoCapture.captureRunning());
        expectTexts(true);
    }

    // Stops the recording through the menu: the command returns at once, the
    // capture thread completes its file on its own, and the capture shows as
    // stopped when it has (at once when the file was closed before).
    void stopRecording() {
        run(kCmdVideoCapture);
        EXPECT_FALSE(program->videoCapture.videoCaptureActive());
        ASSERT_TRUE(spinUntil([&] { return menuEntry(kCmdBoundaryPixels)->isEnabled(); }));
        EXPECT_FALSE(program->videoCapture.captureRunning());
        expectTexts(false);
    }

    // Records into `path` on a disk that takes at most diskBytes until the
    // disk is full, the user stopping the recording after the capture thread
    // closed its file but before its report is served when userStopsFirst,
    // and checks what the user sees and the file. `writerHook` gets the
    // recording's writer (the simulated disk), if given.
    void recordUntilTheDiskIsFull(const std::string& path, uint64_t diskBytes, bool userStopsFirst,
                                  std::function<void(zolformats::AviWriter&)> writerHook = {}) {
        startSettled("sim:fps=60");
        program->videoCapture.setWriterHookForTest(std::move(writerHook));
        startRecording(path);
        dialogs.boxes.clear();
        if (userStopsFirst) {
            for (int i = 0; i < 5000 && program->videoCapture.captureRunning(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_FALSE(program->videoCapture.captureRunning());
            EXPECT_TRUE(program->videoCapture.videoCaptureActive());
            // The file is closed already: stopped at once, the report served below.
            stopRecording();
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text, "Stop Video Capture");
            dialogs.boxes.clear();
        }
        ASSERT_TRUE(spinUntil([&] { return !dialogs.boxes.empty(); }));
        spinFor(300);  // nothing more comes
        EXPECT_FALSE(program->videoCapture.videoCaptureActive());
        EXPECT_FALSE(program->videoCapture.captureRunning());
        expectTexts(false);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const ChooserAnswers::Box box = dialogs.boxes[0];
        EXPECT_EQ(box.icon, MessageIcon::Warning);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);

        const Recording r = probe(path);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_GT(r.headerFrames, 1);
        EXPECT_EQ(r.decodedFrames, r.headerFrames);
        EXPECT_EQ(formatstest::ffmpegDecodedFrames(path), r.headerFrames);
        EXPECT_LE(fs::file_size(path), diskBytes);
        const auto bytes = formatstest::readFile(path);
        EXPECT_EQ(formatstest::le32(bytes, 60), formatstest::largestChunkInFile(bytes));
        const HeaderRate h = headerRate(path);
        ASSERT_EQ(h.scale, 100u) << "the achieved rate was written";
        const QString seconds = QString::number(double(r.headerFrames) * 100.0 / double(h.rate), 'f', 1);
        EXPECT_EQ(box.text, QString("The recording stopped: %1 could not be written (No space left on device). "
                                    "%2 frames (%3 s) were kept.")
                                .arg(QString::fromStdString(path))
                                .arg(r.headerFrames)
                                .arg(seconds));

        // The capture is idle: the button starts a new recording.
        dialogs.boxes.clear();
        run(kCmdVideoCapture);  // no path queued: the chooser is cancelled
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, "Start Video Capture");
        expectTexts(false);
    }

    ChooserAnswers dialogs;
    FrameKeeper keeper{40};
    fs::path dir;
};

TEST_F(RecordingTest, FiveSecondsFromTheMenuDecodeAtTheRateOfTheHeader) {
    // The recorder's own clock, watched: the times it read at the start and
    // at its last frame are the span its rate must play in. (A loaded machine
    // delays frames, which the recorder then also sees late.)
    struct Readings {
        std::mutex lock;
        std::vector<uint32_t> times;
    };
    auto readings = std::make_shared<Readings>();
    startSettled("sim:fps=60");
    program->videoCapture.setClockForTest([readings] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const auto ms = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        std::lock_guard<std::mutex> g(readings->lock);
        readings->times.push_back(ms);
        return ms;
    });
    ASSERT_TRUE(spinUntil([&] { return live().displayThreadState() == kThreadRunning; }));
    spinFor(300);
    const std::string path = file("five.avi");
    startRecording(path);
    ASSERT_EQ(dialogs.choices.size(), 1u);
    const FileChoice& c = dialogs.choices[0];
    EXPECT_TRUE(c.save);
    EXPECT_EQ(c.title, "Save File");
    EXPECT_EQ(c.filterDescription, "\t\t\t\t\t\t\t AVI File (*.avi)");
    EXPECT_EQ(c.pattern, "*.avi");
    EXPECT_EQ(c.defaultExtension, "avi");
    EXPECT_EQ(c.startFolder, ".");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_\\d{3}\\.avi$")
                    .match(c.prefilledName)
                    .hasMatch())
        << c.prefilledName.toStdString();

    spinFor(5000);
    stopRecording();
    double seconds = 0;
    size_t readCount = 0;
    {
        std::lock_guard<std::mutex> g(readings->lock);
        readCount = readings->times.size();
        ASSERT_GE(readCount, 2u);
        seconds = double(readings->times.back() - readings->times.front()) / 1000.0;
    }

    const Recording r = probe(path);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.codec, "mjpeg");
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 200);
    EXPECT_GT(r.headerFrames, 60) << "a few seconds of a 60 fps camera";
    EXPECT_EQ(r.decodedFrames, r.headerFrames);
    EXPECT_EQ(formatstest::ffmpegDecodedFrames(path), r.headerFrames);
    // One reading at the start, then one per frame, each stored.
    EXPECT_EQ(size_t(r.headerFrames), readCount - 1);
    // ffprobe plays it at the header's rate (as a reduced fraction), which
    // is the achieved rate: at most the camera's, and it plays the frames in
    // the time the recorder saw them take (the rate is kept to 1/100 frame a
    // second).
    const HeaderRate h = headerRate(path);
    ASSERT_EQ(h.scale, 100u);
    EXPECT_EQ(uint64_t(r.rate) * h.scale, uint64_t(h.rate) * uint64_t(r.scale)) << r.rate << "/" << r.scale;
    EXPECT_LE(h.rate, 6100u);
    const double playSeconds = double(r.headerFrames) * 100.0 / double(h.rate);
    EXPECT_NEAR(playSeconds, seconds, 0.01) << h.rate;
}

// The camera unplugged for about 2 s during a recording and back: the log
// says the gap's length, and the file's rate is the camera's 60 fps while it
// streamed, not its frames over the time with the gap (which plays slowly).
TEST_F(RecordingTest, ShortUnplugIsLoggedAndLeftOutOfTheRate) {
    const fs::path plug = dir / "camera_plugged";
    std::ofstream(plug) << "1";
    auto lines = std::make_shared<std::vector<std::string>>();
    auto linesLock = std::make_shared<std::mutex>();
    zolviewer::setLogSinkForTest([lines, linesLock](const std::string& line) {
        std::lock_guard<std::mutex> g(*linesLock);
        lines->push_back(line);
    });
    startSettled("sim:fps=60,present=" + plug.string());
    const std::string path = file("gap.avi");
    startRecording(path);
    spinFor(1500);
    fs::remove(plug);
    ASSERT_TRUE(spinUntil([] { return !cameraConnected(); }));
    spinFor(1500);
    std::ofstream(plug) << "1";
    ASSERT_TRUE(spinUntil(cameraConnected));
    spinFor(1500);
    stopRecording();
    zolviewer::setLogSinkForTest({});

    std::string said;
    {
        std::lock_guard<std::mutex> g(*linesLock);
        for (const std::string& line : *lines)
            if (line.find("video capture " + path + ": the camera was away for ") != std::string::npos) said = line;
    }
    ASSERT_FALSE(said.empty()) << "no line of the gap in the log";
    const double gap = std::atof(said.substr(said.find("away for ") + 9).c_str());
    EXPECT_GE(gap, 1.0) << said;
    EXPECT_LE(gap, 10.0) << said;
    const Recording r = probe(path);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_GT(r.scale, 0);
    const double rate = double(r.rate) / double(r.scale);
    EXPECT_GE(rate, 48.0) << r.rate << "/" << r.scale;
    EXPECT_LE(rate, 62.0) << r.rate << "/" << r.scale;
}

// Every way a recording ends leaves a file that reads completely: closing the
// window (with the boundary shown: 202 x 202), the segment limit, the program
// ending without its close. (A full disk ends the recording on its own; it
// has its own test below.)
TEST_F(RecordingTest, EveryEndLeavesACompleteFile) {
    enum class End { CloseWindow, SegmentLimit, LostDisplay };
    struct Case {
        const char* name;
        End end;
        bool showBoundary;
    };
    const Case cases[] = {
        {"closed.avi", End::CloseWindow, true},
        {"limit.avi", End::SegmentLimit, false},
        {"lost.avi", End::LostDisplay, true},  // the program ends without its close
    };
    constexpr uint64_t kSegmentBytes = 30000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        startSettled("sim:fps=60");
        program->videoCapture.setWriterHookForTest([&](zolformats::AviWriter& w) {
            if (k.end == End::SegmentLimit) w.setSegmentByteLimitForTest(kSegmentBytes);
        });
        live().setShowBoundaryPixels(k.showBoundary);
        const std::string path = file(k.name);
        startRecording(path);
        spinFor(1500);
        int runningAfter = -1;
        if (k.end == End::CloseWindow) {
            // Seen as the library ends, after the shutdown has completed the file.
            closeViewer([&] {
                runningAfter = program->videoCapture.captureRunning();
                ZOL_Term();
            });
        } else {
            if (k.end == End::LostDisplay)
                program->videoCapture.finishWithoutEvents();
            else
                stopRecording();
            runningAfter = program->videoCapture.captureRunning();
        }
        EXPECT_EQ(runningAfter, 0);

        const Recording r = probe(path);
        ASSERT_EQ(r.status, 0) << r.output;
        const int side = k.showBoundary ? 202 : 200;
        EXPECT_EQ(r.width, side);
        EXPECT_EQ(r.height, side);
        EXPECT_GT(r.headerFrames, 2);
        if (k.end == End::SegmentLimit) {
            EXPECT_LT(r.headerFrames, 40) << "frames past the end were stored";
        }
        EXPECT_EQ(r.decodedFrames, r.headerFrames);
        EXPECT_EQ(formatstest::ffmpegDecodedFrames(path), r.headerFrames);
        const HeaderRate h = headerRate(path);
        EXPECT_EQ(h.scale, 100u) << "the achieved rate was written";
        EXPECT_EQ(uint64_t(r.rate) * h.scale, uint64_t(h.rate) * uint64_t(r.scale));
        closeViewer();
    }
}

// Stop means stopped: while the capture thread still completes the file the
// capture cannot be started again and "Display Boundary Pixels" stays greyed;
// both come back, with the idle texts, once the file is complete. The
// recorder's clock holds the capture thread in the middle of a picture until
// the test lets it go on.
TEST_F(RecordingTest, StopGreysTheCaptureUntilTheFileIsComplete) {
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool hold = false;
        bool held = false;  // the capture thread waits in the clock
        void set(bool on) {
            std::lock_guard<std::mutex> g(lock);
            hold = on;
            changed.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    startSettled("sim:fps=60");
    program->videoCapture.setClockForTest([gate] {
        std::unique_lock<std::mutex> g(gate->lock);
        if (gate->hold) {
            gate->held = true;
            gate->changed.wait_for(g, std::chrono::seconds(30), [&] { return !gate->hold; });
            gate->held = false;
        }
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    });
    const std::string path = file("stopped.avi");
    startRecording(path);
    spinFor(500);
    struct Release {
        Gate& gate;
        ~Release() { gate.set(false); }
    } release{*gate};
    gate->set(true);
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard<std::mutex> g(gate->lock);
        return gate->held;
    })) << "the capture thread took no picture";

    // What the file holds and whether the thread still runs when "Display
    // Boundary Pixels" comes back.
    QAction* boundary = menuEntry(kCmdBoundaryPixels);
    bool enabled = false;
    int runningWhenEnabled = -1;
    Recording whenEnabled;
    struct Watch {
        QMetaObject::Connection c;
        ~Watch() { QObject::disconnect(c); }
    } watch{QObject::connect(boundary, &QAction::changed, [&] {
        if (enabled || !boundary->isEnabled()) return;
        enabled = true;
        runningWhenEnabled = program->videoCapture.captureRunning();
        whenEnabled = probe(path);
    })};

    run(kCmdVideoCapture);
    EXPECT_FALSE(program->videoCapture.videoCaptureActive());
    spinFor(300);  // the window goes on serving events meanwhile
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(program->videoCapture.captureRunning());
    expectStopping();

    gate->set(false);
    ASSERT_TRUE(spinUntil([&] { return enabled; }));
    EXPECT_EQ(runningWhenEnabled, 0);
    ASSERT_EQ(whenEnabled.status, 0) << whenEnabled.output;
    EXPECT_GT(whenEnabled.headerFrames, 2);
    EXPECT_EQ(whenEnabled.decodedFrames, whenEnabled.headerFrames);
    EXPECT_EQ(headerRate(path).scale, 100u) << "the achieved rate was written";
    expectTexts(false);

    // The capture starts again at once.
    startRecording(file("again.avi"));
    stopRecording();
}

// A disk that fills up during a recording: the recording ends by itself with
// a complete file of the frames written, the capture shows as stopped just as
// after the stop command, and the user is told once, with the file, the
// reason and what was kept; also when the user stopped it before the report
// arrived. The disk is the writer's simulated one, or a real small one.
TEST_F(RecordingTest, FullDiskEndsTheRecordingAndTellsOnce) {
    struct Case {
        const char* name;
        bool userStopsFirst;
    };
    // A few frames of 200 x 200 fit (the headers take 1324 bytes).
    constexpr uint64_t kDiskBytes = 1324 + 30000;
    for (const Case& k : {Case{"full.avi", false}, Case{"stopped.avi", true}}) {
        SCOPED_TRACE(k.name);
        recordUntilTheDiskIsFull(file(k.name), kDiskBytes, k.userStopsFirst,
                                 [](zolformats::AviWriter& w) { w.failWritesBeyondForTest(kDiskBytes); });
        closeViewer();
    }
}

// The same on a real file system that fills up: a small tmpfs, mounted by
// full_disk_test.sh, which names its folder in ZOL_TEST_FULL_FOLDER.
TEST_F(RecordingTest, RealFullDiskEndsTheRecordingAndTellsOnce) {
    const char* folder = std::getenv("ZOL_TEST_FULL_FOLDER");
    const char* bytes = std::getenv("ZOL_TEST_FULL_BYTES");
    if (!folder || !bytes) GTEST_SKIP() << "no small file system given (full_disk_test.sh mounts one)";
    recordUntilTheDiskIsFull((fs::path(folder) / "tmpfs.avi").string(), std::stoull(bytes), false);
    fs::remove(fs::path(folder) / "tmpfs.avi");
}

// Neither a cancelled chooser nor a file that cannot be created leaves a
// file; the latter records (without writing) until stopped, without a message.
TEST_F(RecordingTest, NoFileWhenCancelledOrNotCreatable) {
    startSettled("sim:fps=60");
    run(kCmdVideoCapture);  // no path queued: the chooser is cancelled
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_FALSE(program->videoCapture.videoCaptureActive());
    EXPECT_FALSE(program->videoCapture.captureRunning());
    expectTexts(false);

    startRecording(file("no-such-folder/rec.avi"));
    spinFor(300);
    stopRecording();
    EXPECT_FALSE(fs::exists(file("no-such-folder")));
    // Not even under the default name in the working folder.
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        EXPECT_NE(entry.path().extension(), ".avi") << entry.path();
}

// A still of the next frame: colour on the Picture page without the boundary,
// grey on the Calibration page with it; compared pixel by pixel with one of
// the frames the display thread served.
TEST_F(RecordingTest, StillIsTheBmpOfAServedFrame) {
    struct Case {
        const char* name;
        bool calibration;
        bool showBoundary;
    };
    for (const Case& k : {Case{"colour.bmp", false, false}, Case{"grey.bmp", true, true}}) {
        SCOPED_TRACE(k.name);
        startSettled("sim:fps=60");
        live().registerFrameConsumer(&keeper);
        if (k.calibration) selectTab(1);
        live().setShowBoundaryPixels(k.showBoundary);
        spinFor(200);
        const std::string path = file(k.name);
        dialogs.paths = {QString::fromStdString(path)};
        run(kCmdStillCapture);
        ASSERT_TRUE(spinUntil([&] { return !program->stillCapture.pending(); }));
        spinFor(100);  // the frame reaches the keeper after the saver
        const auto frames = keeper.taken();

        QImage still;
        ASSERT_TRUE(still.load(QString::fromStdString(path), "BMP"));
        const int side = k.showBoundary ? 202 : 200;
        EXPECT_EQ(still.width(), side);
        EXPECT_EQ(still.height(), side);
        EXPECT_EQ(still.depth(), 32) << "24-bit files load as RGB32";
        EXPECT_EQ(fs::file_size(path), 54 + zolformats::bgrPictureBytes(side, side)) << "uncompressed";
        int matching = 0;
        for (const auto& frame : frames) {
            bool same = true;
            for (int y = 0; y < side && same; ++y)
                for (int x = 0; x < side && same; ++x)
                    same = (still.pixel(x, y) & 0xFFFFFF) ==
                           (expectedStillPixel(frame, x, y, k.calibration, k.showBoundary) & 0xFFFFFF);
            matching += same;
        }
        EXPECT_GE(matching, 1) << "the still is none of the " << frames.size() << " frames served";
        live().unregisterFrameConsumer(&keeper);
        closeViewer();
    }
}

// A CSV export on the Calibration page: one file per frame with the frame's
// 12-bit Y samples, W lines of W values, CRLF; then the controls come back.
TEST_F(RecordingTest, CsvExportWritesTheYSamplesOfServedFrames) {
    struct Case {
        const char* base;
        bool showBoundary;
        int frames;
    };
    for (const Case& k : {Case{"luma.csv", false, 3}, Case{"edge.CSV", true, 1}}) {
        SCOPED_TRACE(k.base);
        startSettled("sim:fps=60");
        live().registerFrameConsumer(&keeper);
        selectTab(1);
        live().setShowBoundaryPixels(k.showBoundary);
        program->csvExport.setFrameCount(k.frames);
        spinFor(200);
        dialogs.paths = {QString::fromStdString(file(k.base))};
        run(kCmdSaveCsv);
        EXPECT_FALSE(enabled(1, 7018));
        ASSERT_TRUE(spinUntil([&] { return !program->csvExport.active(); }));
        ASSERT_TRUE(spinUntil([&] { return enabled(1, 7018); }));
        EXPECT_TRUE(enabled(1, 7019));
        EXPECT_TRUE(enabled(1, 7020));
        EXPECT_TRUE(menuEntry(kCmdSaveCsv)->isEnabled());
        const auto frames = keeper.taken();

        const std::string stem = std::string(k.base).substr(0, std::string(k.base).size() - 4);
        const int side = k.showBoundary ? 202 : 200;
        const int cut = k.showBoundary ? 0 : 1;
        for (int i = 1; i <= k.frames + 1; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%03d.csv", stem.c_str(), i);
            if (i > k.frames) {
                EXPECT_FALSE(fs::exists(file(name))) << name;
                break;
            }
            bool crlf = false;
            const auto rows = readCsv(file(name), &crlf);
            EXPECT_TRUE(crlf) << name;
            ASSERT_EQ(int(rows.size()), side) << name;
            for (const auto& row : rows) ASSERT_EQ(int(row.size()), side) << name;
            if (k.showBoundary) {
                EXPECT_EQ(rows.front().front(), 8) << "the start code";
                EXPECT_EQ(rows.back().back(), 9) << "the end code";
            }
            int matching = 0;
            for (const auto& frame : frames) {
                bool same = true;
                for (int y = 0; y < side && same; ++y)
                    for (int x = 0; x < side && same; ++x) same = rows[y][x] == lumaSample(frame, x + cut, y + cut);
                matching += same;
            }
            EXPECT_GE(matching, 1) << name << " holds none of the " << frames.size() << " frames served";
        }
        live().unregisterFrameConsumer(&keeper);
        closeViewer();
    }
}

// On the Picture page the export ends at once without a file.
TEST_F(RecordingTest, CsvExportEndsWithoutFileWhileThePicturePageIsLive) {
    startSettled("sim:fps=60");
    program->csvExport.setFrameCount(3);
    dialogs.paths = {QString::fromStdString(file("picture.csv"))};
    run(kCmdSaveCsv);
    ASSERT_TRUE(spinUntil([&] { return !program->csvExport.active(); }));
    EXPECT_TRUE(spinUntil([&] { return enabled(1, 7018); }));
    EXPECT_FALSE(fs::exists(file("picture_001.csv")));
}
