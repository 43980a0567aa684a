// SPDX-License-Identifier: MIT
// The exact files from the running viewer on the simulated camera: the still
// chooser's 16-bit PNG and TIFF types and the video chooser's lossless
// Matroska/FFV1 type, read back by libpng, libtiff and ffmpeg and compared
// with the frames the display thread served, sample by sample; and the log
// line, with the system's reason, of every file that cannot be written.
#include <sys/resource.h>

#include <QAction>
#include <QMenuBar>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "../formats/exact_readers.h"
#include "../formats/formats_test_support.h"
#include "ZOL_API.h"
#include "core/command_ids.h"
#include "core/user_dialogs.h"
#include "core/viewer_log.h"
#include "formats/capture_picture.h"
#include "formats/exact_picture.h"
#include "formats/exact_planes.h"
#include "imaging/frame_consumers.h"
#include "imaging/frame_layout.h"
#include "imaging/video_capture.h"
#include "frame_keeper.h"
#include "pages_session.h"

using namespace zolviewer;
using namespace viewertest;
namespace fs = std::filesystem;

namespace {

// Answers every box with OK and every chooser with the next queued path and
// file type (cancel when none is left), remembering boxes and choosers.
class TypedAnswers : public UserDialogs {
public:
    struct Answer {
        std::string path;
        int type;  // the filter left selected: 0 the first
    };
    std::vector<QString> boxes;
    std::vector<FileChoice> choices;
    std::deque<Answer> answers;

    MessageAnswer message(QWidget*, const QString& text, const QString&, MessageIcon, MessageButtons) override {
        boxes.push_back(text);
        return MessageAnswer::Ok;
    }
    std::optional<QString> chooseFile(QWidget*, const FileChoice& choice) override {
        choices.push_back(choice);
        if (answers.empty()) return std::nullopt;
        const Answer a = answers.front();
        answers.pop_front();
        if (choice.chosenFilter) *choice.chosenFilter = a.type;
        return QString::fromStdString(a.path);
    }
};

// The viewer's log lines while installed.
class LogLines {
public:
    LogLines() {
        setLogSinkForTest([this](const std::string& line) {
            std::lock_guard<std::mutex> g(lock);
            lines.push_back(line);
        });
    }
    ~LogLines() { setLogSinkForTest({}); }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> g(lock);
        return lines;
    }
    // Whether a line from line `from` on starts with `start` and contains `reason`.
    bool has(const std::string& start, const std::string& reason, size_t from = 0) {
        const std::vector<std::string> seen = taken();
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].rfind(start, 0) == 0 && seen[i].find(reason) != std::string::npos) return true;
        return false;
    }
    std::string all() {
        std::string text;
        for (const std::string& l : taken()) text += l + "\n";
        return text;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};

// The 12-bit samples a frame's exact picture holds: the luma itself when
// grey (checked against the frame's words), the camera's colour conversion
// otherwise.
std::vector<uint16_t> exactSamples(const std::vector<uint8_t>& frame, bool colour, bool boundary) {
    if (colour) {
        zolformats::ExactPicture exact;
        zolformats::buildExactPicture(&exact, frame.data(), boundary, true);
        return exact.samples;
    }
    const int side = zolformats::capturePictureSide(boundary), cut = zolformats::boundaryCut(boundary);
    std::vector<uint16_t> samples;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            samples.push_back(uint16_t(frameWord(frame.data(), zolformats::lumaWordIndex(x + cut, y + cut)) >> 4));
    return samples;
}

// Which of `frames` holds exactly `samples`; -1 none.
int matchingFrame(const std::deque<std::vector<uint8_t>>& frames, const std::vector<uint16_t>& samples, bool colour,
                  bool boundary, int from = 0) {
    for (size_t i = size_t(from); i < frames.size(); ++i)
        if (exactSamples(frames[i], colour, boundary) == samples) return int(i);
    return -1;
}

}  // namespace

