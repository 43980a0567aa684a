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

#include <thread>
#include <map>
#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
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
        ZOL_BindCamera(nullptr, nullptr);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(bus);
        if (src) gst_object_unref(src);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }

    // Sets PLAYING and waits for the outcome of the state change. The test's
    // own library calls go to the element's camera from then on.
    GstStateChangeReturn play() {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        const GstStateChangeReturn result = gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        ZOL_CAMERA* camera = nullptr;
        if (src) g_object_get(src, "camera", &camera, nullptr);
        if (camera) ZOL_BindCamera(camera, nullptr);
        return result;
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

// What the sink answers to the element's allocation query.
enum class Offer { VideoPool, PlainPool, NoPool };

struct AllocationCase {
    const char* format;
    bool boundary;
    Offer offer;
    bool videoMeta;  // the sink reads GstVideoMeta
};

const char* offerName(Offer offer) {
    switch (offer) {
    case Offer::VideoPool: return "VideoPool";
    case Offer::PlainPool: return "PlainPool";
    case Offer::NoPool: break;
    }
    return "NoPool";
}

void PrintTo(const AllocationCase& c, std::ostream* os) {
    *os << c.format << (c.boundary ? " boundary " : " ") << offerName(c.offer) << (c.videoMeta ? " meta" : "");
}

// The sink's side of the allocation: the pool it proposes (with the fewest
// buffers it keeps) and whether it reads GstVideoMeta.
struct AllocationAnswer {
    GstBufferPool* pool = nullptr;
    guint minBuffers = 0;
    bool videoMeta = false;
    int queries = 0;
};

GstPadProbeReturn answerAllocation(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    auto* answer = static_cast<AllocationAnswer*>(data);
    ++answer->queries;
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo video;
    if (caps && gst_video_info_from_caps(&video, caps) && answer->pool)
        gst_query_add_allocation_pool(query, answer->pool, guint(GST_VIDEO_INFO_SIZE(&video)), answer->minBuffers, 0);
    if (answer->videoMeta) gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return GST_PAD_PROBE_HANDLED;
}

class ZolSrcAllocation : public ZolSrcTest, public ::testing::WithParamInterface<AllocationCase> {};

// The element takes its buffers from the video buffer pool the sink proposes
// (keeping at least the buffers the sink asks for), or from a video buffer
// pool of its own when the sink proposes none or one that is not for video;
// with the sink reading GstVideoMeta every buffer carries one that describes
// the picture as GStreamer lays out the negotiated caps.
TEST_P(ZolSrcAllocation, BuffersComeFromTheNegotiatedPool) {
    const AllocationCase c = GetParam();
    constexpr guint kSinkKeeps = 5;
    AllocationAnswer answer;
    answer.minBuffers = kSinkKeeps;
    answer.videoMeta = c.videoMeta;
    if (c.offer == Offer::VideoPool) answer.pool = gst_video_buffer_pool_new();
    if (c.offer == Offer::PlainPool) answer.pool = gst_buffer_pool_new();

    Pipeline p(std::string("zolsrc name=src num-buffers=6 device=sim") + (c.boundary ? " boundary=true" : ""),
               std::string("video/x-raw,format=") + c.format);
    GstPad* sinkPad = gst_element_get_static_pad(p.sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, answerAllocation, &answer, nullptr);
    gst_object_unref(sinkPad);
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);

    int buffers = 0;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(p.sink), 3 * GST_SECOND)) {
        ++buffers;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
        EXPECT_EQ(gst_buffer_get_size(buffer), GST_VIDEO_INFO_SIZE(&info));
        ASSERT_NE(buffer->pool, nullptr);
        EXPECT_TRUE(GST_IS_VIDEO_BUFFER_POOL(buffer->pool));
        if (c.offer == Offer::VideoPool) {
            EXPECT_EQ(buffer->pool, answer.pool);
        } else if (answer.pool) {
            EXPECT_NE(buffer->pool, answer.pool);
        }
        if (buffers == 1) {
            GstStructure* config = gst_buffer_pool_get_config(buffer->pool);
            guint size = 0, min = 0, max = 0;
            ASSERT_TRUE(gst_buffer_pool_config_get_params(config, nullptr, &size, &min, &max));
            EXPECT_GE(size, GST_VIDEO_INFO_SIZE(&info));
            if (answer.pool) {
                EXPECT_GT(min, kSinkKeeps);
            }
            EXPECT_TRUE(max == 0 || max >= min) << min << " " << max;
            gst_structure_free(config);
        }
        const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
        if (!c.videoMeta) {
            EXPECT_EQ(meta, nullptr);
        } else {
            ASSERT_NE(meta, nullptr) << buffers;
            EXPECT_EQ(meta->format, GST_VIDEO_INFO_FORMAT(&info));
            EXPECT_EQ(meta->width, guint(GST_VIDEO_INFO_WIDTH(&info)));
            EXPECT_EQ(meta->height, guint(GST_VIDEO_INFO_HEIGHT(&info)));
            ASSERT_EQ(meta->n_planes, GST_VIDEO_INFO_N_PLANES(&info));
            for (guint plane = 0; plane < meta->n_planes; ++plane) {
                EXPECT_EQ(meta->stride[plane], GST_VIDEO_INFO_PLANE_STRIDE(&info, plane)) << plane;
                EXPECT_EQ(meta->offset[plane], GST_VIDEO_INFO_PLANE_OFFSET(&info, plane)) << plane;
            }
        }
        gst_sample_unref(sample);
    }
    EXPECT_EQ(buffers, 6);
    EXPECT_TRUE(p.eos());
    EXPECT_GE(answer.queries, 1);
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    if (answer.pool) gst_object_unref(answer.pool);
}

