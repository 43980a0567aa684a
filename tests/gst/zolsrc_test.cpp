// SPDX-License-Identifier: MIT
// zolsrc in pipelines on the simulated camera: the pictures of each format,
// the camera's data format, properties written once and read from the camera,
// the setting data file and features at start, and a camera that goes away.
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "ZOL_API.h"
#include "formats/camera_frame.h"
#include "formats/capture_picture.h"
#include "params/setting_data.h"

namespace {

namespace fs = std::filesystem;

struct Pulled {
    std::vector<uint8_t> bytes;
    guint64 offset = 0;
};

// A pipeline "zolsrc ... ! CAPS ! appsink", its bus and the pictures pulled.
class Pipeline {
public:
    explicit Pipeline(const std::string& source, const std::string& caps = "video/x-raw") {
        const std::string text = source + " ! " + caps + " ! appsink name=out sync=false max-buffers=4";
        GError* error = nullptr;
        pipeline = gst_parse_launch(text.c_str(), &error);
        if (error) {
            ADD_FAILURE() << text << ": " << error->message;
            g_error_free(error);
        }
        src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        bus = gst_element_get_bus(pipeline);
    }
    ~Pipeline() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(bus);
        if (src) gst_object_unref(src);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }

    // Sets PLAYING and waits for the outcome of the state change.
    GstStateChangeReturn play() {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        return gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    }
    // The next picture within `ms`; false at the end of the stream or on time-out.
    bool pull(Pulled* out, int ms = 3000) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GstClockTime(ms) * GST_MSECOND);
        if (!sample) return false;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        out->bytes.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        out->offset = GST_BUFFER_OFFSET(buffer);
        if (!info.finfo) gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        gst_sample_unref(sample);
        return true;
    }
    // The next bus message of the types within `ms` (unref it), or null.
    GstMessage* message(GstMessageType types, int ms) {
        return gst_bus_timed_pop_filtered(bus, GstClockTime(ms) * GST_MSECOND, types);
    }
    bool eos() { return gst_app_sink_is_eos(GST_APP_SINK(sink)); }

    GstElement* pipeline = nullptr;
    GstElement* src = nullptr;
    GstElement* sink = nullptr;
    GstBus* bus = nullptr;
    GstVideoInfo info{};
};

// A folder of its own for each test's files (the camera's state, traces).
class ZolSrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        dir = fs::path(::testing::TempDir()) / ("zolsrc_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        unsetenv("ZOL_TRACE");
    }
    void TearDown() override {
        unsetenv("ZOL_TRACE");
        fs::remove_all(dir);
    }

    std::string file(const char* name) const { return (dir / name).string(); }

    // The control transfers in the trace file, one line each.
    static std::vector<std::string> traceLines(const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("CTRL ", 0) == 0) lines.push_back(line);
        return lines;
    }

    fs::path dir;
};

struct FormatCase {
    const char* format;
    bool boundary;
    size_t bytes;    // the negotiated picture size, rows padded to 4 bytes
    int dataFormat;  // the camera's data format while it streams: 1 luma only
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.format << (c.boundary ? " boundary" : ""); }

class ZolSrcFormats : public ZolSrcTest, public ::testing::WithParamInterface<FormatCase> {};