class ExactFilesTest : public PagesSession {
protected:
    void SetUp() override {
        PagesSession::SetUp();
        setUserDialogs(&dialogs);
        char name[] = "exact.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = fs::absolute(name);
    }
    void TearDown() override {
        PagesSession::TearDown();
        setUserDialogs(nullptr);
        fs::remove_all(dir);
    }
    void run(int id) { window->runCommand(id); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    // Starts the viewer on the page (0 Picture: colour, 1 Calibration: grey)
    // with the boundary shown or not, keeping the frames served.
    void startOn(int tab, bool boundary) {
        startSettled("sim:fps=60");
        live().registerFrameConsumer(&keeper);
        if (tab == 1) selectTab(1);
        live().setShowBoundaryPixels(boundary);
        spinFor(200);
    }

    void takeStill(const std::string& path, int type) {
        dialogs.answers = {{path, type}};
        run(kCmdStillCapture);
        ASSERT_TRUE(spinUntil([&] { return !program->stillCapture.pending(); }));
        spinFor(100);  // the frame reaches the keeper after the saver
    }

    void startRecording(const std::string& path, int type) {
        dialogs.answers = {{path, type}};
        run(kCmdVideoCapture);
        ASSERT_TRUE(program->videoCapture.videoCaptureActive());
        ASSERT_TRUE(program->videoCapture.captureRunning());
        EXPECT_EQ(picture()->statusText()->text(), "LIVE (REC)");
    }

    TypedAnswers dialogs;
    FrameKeeper keeper{600};
    LogLines log;
    fs::path dir;
};

// The still chooser keeps its BMP entry first and offers the 16-bit types
// after it; the extension decides when it names a still type, else the type
// chosen. The file holds a served frame's 12-bit samples exactly, with its
// metadata; the BMP type still writes the BMP.
TEST_F(ExactFilesTest, StillTypesWriteTheirFormatWithExactSamples) {
    enum class Kind { Bmp, Png, Tiff };
    struct Case {
        const char* name;
        int type;  // the filter chosen
        Kind kind;
        int tab;
        bool boundary;
    };
    const Case cases[] = {
        {"colour.png", 1, Kind::Png, 0, false},
        {"grey_boundary.tiff", 0, Kind::Tiff, 1, true},  // the extension decides
        {"colour.picture", 2, Kind::Tiff, 0, true},      // no still extension: the type decides
        {"typed_png.bmp", 1, Kind::Bmp, 0, false},       // the extension decides
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        startOn(k.tab, k.boundary);
        const std::string path = file(k.name);
        dialogs.choices.clear();
        takeStill(path, k.type);
        ASSERT_EQ(dialogs.choices.size(), 1u);
        const FileChoice& c = dialogs.choices[0];
        EXPECT_EQ(c.filterDescription, QString(10, '\t') + " BMP File (*.bmp)");
        EXPECT_EQ(c.pattern, "*.bmp");
        EXPECT_EQ(c.defaultExtension, "bmp");
        ASSERT_EQ(c.moreFilters.size(), 2u);
        EXPECT_EQ(c.moreFilters[0].description, "16-bit PNG");
        EXPECT_EQ(c.moreFilters[0].pattern, "*.png");
        EXPECT_EQ(c.moreFilters[1].description, "16-bit TIFF");
        EXPECT_EQ(c.moreFilters[1].pattern, "*.tif;*.tiff");

        const bool colour = k.tab == 0;
        const auto frames = keeper.taken();
        const auto bytes = formatstest::readFile(path);
        ASSERT_GE(bytes.size(), 2u);
        if (k.kind == Kind::Bmp) {
            EXPECT_EQ(bytes[0], 'B');
            EXPECT_EQ(bytes[1], 'M');
            EXPECT_EQ(bytes.size(), 54 + zolformats::bgrPictureBytes(200, 200));
        } else {
            formatstest::ReadBack still;
            std::string frameJson, parameters;
            if (k.kind == Kind::Png) {
                still = formatstest::readPng(path);
                EXPECT_EQ(still.significantBits, 12);
                frameJson = still.text["zol:frame"];
                parameters = still.text["zol:parameters"];
            } else {
                const auto pages = formatstest::readTiff(path);
                ASSERT_EQ(pages.size(), 1u);
                still = pages[0];
                frameJson = parameters = still.text["ImageDescription"];
            }
            const int side = zolformats::capturePictureSide(k.boundary);
            EXPECT_EQ(still.side, side);
            EXPECT_EQ(still.channels, colour ? 3 : 1);
            EXPECT_EQ(still.bitDepth, 16);
            EXPECT_EQ(still.text["Software"].rfind("ZOL_Viewer ", 0), 0u) << still.text["Software"];
            EXPECT_NE(frameJson.find("\"frame_index\": "), std::string::npos) << frameJson;
            EXPECT_EQ(frameJson.find("\"frame_index\": -1"), std::string::npos) << "the frame's index is known";
            EXPECT_NE(parameters.find("\"Black Level\""), std::string::npos) << "the parameter set";
            std::vector<uint16_t> samples;
            for (const uint16_t stored : still.stored) {
                ASSERT_EQ(stored & 0xF, 0) << "12 bits in the high bits";
                samples.push_back(uint16_t(stored >> 4));
            }
            EXPECT_GE(matchingFrame(frames, samples, colour, k.boundary), 0)
                << "the still is none of the " << frames.size() << " frames served";
        }
        EXPECT_EQ(log.all(), "");
        live().unregisterFrameConsumer(&keeper);
        closeViewer();
    }
}

// The camera's own 12-bit samples of a frame as the lossless file keeps them:
// the luma plane, then in colour the Cb and Cr planes, little-endian words,
// each sample << shift.
std::vector<uint8_t> losslessPlanes(const std::vector<uint8_t>& frame, bool colour, bool boundary, int shift) {
    using zolformats::ExactPlane;
    std::vector<uint8_t> out;
    for (const ExactPlane plane : {ExactPlane::Luma, ExactPlane::Cb, ExactPlane::Cr}) {
        if (!colour && plane != ExactPlane::Luma) break;
        const size_t stride = 2 * size_t(zolformats::exactPlaneWidth(boundary, colour, plane));
        const size_t at = out.size();
        out.resize(at + stride * size_t(zolformats::exactPlaneRows(boundary)));
        zolformats::writeExactPlane(frame.data(), boundary, colour, plane, shift, out.data() + at, stride);
    }
    return out;
}

// The video chooser offers the lossless types (one per codec) after the AVI
// entry. The recording holds the camera's exact samples of served frames, in
// order, however it ends: the luma in the grey view, the 4:2:2 planes in
// colour.
TEST_F(ExactFilesTest, LosslessRecordingHoldsTheSamplesOfServedFrames) {
    enum class End { Stop, CloseWindow };
    struct Case {
        const char* name;
        int type;
        int tab;
        bool boundary;
        End end;
        const char* codec;      // as ffprobe names it
        const char* greyPixels;  // the grey view's pixel format
    };
    const Case cases[] = {
        {"colour.mkv", 0, 0, false, End::Stop, "ffvhuff", ""},                 // the extension decides
        {"grey.mkv", 0, 1, false, End::Stop, "rawvideo", "gray12le"},          // and the view the codec
        {"grey.video", 1, 1, true, End::CloseWindow, "ffvhuff", "gray16le"},  // the type decides
        {"grey_ffv1.video", 2, 1, false, End::Stop, "ffv1", "gray12le"},
        {"colour_raw.video", 3, 0, true, End::Stop, "rawvideo", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        startOn(k.tab, k.boundary);
        const std::string path = file(k.name);
        dialogs.choices.clear();
        startRecording(path, k.type);
        ASSERT_EQ(dialogs.choices.size(), 1u);
        const FileChoice& c = dialogs.choices[0];
        EXPECT_EQ(c.filterDescription, QString(7, '\t') + " AVI File (*.avi)");
        EXPECT_EQ(c.defaultExtension, "avi");
        ASSERT_EQ(c.moreFilters.size(), 3u);
        EXPECT_EQ(c.moreFilters[0].description, "Lossless video (Matroska/FFVHuff)");
        EXPECT_EQ(c.moreFilters[1].description, "Lossless video, smallest, slower (Matroska/FFV1)");
        EXPECT_EQ(c.moreFilters[2].description, "Uncompressed video (Matroska)");
        for (const auto& f : c.moreFilters) EXPECT_EQ(f.pattern, "*.mkv");
        spinFor(1000);
        if (k.end == End::Stop) {
            run(kCmdVideoCapture);
            // Stopping returns at once; the capture thread then closes the
            // file, and the capture shows as stopped when it has.
            ASSERT_TRUE(spinUntil([&] { return !program->videoCapture.captureRunning(); }));
            EXPECT_TRUE(spinUntil([&] { return picture()->statusText()->text() == "LIVE"; }));
        } else {
            // The shutdown has completed the file when the library ends.
            int runningAtTerm = -1;
            closeViewer([&] {
                runningAtTerm = program->videoCapture.captureRunning();
                ZOL_Term();
            });
            ASSERT_EQ(runningAtTerm, 0);
        }
        const auto frames = keeper.taken();

        const formatstest::CommandResult probe = formatstest::run(
            "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt,width,height "
            "-of csv=p=0 '" +
            path + "'");
        const int side = zolformats::capturePictureSide(k.boundary);
        const bool colour = k.tab == 0;
        // The 4:2:2 planes keep whole pixel pairs: whole rows, 202 wide.
        const int width = colour ? 202 : side;
        const std::string pixels = colour ? "yuv422p12le" : k.greyPixels;
        const int shift = pixels == "gray16le" ? 4 : 0;
        EXPECT_EQ(probe.output, std::string(k.codec) + "," + std::to_string(width) + "," + std::to_string(side) + "," +
                                    pixels + "\n");
        const std::string raw = file("frames.raw");
        const formatstest::CommandResult decode =
            formatstest::run("ffmpeg -nostdin -y -v error -xerror -i '" + path +
                             "' -fps_mode passthrough -f rawvideo -pix_fmt " + pixels + " '" + raw + "'");
        ASSERT_EQ(decode.status, 0) << decode.output;
        const auto bytes = formatstest::readFile(raw);
        const size_t frameBytes = size_t(width) * size_t(side) * 2 * (colour ? 2 : 1);
        ASSERT_EQ(bytes.size() % frameBytes, 0u);
        const size_t count = bytes.size() / frameBytes;
        EXPECT_GT(count, 10u) << "a second of a 60 fps camera";
        std::vector<std::vector<uint8_t>> served;
        for (const auto& frame : frames) served.push_back(losslessPlanes(frame, colour, k.boundary, shift));
        size_t next = 0;
        int unmatched = 0;
        for (size_t f = 0; f < count; ++f) {
            const std::vector<uint8_t> stored(bytes.begin() + long(f * frameBytes), bytes.begin() + long((f + 1) * frameBytes));
            const auto at = std::find(served.begin() + long(next), served.end(), stored);
            if (at == served.end()) {
                ++unmatched;
                continue;
            }
            next = size_t(at - served.begin()) + 1;
        }
        EXPECT_EQ(unmatched, 0) << "frames that are no served frame, or out of order, of " << count;
        closeViewer();
    }
}

// A lossless recording whose writes fail (the file may grow no further):
// it ends by itself, the user is told once, the log names the file and the
// reason, and the frames written before decode.
TEST_F(ExactFilesTest, LosslessRecordingEndsWhenTheFileCannotGrow) {
    startOn(1, false);
    const std::string path = file("limited.mkv");
    formatstest::FileSizeLimit limit(400000);
    ASSERT_TRUE(limit.active());
    startRecording(path, 1);
    dialogs.boxes.clear();  // the question before it
    const bool ended = spinUntil([&] { return !dialogs.boxes.empty(); }, 20000);
    limit.lift();
    ASSERT_TRUE(ended) << "the recording did not end";
    spinFor(200);
    EXPECT_FALSE(program->videoCapture.videoCaptureActive());
    EXPECT_FALSE(program->videoCapture.captureRunning());
    EXPECT_EQ(picture()->statusText()->text(), "LIVE");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const std::string reason = std::strerror(EFBIG);
    EXPECT_NE(dialogs.boxes[0].toStdString().find(path), std::string::npos) << dialogs.boxes[0].toStdString();
    EXPECT_NE(dialogs.boxes[0].toStdString().find(reason), std::string::npos) << dialogs.boxes[0].toStdString();
    EXPECT_TRUE(log.has("could not write " + path + ": ", reason)) << log.all();
    EXPECT_LE(fs::file_size(path), 400000u);

    const formatstest::CommandResult decode =
        formatstest::run("ffmpeg -nostdin -y -v error -i '" + path +
                         "' -fps_mode passthrough -f rawvideo -pix_fmt gray12le '" + file("frames.raw") + "'");
    EXPECT_EQ(decode.status, 0) << decode.output;
    EXPECT_GT(fs::file_size(file("frames.raw")), 200u * 200u * 2u) << "frames before the limit";
}

// A real file system that fills up under a lossless recording (a small tmpfs,
// mounted by full_disk_test.sh, which names its folder in
// ZOL_TEST_FULL_FOLDER): the recording ends by itself while the file can be
// ended, the user is told once, and the whole file reads without a fault.
TEST_F(ExactFilesTest, RealFullDiskEndsTheLosslessFileComplete) {
    const char* folder = std::getenv("ZOL_TEST_FULL_FOLDER");
    if (!folder) GTEST_SKIP() << "no small file system given (full_disk_test.sh mounts one)";
    startOn(1, false);
    const std::string path = (fs::path(folder) / "full.mkv").string();
    startRecording(path, 0);
    dialogs.boxes.clear();  // the question before it
    ASSERT_TRUE(spinUntil([&] { return !dialogs.boxes.empty(); }, 60000)) << "the recording did not end";
    spinFor(200);
    EXPECT_FALSE(program->videoCapture.videoCaptureActive());
    EXPECT_EQ(picture()->statusText()->text(), "LIVE");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const std::string reason = std::strerror(ENOSPC);
    EXPECT_EQ(dialogs.boxes[0].toStdString().rfind(
                  "The recording stopped: " + path + " could not be written (" + reason + "). ", 0),
              0u)
        << dialogs.boxes[0].toStdString();
    EXPECT_TRUE(log.has("could not write " + path + ": ", reason)) << log.all();

    // Complete: every frame decodes, the file's end is there (no warning of a
    // file ended early), and it plays as long as its stamps say. The output
    // keeps the file's millisecond stamps: at ffmpeg's default, one tick of
    // the guessed 60 fps, two frames that arrived a millisecond apart (a
    // display thread catching up on a busy machine) would share a tick and
    // draw a warning about ffmpeg's own output.
    const formatstest::CommandResult decode = formatstest::run("ffmpeg -nostdin -y -v warning -xerror -i '" + path +
                                                               "' -enc_time_base 1:1000 -f null - 2>&1");
    EXPECT_EQ(decode.status, 0) << decode.output;
    EXPECT_EQ(decode.output, "") << "warnings";
    const formatstest::CommandResult frames = formatstest::run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + path +
        "'");
    EXPECT_GT(std::atol(frames.output.c_str()), 10) << frames.output;
    fs::remove(path);
}

// A lossless recording onto a place without room for a few seconds (a small
// tmpfs, mounted by full_disk_test.sh) does not start: the user is told the
// room it needs, the log has it, and no file is left.
TEST_F(ExactFilesTest, RealNearlyFullDiskRefusesTheLosslessRecording) {
    const char* folder = std::getenv("ZOL_TEST_FULL_FOLDER");
    if (!folder) GTEST_SKIP() << "no small file system given (full_disk_test.sh mounts one)";
    startOn(1, false);
    const std::string path = (fs::path(folder) / "refused.mkv").string();
    dialogs.answers = {{path, 0}};
    run(kCmdVideoCapture);
    dialogs.boxes.clear();  // the question before it
    ASSERT_TRUE(spinUntil([&] { return !dialogs.boxes.empty(); }, 20000)) << "no refusal came";
    spinFor(200);
    EXPECT_FALSE(program->videoCapture.videoCaptureActive());
    EXPECT_FALSE(program->videoCapture.captureRunning());
    EXPECT_EQ(picture()->statusText()->text(), "LIVE");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const std::string box = dialogs.boxes[0].toStdString();
    EXPECT_NE(box.find(path), std::string::npos) << box;
    EXPECT_NE(box.find("not enough room: a lossless recording needs "), std::string::npos) << box;
    EXPECT_TRUE(log.has("could not write " + path + ": ", " MB free")) << log.all();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 0);
}