INSTANTIATE_TEST_SUITE_P(
    Pools, ZolSrcAllocation,
    ::testing::Values(AllocationCase{"GRAY16_LE", true, Offer::VideoPool, true},
                      AllocationCase{"Y212_LE", true, Offer::VideoPool, true},
                      AllocationCase{"GRAY8", true, Offer::VideoPool, true},
                      AllocationCase{"I420", true, Offer::VideoPool, true},
                      AllocationCase{"I420", false, Offer::VideoPool, false},
                      AllocationCase{"Y212_LE", false, Offer::PlainPool, true},
                      AllocationCase{"GRAY8", false, Offer::NoPool, true},
                      AllocationCase{"GRAY16_LE", false, Offer::NoPool, false}),
    [](const auto& c) {
        return std::string(c.param.format) + (c.param.boundary ? "_boundary_" : "_") + offerName(c.param.offer) +
               (c.param.videoMeta ? "_meta" : "");
    });

// One picture of a pipeline "zolsrc ... ! FORMAT ! appsink" whose sink
// answers the allocation with `answer`, its rows of each plane as GStreamer
// reads them (through the buffer's GstVideoMeta when it has one), the first
// row of each plane left out: it carries the simulated camera's frame counter.
struct PlaneRows {
    std::vector<std::vector<uint8_t>> planes;
    std::vector<gint> strides;
};

PlaneRows pictureRows(const char* format, AllocationAnswer* answer) {
    PlaneRows rows;
    Pipeline p(std::string("zolsrc name=src num-buffers=2 boundary=true device=sim:scene=still"),
               std::string("video/x-raw,format=") + format);
    GstPad* sinkPad = gst_element_get_static_pad(p.sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, answerAllocation, answer, nullptr);
    gst_object_unref(sinkPad);
    EXPECT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(p.sink), 3 * GST_SECOND);
    if (!sample) {
        ADD_FAILURE() << "no picture";
        return rows;
    }
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ));
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        guint comp = 0;
        while (GST_VIDEO_FORMAT_INFO_PLANE(frame.info.finfo, comp) != plane) ++comp;
        const size_t bytes = size_t(GST_VIDEO_FRAME_COMP_WIDTH(&frame, comp)) * size_t(GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, comp));
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        std::vector<uint8_t> kept;
        for (int k = 1; k < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, comp); ++k)
            kept.insert(kept.end(), data + size_t(k) * size_t(stride), data + size_t(k) * size_t(stride) + bytes);
        rows.planes.push_back(std::move(kept));
        rows.strides.push_back(stride);
    }
    gst_video_frame_unmap(&frame);
    gst_sample_unref(sample);
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    return rows;
}