// N pictures of the negotiated size, the camera's frame index rising as their
// offsets; the camera sends the data format the picture needs while playing
// and is given back the one it had when the element stops.
TEST_P(ZolSrcFormats, SendsPicturesOfTheNegotiatedFormat) {
    const FormatCase c = GetParam();
    const std::string trace = file("trace");
    setenv("ZOL_TRACE", trace.c_str(), 1);
    Pipeline p(std::string("zolsrc name=src num-buffers=8 device=sim") + (c.boundary ? " boundary=true" : ""),
               std::string("video/x-raw,format=") + c.format);
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    std::vector<Pulled> pictures;
    for (Pulled one; p.pull(&one);) {
        pictures.push_back(one);
        if (pictures.size() == 1) {
            int format = -1;
            EXPECT_EQ(ZOL_Get_DataFormat(&format), 0);
            EXPECT_EQ(format, c.dataFormat);
        }
    }
    ASSERT_EQ(pictures.size(), 8u);
    EXPECT_TRUE(p.eos());
    const int side = zolformats::capturePictureSide(c.boundary);
    EXPECT_STREQ(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&p.info)), c.format);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&p.info), side);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&p.info), side);
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].bytes.size(), c.bytes) << i;
        if (i) {
            EXPECT_GT(pictures[i].offset, pictures[i - 1].offset) << i;
        }
    }
    gst_element_set_state(p.pipeline, GST_STATE_NULL);

    // The data format written last (status entry 2, its second byte) is
    // the camera's at start (colour).
    std::vector<std::string> formats;
    for (const std::string& line : traceLines(trace))
        if (line.rfind("CTRL 40 13 0000 0002 ", 0) == 0) formats.push_back(line.substr(line.size() - 4, 2));
    if (c.dataFormat == 1) {
        ASSERT_EQ(formats.size(), 2u);
        EXPECT_EQ(formats.front(), "01");
    }
    if (!formats.empty()) {
        EXPECT_EQ(formats.back(), "00");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ZolSrcFormats,
    ::testing::Values(FormatCase{"GRAY16_LE", false, 200 * 200 * 2, 1}, FormatCase{"GRAY16_LE", true, 202 * 404, 1},
                      FormatCase{"Y212_LE", false, 200 * 200 * 4, 0}, FormatCase{"Y212_LE", true, 202 * 808, 0},
                      FormatCase{"GRAY8", false, 200 * 200, 1}, FormatCase{"GRAY8", true, 202 * 204, 1},
                      FormatCase{"I420", false, 200 * 200 + 2 * 100 * 100, 0},
                      FormatCase{"I420", true, 202 * 204 + 2 * 101 * 104, 0}),
    [](const auto& c) { return std::string(c.param.format) + (c.param.boundary ? "_boundary" : ""); });

// Behind a converter the colour camera stays in colour with every bit: the
// element's order of formats decides, not the converter's (which would take
// grey straight through to a sink that takes grey).
TEST_F(ZolSrcTest, ConverterDownstreamGetsTheFullColourFormat) {
    Pipeline p("zolsrc name=src num-buffers=2 device=sim", "videoconvert ! video/x-raw,format=GRAY8");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    ASSERT_TRUE(p.pull(&picture));
    GstPad* pad = gst_element_get_static_pad(p.src, "src");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    ASSERT_NE(caps, nullptr);
    EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"), "Y212_LE");
    gst_caps_unref(caps);
    gst_object_unref(pad);
}

uint16_t wordAt(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// With a still picture every frame is alike: the GRAY16_LE samples are the
// 12-bit luma of the library's frame (times 16), the same rows and columns as
// the viewer's grey capture picture, whose value is the high byte.
TEST_F(ZolSrcTest, Grey16HoldsTheFramesLumaSamples) {
    for (const bool boundary : {false, true}) {
        Pipeline p(std::string("zolsrc name=src num-buffers=3 device=sim:scene=still") +
                       (boundary ? " boundary=true" : ""),
                   "video/x-raw,format=GRAY16_LE");
        ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
        Pulled picture;
        ASSERT_TRUE(p.pull(&picture));
        std::vector<uint8_t> frame(zolformats::kFrameBytes);
        unsigned length = 0;
        ASSERT_GE(ZOL_GetFrame(frame.data(), unsigned(frame.size()), &length), 0);
        ASSERT_EQ(zolformats::checkFrame(frame.data(), length), 0);
        std::vector<uint8_t> grey(zolformats::capturePictureBytes(boundary));
        zolformats::buildGreyPicture(grey.data(), frame.data(), boundary);

        const int side = zolformats::capturePictureSide(boundary);
        const int cut = zolformats::boundaryCut(boundary);
        const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&p.info, 0));
        const size_t greyStride = size_t(zolformats::capturePictureStride(boundary));
        int wrong = 0, varied = 0, bright = 0;
        // The top boundary row carries the simulated camera's frame counter,
        // which differs between the element's frame and the one read here.
        for (int k = cut == 0 ? 1 : 0; k < side; ++k)
            for (int x = 0; x < side; ++x) {
                const uint16_t v = wordAt(picture.bytes, size_t(k) * stride + 2 * size_t(x));
                const int sample = zolformats::sampleOf(zolformats::frameWord(frame.data(), zolformats::lumaWordIndex(x, cut + k)));
                const uint8_t shown = grey[size_t(side - 1 - k) * greyStride + 3 * size_t(x)];  // bottom-up
                if (v != sample * 16 || (v >> 8) != shown) ++wrong;
                if (v != wordAt(picture.bytes, 0)) ++varied;
                if (sample >= 2048) ++bright;
            }
        EXPECT_EQ(wrong, 0) << "boundary " << boundary;
        EXPECT_GT(bright, 0) << "samples with the top bit set are among them";
        EXPECT_GT(varied, 0) << "a picture of one value tells nothing";
    }
}