// Every file the viewer cannot write goes to the log with the file's name and
// the system's reason, whether it cannot be created (a missing folder) or
// its writes fail (a full device); the dialogs that tell of a failure keep
// their texts.
TEST_F(ExactFilesTest, UnwritableFilesAreLoggedWithTheReason) {
    enum class Command { Still, Csv, Recording, SettingFile };
    struct Case {
        const char* name;  // in a folder that does not exist; null: /dev/full, which takes no byte
        Command command;
        int type;
        const char* logged;  // the file the log names, when not `name`
    };
    const Case cases[] = {
        {"x.bmp", Command::Still, 0, nullptr},       {"x.png", Command::Still, 1, nullptr},
        {"x.tif", Command::Still, 2, nullptr},       {"x.csv", Command::Csv, 0, "x_001.csv"},
        {"x.avi", Command::Recording, 0, nullptr},   {"x.mkv", Command::Recording, 1, nullptr},
        {"x.zol", Command::SettingFile, 0, nullptr}, {nullptr, Command::Still, 0, nullptr},
        {nullptr, Command::Still, 1, nullptr},       {nullptr, Command::Still, 2, nullptr},
        {nullptr, Command::SettingFile, 0, nullptr},
    };
    startOn(0, false);
    for (const Case& k : cases) {
        const std::string path = k.name ? file(std::string("missing/") + k.name) : "/dev/full";
        const std::string logged = k.logged ? file(std::string("missing/") + k.logged) : path;
        const std::string reason = std::strerror(k.name ? ENOENT : ENOSPC);
        SCOPED_TRACE(path + " as type " + std::to_string(k.type));
        dialogs.boxes.clear();
        const size_t mark = log.taken().size();
        switch (k.command) {
        case Command::Still: takeStill(path, k.type); break;
        case Command::Csv:
            selectTab(1);
            dialogs.answers = {{path, 0}};
            run(kCmdSaveCsv);
            ASSERT_TRUE(spinUntil([&] { return !program->csvExport.active(); }));
            selectTab(0);
            break;
        case Command::Recording:
            startRecording(path, k.type);
            run(kCmdVideoCapture);
            // Stopping returns at once; the capture thread then closes the file.
            ASSERT_TRUE(spinUntil([&] { return !program->videoCapture.captureRunning(); }));
            break;
        case Command::SettingFile:
            dialogs.answers = {{path, 0}};
            run(kCmdSaveParameterFile);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0], "Save Parameter : Error!");
            break;
        }
        EXPECT_TRUE(spinUntil([&] { return log.has("could not write " + logged + ": ", reason, mark); }, 2000))
            << log.all();
    }
    EXPECT_FALSE(fs::exists(file("missing")));
}