// A sink whose video buffer pool pads every row (and adds rows above the
// picture) gets the same picture, written at the rows its GstVideoMeta
// describes, as a sink that takes GStreamer's own layout of the caps.
TEST_F(ZolSrcTest, PaddedPoolHoldsTheSamePicture) {
    for (const char* format : {"GRAY16_LE", "Y212_LE", "GRAY8", "I420"}) {
        AllocationAnswer plain;
        const PlaneRows expected = pictureRows(format, &plain);

        AllocationAnswer padded;
        padded.videoMeta = true;
        padded.pool = gst_video_buffer_pool_new();
        GstVideoInfo info;
        gst_video_info_set_format(&info, gst_video_format_from_string(format), 202, 202);
        GstCaps* caps = gst_video_info_to_caps(&info);
        GstStructure* config = gst_buffer_pool_get_config(padded.pool);
        gst_buffer_pool_config_set_params(config, caps, guint(GST_VIDEO_INFO_SIZE(&info)), 0, 0);
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
        GstVideoAlignment align;
        gst_video_alignment_reset(&align);
        align.padding_top = 2;
        align.padding_right = 14;
        gst_buffer_pool_config_set_video_alignment(config, &align);
        gst_buffer_pool_set_config(padded.pool, config);
        gst_caps_unref(caps);
        const PlaneRows got = pictureRows(format, &padded);
        gst_object_unref(padded.pool);

        ASSERT_EQ(got.planes.size(), expected.planes.size()) << format;
        ASSERT_FALSE(expected.planes.empty()) << format;
        for (size_t plane = 0; plane < got.planes.size(); ++plane) {
            EXPECT_GT(got.strides[plane], expected.strides[plane]) << format << " plane " << plane << ": rows padded";
            EXPECT_TRUE(got.planes[plane] == expected.planes[plane]) << format << " plane " << plane;
        }
    }
}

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
// 12-bit luma of the library's frame (times 16), source rows and columns
// cut.. as the CSV export; the viewer's grey capture picture (columns 0..)
// shows the high byte of each sample it holds.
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
        ASSERT_EQ(zolformats::checkFrame(frame.data(), length), zolformats::FrameCheck::Valid);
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
                const int sample =
                    zolformats::sampleOf(zolformats::frameWord(frame.data(), zolformats::lumaWordIndex(cut + x, cut + k)));
                const bool shown = cut + x < side;
                const uint8_t grey8 = grey[size_t(side - 1 - k) * greyStride + 3 * size_t(shown ? cut + x : 0)];  // bottom-up
                if (v != sample * 16 || (shown && (v >> 8) != grey8)) ++wrong;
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
    ASSERT_EQ(zolformats::checkFrame(frame.data(), length), zolformats::FrameCheck::Valid);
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
    GstMessage* second = p.message(GST_MESSAGE_ERROR, 200);
    EXPECT_EQ(second, nullptr) << "one error per failed start";
    if (second) gst_message_unref(second);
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
                      BadStart{"FeatureWithoutValue", "features=\"black-level\"", "not NAME=VALUE"},
                      // A wrong item names the entry and the items, nicks and numbers the list takes.
                      BadStart{"FeatureNotAListItem", "features=\"gamma=1 image-flip=sideways\"",
                               "image-flip=sideways: Image Flip: 'sideways' is not a number or an item; it takes "
                               "'Normal' (normal, 0), 'H Flip' (h-flip, 1)"},
                      BadStart{"FeatureItemNumberOutOfRange", "features=\"'Image Rotation'=4\"",
                               "Image Rotation: 4 is out of range 0..3; it takes '0 degree' (0-degree, 0)"},
                      BadStart{"FeatureUnclosedQuote", "features=\"'Black Level=4\"", "'Black Level=4 has no closing '"},
                      // A property out of range set before the start fails it, as a feature would.
                      BadStart{"PropertyOutOfRange", "black-level=300", "black-level=300: Black Level is out of range 0..255"}),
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
    GstMessage* second = p.message(GST_MESSAGE_ERROR, 200);
    EXPECT_EQ(second, nullptr) << "one error per failed start";
    if (second) gst_message_unref(second);
}