// The 16-bit colour picture carries the frame's own 12-bit samples: Y, Cb, Y, Cr.
TEST_F(ZolSrcTest, Y212HoldsTheFramesSamples) {
    Pipeline p("zolsrc name=src num-buffers=2 device=sim:scene=still", "video/x-raw,format=Y212_LE");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    ASSERT_TRUE(p.pull(&picture));
    std::vector<uint8_t> frame(zolformats::kFrameBytes);
    unsigned length = 0;
    ASSERT_GE(ZOL_GetFrame(frame.data(), unsigned(frame.size()), &length), 0);
    ASSERT_EQ(zolformats::checkFrame(frame.data(), length), 0);
    const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&p.info, 0));
    int wrong = 0;
    for (int k = 0; k < 200; ++k)
        for (int x = 0; x < 200; x += 2) {
            const size_t at = size_t(k) * stride + 4 * size_t(x);
            auto sample = [&](uint32_t word) { return zolformats::sampleOf(zolformats::frameWord(frame.data(), word)) * 16; };
            if (wordAt(picture.bytes, at) != sample(zolformats::lumaWordIndex(x, k + 1)) ||
                wordAt(picture.bytes, at + 2) != sample(zolformats::cbWordIndex(x, k + 1)) ||
                wordAt(picture.bytes, at + 4) != sample(zolformats::lumaWordIndex(x + 1, k + 1)) ||
                wordAt(picture.bytes, at + 6) != sample(zolformats::crWordIndex(x, k + 1)))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// Setting a camera property while playing is one control transfer; reading
// it asks the camera, also for a value changed behind the element's back.
TEST_F(ZolSrcTest, PropertyWritesTheCameraOnceAndReadsIt) {
    const std::string trace = file("trace");
    setenv("ZOL_TRACE", trace.c_str(), 1);
    Pipeline p("zolsrc name=src device=sim");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    ASSERT_TRUE(p.pull(&picture));

    struct Case {
        const char* property;
        const char* value;
        int shown;
        int (*get)(int*);
    };
    const Case cases[] = {
        {"black-level", "7", 7, ZOL_Get_BlackLevel},
        {"exposure-time", "123", 123, ZOL_Get_ExposureTime},
        {"image-flip", "2", 2, ZOL_Get_ImageFlip},
    };
    for (const Case& c : cases) {
        const size_t before = traceLines(trace).size();
        gst_util_set_object_arg(G_OBJECT(p.src), c.property, c.value);
        EXPECT_EQ(traceLines(trace).size(), before + 1) << c.property;
        int camera = -1;
        EXPECT_EQ(c.get(&camera), 0);
        EXPECT_EQ(camera, c.shown) << c.property;
    }
    ZOL_Set_BlackLevel(9);
    int level = 0;
    g_object_get(p.src, "black-level", &level, nullptr);
    EXPECT_EQ(level, 9);
}

// A list property takes its item texts.
TEST_F(ZolSrcTest, ListPropertiesTakeTheirItems) {
    Pipeline p("zolsrc name=src device=sim noise-reduction=High");
    int value = -1;
    g_object_get(p.src, "noise-reduction", &value, nullptr);
    EXPECT_EQ(value, 3);
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    ASSERT_TRUE(p.pull(&picture));
    int camera = -1;
    EXPECT_EQ(ZOL_Get_NoiseReduction(&camera), 0);
    EXPECT_EQ(camera, 3);
}

// At start: the setting data file, then the properties, then the features
// in order.
TEST_F(ZolSrcTest, SettingsPropertiesAndFeaturesApplyInOrder) {
    zolparams::SettingValues values{};
    for (const auto& p : zolparams::cameraParameters()) values[size_t(p.filePosition)] = p.toCamera(p.defaultValue);
    values[size_t(zolparams::parameter(zolparams::kBlackLevel).filePosition)] = 5;
    values[size_t(zolparams::parameter(zolparams::kExposureTime).filePosition)] = 100;
    values[size_t(zolparams::parameter(zolparams::kDigitalGain).filePosition)] = 40;
    std::ofstream(file("good.zol")) << zolparams::settingDataText(values);

    Pipeline p("zolsrc name=src device=sim digital-gain=50 settings=" + file("good.zol") +
               " features=\"Exposure-Time=200 black-level=6 gamma=1 exposure-time=300\"");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    ASSERT_TRUE(p.pull(&picture));
    struct Expected {
        int (*get)(int*);
        int value;
    };
    const Expected expected[] = {
        {ZOL_Get_BlackLevel, 6},      // the file's 5, then the features
        {ZOL_Get_ExposureTime, 300},  // the later of two features
        {ZOL_Get_RawGain, 50},        // the property after the file's 40
        {ZOL_Get_Gamma, 1},
    };
    for (const Expected& e : expected) {
        int v = -1;
        EXPECT_EQ(e.get(&v), 0);
        EXPECT_EQ(v, e.value);
    }
}

// A start that cannot be made: the state change fails with an element error
// that says why, and nothing reaches the camera.
struct BadStart {
    const char* name;
    const char* properties;
    const char* says;
};

void PrintTo(const BadStart& c, std::ostream* os) { *os << c.properties; }

class ZolSrcBadStart : public ZolSrcTest, public ::testing::WithParamInterface<BadStart> {};

TEST_P(ZolSrcBadStart, FailsWithAnErrorAndSendsNothing) {
    const BadStart c = GetParam();
    std::string text = zolparams::settingDataText(zolparams::SettingValues{});
    text.insert(text.find('\n') + 1, "17\n");  // one line too many
    std::ofstream(file("bad.zol")) << text;
    const std::string trace = file("trace");
    setenv("ZOL_TRACE", trace.c_str(), 1);

    std::string properties = c.properties;
    const size_t at = properties.find("BAD_FILE");
    if (at != std::string::npos) properties.replace(at, 8, file("bad.zol"));
    Pipeline p("zolsrc name=src device=sim " + properties);
    EXPECT_EQ(p.play(), GST_STATE_CHANGE_FAILURE);
    GstMessage* error = p.message(GST_MESSAGE_ERROR, 1000);
    ASSERT_NE(error, nullptr);
    GError* gerror = nullptr;
    gst_message_parse_error(error, &gerror, nullptr);
    EXPECT_NE(std::string(gerror->message).find(c.says), std::string::npos) << gerror->message;
    g_error_free(gerror);
    gst_message_unref(error);
    EXPECT_TRUE(traceLines(trace).empty());
    Pulled picture;
    EXPECT_FALSE(p.pull(&picture, 100));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ZolSrcBadStart,
    ::testing::Values(BadStart{"BadSettingFile", "settings=BAD_FILE", "setting data file"},
                      BadStart{"MissingSettingFile", "settings=/nonexistent/a.zol", "setting data file"},
                      BadStart{"UnknownFeature", "features=\"black-level=3 Gain=3\"", "no parameter named 'Gain'"},
                      BadStart{"FeatureOutOfRange", "features=\"black-level=256\"", "out of range 0..255"},
                      BadStart{"FeatureNotAnItem", "features=\"gamma=bright\"", "not a number or an item"},
                      BadStart{"FeatureWithoutValue", "features=\"black-level\"", "not NAME=VALUE"}),
    [](const auto& c) { return std::string(c.param.name); });

// No camera within the time-out: the start fails and says so.
TEST_F(ZolSrcTest, NoCameraFailsTheStart) {
    Pipeline p("zolsrc name=src timeout=200 device=sim:present=" + file("absent"));
    EXPECT_EQ(p.play(), GST_STATE_CHANGE_FAILURE);
    GstMessage* error = p.message(GST_MESSAGE_ERROR, 1000);
    ASSERT_NE(error, nullptr);
    GError* gerror = nullptr;
    gst_message_parse_error(error, &gerror, nullptr);
    EXPECT_TRUE(g_error_matches(gerror, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND));
    EXPECT_NE(std::string(gerror->message).find("No camera found within 200 ms"), std::string::npos)
        << gerror->message;
    g_error_free(gerror);
    gst_message_unref(error);
}

// The camera held by another program: the start fails, naming that
// program. The other program holds the simulated camera's state folder as
// the camera's own programs do: the lock file, locked, with its process id.
TEST_F(ZolSrcTest, CameraInUseFailsTheStartNamingTheHolder) {
    const std::filesystem::path state = file("state");
    std::filesystem::create_directory(state);
    const std::string lockFile = (state / "camera.lock").string();
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(release[1]);  // the end is seen when the parent closes its end
        close(ready[0]);
        const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
        const std::string pid = std::to_string(getpid()) + "\n";
        char c = 'r';
        if (write(fd, pid.data(), pid.size()) != ssize_t(pid.size()) || write(ready[1], &c, 1) != 1) _exit(3);
        while (read(release[0], &c, 1) > 0) {}
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    Pipeline p("zolsrc name=src timeout=300 device=sim:state=" + state.string());
    EXPECT_EQ(p.play(), GST_STATE_CHANGE_FAILURE);
    GstMessage* error = p.message(GST_MESSAGE_ERROR, 1000);
    close(release[1]);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    ASSERT_NE(error, nullptr);
    GError* gerror = nullptr;
    gst_message_parse_error(error, &gerror, nullptr);
    EXPECT_TRUE(g_error_matches(gerror, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY));
    const std::string expected = "camera in use by another program (process " + std::to_string(holder) + ")";
    EXPECT_NE(std::string(gerror->message).find(expected), std::string::npos) << gerror->message;
    g_error_free(gerror);
    gst_message_unref(error);
}

// Unplugged while playing: one warning, no pictures; plugged in again: the
// pictures come back by themselves, the frame index counted afresh without
// the time away reported as missed frames.
TEST_F(ZolSrcTest, UnplugAndReplugWhilePlaying) {
    const std::string present = file("present");
    std::ofstream(present).put('\n');
    Pipeline p("zolsrc name=src device=sim:fps=120,present=" + present);
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(p.pull(&picture));
    const guint64 before = picture.offset;
    guint64 missedBefore = 0;
    g_object_get(p.src, "missed-frames", &missedBefore, nullptr);

    fs::remove(present);
    GstMessage* warning = p.message(GST_MESSAGE_WARNING, 5000);
    ASSERT_NE(warning, nullptr);
    GError* gerror = nullptr;
    gst_message_parse_warning(warning, &gerror, nullptr);
    EXPECT_NE(std::string(gerror->message).find("unplugged"), std::string::npos) << gerror->message;
    g_error_free(gerror);
    gst_message_unref(warning);
    while (p.pull(&picture, 50)) {}  // what was on its way before
    EXPECT_FALSE(p.pull(&picture, 300));

    std::ofstream(present).put('\n');
    ASSERT_TRUE(p.pull(&picture, 5000));
    EXPECT_LT(picture.offset, before);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(p.pull(&picture));
    EXPECT_EQ(p.message(GST_MESSAGE_WARNING, 0), nullptr) << "one warning only";
    // The camera was away for more than 300 ms (36 frames at 120 fps); those
    // frames were never sent and are not counted as missed (a busy machine
    // may still make the element miss one or two).
    guint64 missed = 0;
    g_object_get(p.src, "missed-frames", &missed, nullptr);
    EXPECT_LT(missed - missedBefore, 10u);

    // Stopping while the camera is away does not hang.
    fs::remove(present);
    GstMessage* again = p.message(GST_MESSAGE_WARNING, 5000);
    ASSERT_NE(again, nullptr);
    gst_message_unref(again);
    EXPECT_EQ(gst_element_set_state(p.pipeline, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
}

// Frames that go by while the pipeline is held up are counted and reported
// as a QoS message with the count.
TEST_F(ZolSrcTest, MissedFramesAreCountedAndReported) {
    Pipeline p("zolsrc name=src device=sim:fps=240");
    g_object_set(p.sink, "max-buffers", 1u, nullptr);
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    ASSERT_TRUE(p.pull(&picture));
    g_usleep(300 * 1000);  // the sink holds one picture; the element waits to push the next
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(p.pull(&picture));
    guint64 missed = 0;
    g_object_get(p.src, "missed-frames", &missed, nullptr);
    EXPECT_GT(missed, 0u);
    GstMessage* qos = p.message(GST_MESSAGE_QOS, 3000);
    ASSERT_NE(qos, nullptr);
    GstFormat format = GST_FORMAT_UNDEFINED;
    guint64 processed = 0, dropped = 0;
    gst_message_parse_qos_stats(qos, &format, &processed, &dropped);
    EXPECT_EQ(format, GST_FORMAT_BUFFERS);
    EXPECT_GT(dropped, 0u);
    EXPECT_LE(dropped, missed);
    gst_message_unref(qos);
}


// The latency a live camera source gives: one frame period, measured from the
// camera (here 50 frames a second), and nothing held back.
TEST_F(ZolSrcTest, LatencyIsOneFramePeriod) {
    Pipeline p("zolsrc name=src device=sim:fps=50");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(p.pull(&picture));
    GstQuery* query = gst_query_new_latency();
    ASSERT_TRUE(gst_element_query(p.src, query));
    gboolean live = FALSE;
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(query, &live, &min, &max);
    gst_query_unref(query);
    EXPECT_TRUE(live);
    EXPECT_GT(min, 15 * GST_MSECOND);  // 20 ms at 50 frames a second; 16.7 ms is the assumed 60
    EXPECT_LT(min, 30 * GST_MSECOND);
    EXPECT_NE(min, GST_SECOND / 60) << "the camera's period, not the assumed one";
    EXPECT_EQ(max, GST_CLOCK_TIME_NONE);
}

// As other live sources: a seek is refused and streaming goes on; a flush
// (what a flushing seek sends) interrupts the wait for a frame at once, and
// the pictures go on after it with the camera's frame index still rising.
TEST_F(ZolSrcTest, SeekAndFlushLeaveTheStreamGoing) {
    Pipeline p("zolsrc name=src device=sim:fps=30");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    ASSERT_TRUE(p.pull(&picture));
    EXPECT_FALSE(gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
    ASSERT_TRUE(p.pull(&picture));
    const guint64 before = picture.offset;

    EXPECT_TRUE(gst_element_send_event(p.src, gst_event_new_flush_start()));
    EXPECT_TRUE(gst_element_send_event(p.src, gst_event_new_flush_stop(TRUE)));
    guint64 last = before;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(p.pull(&picture));
        EXPECT_GT(picture.offset, last);
        last = picture.offset;
    }
    EXPECT_EQ(p.message(GST_MESSAGE_ERROR, 0), nullptr);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// GStreamer's own allocations still held when the process ends: a bare
// "fakesrc ! fakesink" with gst_deinit() leaves the same blocks behind.
// GLib is built without frame pointers, so these stacks end in g_malloc.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\nleak:libgstreamer-1.0.so\n"; }
#endif

// The cameras a device monitor sees from the plugin, by display name, with
// the zolsrc each one makes.
struct MonitoredCamera {
    std::string name, serial, path;
    GstDevice* device;  // owned by the caller
};

std::vector<MonitoredCamera> monitoredCameras() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    std::vector<MonitoredCamera> cameras;
    if (!gst_device_monitor_start(monitor)) {
        ADD_FAILURE() << "the device monitor did not start";
        gst_object_unref(monitor);
        return cameras;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* d = devices; d; d = d->next) {
        auto* device = GST_DEVICE(d->data);
        GstStructure* properties = gst_device_get_properties(device);
        const gchar* api = properties ? gst_structure_get_string(properties, "device.api") : nullptr;
        if (api && std::string(api) == "zol") {
            gchar* name = gst_device_get_display_name(device);
            cameras.push_back({name, gst_structure_get_string(properties, "device.serial"),
                               gst_structure_get_string(properties, "device.path"),
                               GST_DEVICE(gst_object_ref(device))});
            g_free(name);
        }
        if (properties) gst_structure_free(properties);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return cameras;
}

// A device monitor lists the connected camera as a video source named after
// its serial number and place; the element the device makes streams from
// that camera with the options it was listed under. No camera, no device.
TEST_F(ZolSrcTest, DeviceMonitorListsTheCameraAndItsElementStreams) {
    setenv("ZOL_DEVICE", "none", 1);
    EXPECT_TRUE(monitoredCameras().empty());

    setenv("ZOL_DEVICE", "sim:fps=50", 1);
    std::vector<MonitoredCamera> cameras = monitoredCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].name, "ZOL camera SIM0001 (sim)");
    EXPECT_EQ(cameras[0].serial, "SIM0001");
    EXPECT_EQ(cameras[0].path, "sim");
    GstCaps* caps = gst_device_get_caps(cameras[0].device);
    GstCaps* grey = gst_caps_from_string("video/x-raw,format=GRAY16_LE");
    EXPECT_TRUE(caps && gst_caps_can_intersect(caps, grey));
    gst_caps_unref(grey);
    if (caps) gst_caps_unref(caps);

    GstElement* source = gst_device_create_element(cameras[0].device, "src");
    gst_object_unref(cameras[0].device);
    ASSERT_NE(source, nullptr);
    gchar* device = nullptr;
    g_object_get(source, "device", &device, nullptr);
    EXPECT_STREQ(device, "sim:fps=50");
    g_free(device);
    // The environment no longer names the camera: the element does.
    setenv("ZOL_DEVICE", "none", 1);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, "max-buffers", 4, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    ASSERT_TRUE(gst_element_link(source, sink));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
    EXPECT_NE(sample, nullptr);
    if (sample) gst_sample_unref(sample);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    unsetenv("ZOL_DEVICE");
}

int main(int argc, char** argv) {
    // A registry of the test's own, and the plugin loaded in this process
    // rather than by GStreamer's scanner program, which is not built with the
    // sanitizers and cannot load a plugin that is.
    setenv("GST_REGISTRY", ZOL_GST_REGISTRY, 0);
    setenv("GST_REGISTRY_FORK", "no", 0);
    // Only the system plugins the pipelines use are loaded into this process:
    // loading every installed plugin here would bring in libraries (fonts,
    // depth-camera drivers...) whose own leaks the leak checker reports.
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", ZOL_GST_SYSTEM_PLUGINS, 1);
    gst_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