// Features name parameters and items as users see them: zolctl list's
// captions and items (quoted where they hold spaces), the property names and
// enumeration nicks gst-inspect-1.0 shows, item numbers. The trace shows the
// one register write each makes (register, then the value).
TEST_F(ZolSrcTest, FeaturesTakeNamesAndItemsAsShown) {
    struct Case {
        const char* features;
        const char* write;  // the parameter register write in the trace
    };
    const Case cases[] = {
        {"'Black Level'=40", "CTRL 40 19 0000 0002 0002 OK 0028"},
        {"\"Black Level\"=41", "CTRL 40 19 0000 0002 0002 OK 0029"},
        {"black-level=42", "CTRL 40 19 0000 0002 0002 OK 002A"},
        {"image-flip=h-flip", "CTRL 40 19 0000 0022 0002 OK 0001"},
        {"'Image Flip'='H Flip'", "CTRL 40 19 0000 0022 0002 OK 0001"},
        {"IMAGE-FLIP='h+v flip'", "CTRL 40 19 0000 0022 0002 OK 0003"},
        {"'Image Rotation'='90 degree'", "CTRL 40 19 0000 0023 0002 OK 0001"},
        {"image-rotation=270-degree", "CTRL 40 19 0000 0023 0002 OK 0003"},
        {"image-rotation=2", "CTRL 40 19 0000 0023 0002 OK 0002"},
        {"  gamma=curve3  ", "CTRL 40 19 0000 0021 0002 OK 0003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        const std::string trace = file("trace");
        fs::remove(trace);
        setenv("ZOL_TRACE", trace.c_str(), 1);
        Pipeline p("zolsrc name=src num-buffers=2 device=sim");
        g_object_set(p.src, "features", c.features, nullptr);
        ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
        Pulled picture;
        ASSERT_TRUE(p.pull(&picture));
        gst_element_set_state(p.pipeline, GST_STATE_NULL);
        std::vector<std::string> writes;
        for (const std::string& line : traceLines(trace))
            if (line.rfind("CTRL 40 19 ", 0) == 0) writes.push_back(line);
        EXPECT_EQ(writes, std::vector<std::string>{c.write});
    }
}

// A sink that keeps to the clock gets every frame the camera sends, in order:
// consecutive frame indices as offsets, nothing missed. The cases: a plain
// synchronising sink, and one that takes its time (the render delay makes
// the pipeline's latency longer than two frames, as a display sink's is).
struct SyncCase {
    const char* name;
    const char* downstream;  // ends in "fakesink name=out sync=true"
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.downstream; }

class ZolSrcSyncSink : public ZolSrcTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(ZolSrcSyncSink, ReceivesEveryFrameInOrder) {
    constexpr int kBuffers = 300;
    const std::string text = std::string("zolsrc name=src num-buffers=") + std::to_string(kBuffers) +
                             " device=sim ! " + GetParam().downstream;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
    ASSERT_EQ(error, nullptr) << error->message;
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::vector<guint64> offsets;
    g_object_set(sink, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                         static_cast<std::vector<guint64>*>(data)->push_back(GST_BUFFER_OFFSET(buffer));
                     }),
                     &offsets);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    guint64 missed = 0;
    g_object_get(src, "missed-frames", &missed, nullptr);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);

    ASSERT_EQ(offsets.size(), size_t(kBuffers));
    guint64 gaps = 0;
    for (size_t i = 1; i < offsets.size(); ++i) {
        ASSERT_GT(offsets[i], offsets[i - 1]) << i;
        gaps += offsets[i] - offsets[i - 1] - 1;
    }
    // A shared machine may hold the element off the processor for longer
    // than the library keeps a frame, now and then; half of them lost is
    // the fault this is about.
    EXPECT_LE(gaps, 3u);
    EXPECT_LE(missed, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, ZolSrcSyncSink,
    ::testing::Values(SyncCase{"Converter", "videoconvert ! fakesink name=out sync=true"},
                      SyncCase{"SlowSink", "videoconvert ! fakesink name=out sync=true render-delay=40000000"}),
    [](const auto& c) { return std::string(c.param.name); });

// Paused and played again, the pictures go on with the camera's frame index
// still rising, and none of the frames that went by while paused is sent.
TEST_F(ZolSrcTest, PauseAndPlayAgain) {
    Pipeline p("zolsrc name=src device=sim");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(p.pull(&picture));
    gst_element_set_state(p.pipeline, GST_STATE_PAUSED);
    ASSERT_NE(gst_element_get_state(p.pipeline, nullptr, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_FAILURE);
    while (p.pull(&picture, 50)) {}  // what the sink held
    const guint64 before = picture.offset;
    g_usleep(200 * 1000);  // a dozen frames go by
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(p.pull(&picture));
    EXPECT_GT(picture.offset, before + 6) << "a frame from before the pause";
    guint64 last = picture.offset;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(p.pull(&picture));
        EXPECT_GT(picture.offset, last);
        last = picture.offset;
    }
    EXPECT_EQ(p.message(GST_MESSAGE_ERROR, 0), nullptr);
}

// The caps carry the camera's frame rate (here 50 frames a second), and a
// request downstream for that rate is taken.
TEST_F(ZolSrcTest, CapsCarryTheCamerasFrameRate) {
    Pipeline p("zolsrc name=src num-buffers=2 device=sim:fps=50", "video/x-raw,framerate=50/1");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    Pulled picture;
    ASSERT_TRUE(p.pull(&picture));
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&p.info), 50);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&p.info), 1);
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
// camera (here 50 frames a second); frames wait in the element for a sink
// that keeps to the clock, so the most it takes is a few frames, not forever.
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
    EXPECT_NE(max, GST_CLOCK_TIME_NONE);
    EXPECT_GE(max, 4 * min);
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

// Two elements on two cameras in one pipeline: each streams its own camera,
// every frame in order and none missed, both at once.
TEST_F(ZolSrcTest, TwoElementsStreamTwoCameras) {
    constexpr int kBuffers = 60;
    const std::string text =
        "zolsrc name=a num-buffers=" + std::to_string(kBuffers) + " device=sim:serial=SIM0021,fps=100 ! "
        "appsink name=oa sync=false max-buffers=4 "
        "zolsrc name=b num-buffers=" + std::to_string(kBuffers) + " device=sim:serial=SIM0022,fps=100 ! "
        "appsink name=ob sync=false max-buffers=4";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
    ASSERT_EQ(error, nullptr) << error->message;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    struct Stream {
        std::vector<guint64> offsets;
    } streams[2];
    auto pull = [pipeline](const char* sinkName, Stream* out) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), sinkName);
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
            out->offsets.push_back(GST_BUFFER_OFFSET(gst_sample_get_buffer(sample)));
            gst_sample_unref(sample);
        }
        gst_object_unref(sink);
    };
    std::thread first(pull, "oa", &streams[0]);
    std::thread second(pull, "ob", &streams[1]);
    first.join();
    second.join();
    for (const char* name : {"a", "b"}) {
        GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), name);
        guint64 missed = 1;
        g_object_get(src, "missed-frames", &missed, nullptr);
        EXPECT_EQ(missed, 0u) << name;
        gst_object_unref(src);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    for (const Stream& stream : streams) {
        ASSERT_EQ(stream.offsets.size(), size_t(kBuffers));
        for (size_t i = 1; i < stream.offsets.size(); ++i)
            EXPECT_EQ(stream.offsets[i], stream.offsets[i - 1] + 1) << "offset " << i;
    }
}

// The same camera named by two elements: the second to start fails with one
// clear error and the first streams on.
TEST_F(ZolSrcTest, TheSameCameraTwiceFailsTheSecondStart) {
    Pipeline first("zolsrc name=src device=sim:serial=SIM0023");
    ASSERT_NE(first.play(), GST_STATE_CHANGE_FAILURE);
    Pipeline second("zolsrc name=src device=sim:serial=SIM0023,fps=30");
    EXPECT_EQ(second.play(), GST_STATE_CHANGE_FAILURE);
    GstMessage* error = second.message(GST_MESSAGE_ERROR, 1000);
    ASSERT_NE(error, nullptr);
    GError* gerror = nullptr;
    gst_message_parse_error(error, &gerror, nullptr);
    EXPECT_TRUE(g_error_matches(gerror, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY));
    EXPECT_STREQ(gerror->message, "The camera \"sim:serial=SIM0023,fps=30\" is open already in this program");
    g_error_free(gerror);
    gst_message_unref(error);
    EXPECT_EQ(second.message(GST_MESSAGE_ERROR, 100), nullptr) << "one error per failed start";
    Pulled picture;
    EXPECT_TRUE(first.pull(&picture));
}

// With several simulated cameras configured, the device provider lists each,
// and each listed element names its own camera.
TEST_F(ZolSrcTest, DeviceMonitorNamesEachOfSeveralCameras) {
    setenv("ZOL_DEVICE", "sim:fps=50;sim:serial=SIM0002,scene=flat", 1);
    std::vector<MonitoredCamera> cameras = monitoredCameras();
    ASSERT_EQ(cameras.size(), 2u);
    std::map<std::string, std::string> devices;  // serial -> its element's device
    for (MonitoredCamera& camera : cameras) {
        GstElement* source = gst_device_create_element(camera.device, nullptr);
        gst_object_unref(camera.device);
        ASSERT_NE(source, nullptr);
        gchar* device = nullptr;
        g_object_get(source, "device", &device, nullptr);
        devices[camera.serial] = device ? device : "";
        g_free(device);
        gst_object_unref(source);
    }
    unsetenv("ZOL_DEVICE");
    EXPECT_EQ(devices["SIM0001"], "sim:fps=50");
    EXPECT_EQ(devices["SIM0002"], "sim:serial=SIM0002,scene=flat");
}

// A started device monitor hears of the camera going and coming back: a
// device removed when it is unplugged, one added when it is plugged in again.
TEST_F(ZolSrcTest, DeviceMonitorReportsUnplugAndReplug) {
    const std::string present = file("present");
    std::ofstream(present).put('\n');
    setenv("ZOL_DEVICE", ("sim:present=" + present).c_str(), 1);
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(monitor);
    ASSERT_TRUE(gst_device_monitor_start(monitor));

    // The next message from our provider of the type, its device's name.
    // (The device messages are extended types, not flags a bus filter can
    // tell apart.)
    auto next = [&](GstMessageType type) -> std::string {
        for (;;) {
            GstMessage* message = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, type);
            if (!message) return "(none within 5 s)";
            if (GST_MESSAGE_TYPE(message) != type) {
                gst_message_unref(message);
                continue;
            }
            GstDevice* device = nullptr;
            if (type == GST_MESSAGE_DEVICE_ADDED)
                gst_message_parse_device_added(message, &device);
            else
                gst_message_parse_device_removed(message, &device);
            GstStructure* properties = gst_device_get_properties(device);
            const gchar* api = properties ? gst_structure_get_string(properties, "device.api") : nullptr;
            const bool ours = api && std::string(api) == "zol";
            if (properties) gst_structure_free(properties);
            gchar* name = gst_device_get_display_name(device);
            const std::string text = name;
            g_free(name);
            gst_object_unref(device);
            gst_message_unref(message);
            if (ours) return text;
        }
    };
    GList* devices = gst_device_monitor_get_devices(monitor);
    bool listed = false;
    for (GList* d = devices; d; d = d->next) {
        gchar* name = gst_device_get_display_name(GST_DEVICE(d->data));
        listed = listed || std::string(name) == "ZOL camera SIM0001 (sim)";
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    EXPECT_TRUE(listed);

    fs::remove(present);
    EXPECT_EQ(next(GST_MESSAGE_DEVICE_REMOVED), "ZOL camera SIM0001 (sim)");
    std::ofstream(present).put('\n');
    EXPECT_EQ(next(GST_MESSAGE_DEVICE_ADDED), "ZOL camera SIM0001 (sim)");
    fs::remove(present);
    EXPECT_EQ(next(GST_MESSAGE_DEVICE_REMOVED), "ZOL camera SIM0001 (sim)");

    gst_device_monitor_stop(monitor);
    gst_object_unref(bus);
    gst_object_unref(monitor);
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
