// SPDX-License-Identifier: MIT
#include "zolsrc.h"

#include <gst/video/video.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "common/worker_thread.h"
#include "formats/camera_frame.h"
#include "formats/capture_picture.h"
#include "stream/frame_reader.h"
#include "frame_picture.h"
#include "parameter_properties.h"
#include "params/setting_data.h"

GST_DEBUG_CATEGORY_STATIC(zol_src_debug);
#define GST_CAT_DEFAULT zol_src_debug

namespace {

using zolparams::CameraParameter;
using zolparams::kParameterCount;

enum : guint {
    PROP_0,
    PROP_DEVICE,
    PROP_BOUNDARY,
    PROP_SETTINGS,
    PROP_FEATURES,
    PROP_TIMEOUT,
    PROP_MISSED_FRAMES,
    PROP_CAMERA,
    PROP_FIRST_PARAMETER,  // then one per row of the parameter table, by row id
};

constexpr guint kDefaultTimeoutMs = 3000;
// The longest single wait for the frame signal: stopping never waits longer.
constexpr int kFrameWaitMs = 50;
constexpr GstClockTime kReportInterval = GST_SECOND;
// The frame period assumed when the camera's own could not be measured.
constexpr GstClockTime kAssumedFramePeriod = GST_SECOND / 60;
// Frames read from the camera and not yet sent: a sink that keeps to the
// clock holds the streaming thread for up to the pipeline's latency, and the
// camera's frames go on meanwhile. More than this behind, the oldest is
// dropped (and counted as missed).
constexpr size_t kQueuedFrames = 8;
// The fewest buffers in the pool: one being filled, one downstream.
constexpr guint kMinBuffers = 2;
// The frame rate is measured at start over this many frame intervals, or
// for as long as kMeasureTime allows.
constexpr int kMeasuredIntervals = 24;
constexpr auto kMeasureTime = std::chrono::milliseconds(500);


bool cameraConnected(ZOL_CAMERA* camera) {
    int status = 0;
    return ZOL_CameraGetStatus(camera, &status) == 0 && status == 1;
}

// The calls of the parameter table (the library's flat functions) made on
// this thread while it lives go to `camera`, the element's own.
// Without a camera (the element is not started) it does nothing; the
// thread's own binding (the program's) is back afterwards.
class OnCamera {
public:
    explicit OnCamera(ZOL_CAMERA* camera) : bound_(camera != nullptr) {
        if (bound_) ZOL_BindCamera(camera, &previous_);
    }
    ~OnCamera() {
        if (bound_) ZOL_BindCamera(previous_, nullptr);
    }
    OnCamera(const OnCamera&) = delete;
    OnCamera& operator=(const OnCamera&) = delete;

private:
    bool bound_;
    ZOL_CAMERA* previous_ = nullptr;
};

// The camera the element opens: its `device`, else the first camera the
// environment's ZOL_DEVICE names, else "" (the first USB camera).
std::string deviceToOpen(const std::string& device) {
    if (!device.empty()) return device;
    const char* env = getenv("ZOL_DEVICE");
    const std::string setting = env ? env : "";
    return setting.substr(0, setting.find(';'));
}

}  // namespace

// Everything the element keeps, as C++ members.
struct ZolSrcState {
    // Properties (guarded by lock).
    std::mutex lock;
    std::string device;
    bool boundary = false;
    std::string settings;
    std::string features;
    guint timeoutMs = kDefaultTimeoutMs;
    // Values set on the element, written to the camera at start.
    std::array<std::optional<int>, kParameterCount> chosen;

    // The camera, from start to stop: a handle of the element's own.
    std::atomic<bool> open{false};
    std::atomic<ZOL_CAMERA*> camera{nullptr};
    int dataFormatAtStart = -1;         // restored at stop; -1 not read
    std::atomic<int> dataFormat{-1};    // set for the negotiated caps
    std::unique_ptr<zolstream::FrameReader> reader;
    std::atomic<bool> flushing{false};
    bool connected = true;  // as last seen by the capture thread
    // The camera's frame rate, measured at start (frames a second; 0 not
    // known), and its frame period.
    std::atomic<int> frameRate{0};
    std::atomic<GstClockTime> framePeriod{0};

    // The capture thread reads each new frame while the element plays, and
    // queues it with its arrival time for the streaming thread.
    struct Captured {
        std::vector<uint8_t> frame;
        int index = 0;
        GstClockTime arrival = GST_CLOCK_TIME_NONE;
    };
    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<Captured> queue;
    std::vector<std::vector<uint8_t>> spare;  // frame memory to use again
    zolcommon::WorkerThread capture{"zolsrc-capture"};
    GstVideoInfo info{};  // the negotiated picture
    bool boundaryInUse = false;
    std::vector<uint8_t> scratch;

    // Frames missed between two buffers, and their reports.
    std::atomic<guint64> missed{0};
    guint64 reported = 0;
    guint64 sent = 0;
    GstClockTime lastReport = GST_CLOCK_TIME_NONE;
    int lastIndex = -1;  // the capture thread's
};

struct _GstZolSrc {
    GstPushSrc parent;
    ZolSrcState* s;
};

G_DEFINE_TYPE(GstZolSrc, gst_zol_src, GST_TYPE_PUSH_SRC)

namespace {

// The pictures of the camera; `frameRate` its measured rate, 0 before start
// (any rate).
GstCaps* pictureCaps(bool boundary, int frameRate) {
    const int side = zolformats::capturePictureSide(boundary);
    GstCaps* caps = gst_caps_new_empty();
    for (const GstVideoFormat format : zolgst::kPictureFormats) {
        GstStructure* st = gst_structure_new("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(format),
                                             "width", G_TYPE_INT, side, "height", G_TYPE_INT, side,
                                             "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        if (frameRate > 0)
            gst_structure_set(st, "framerate", GST_TYPE_FRACTION, frameRate, 1, nullptr);
        else
            gst_structure_set(st, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
        // The camera's YCbCr is full range with the BT.601 matrix.
        if (!zolgst::lumaOnly(format)) gst_structure_set(st, "colorimetry", G_TYPE_STRING, "1:4:0:0", nullptr);
        gst_caps_append_structure(caps, st);
    }
    return caps;
}

GstCaps* templateCaps() {
    GstCaps* caps = pictureCaps(false, 0);
    gst_caps_append(caps, pictureCaps(true, 0));
    return caps;
}

const CameraParameter* parameterOfProperty(guint id) {
    if (id < PROP_FIRST_PARAMETER || id >= PROP_FIRST_PARAMETER + guint(kParameterCount)) return nullptr;
    return &zolparams::cameraParameters()[id - PROP_FIRST_PARAMETER];
}

// Posts the missed-frame count as a QoS message: at most once a second,
// and at stop when there is something not yet told.
void reportMissed(GstZolSrc* self, GstClockTime now, bool finalReport) {
    ZolSrcState& s = *self->s;
    const guint64 missed = s.missed.load();
    if (missed == s.reported) return;
    if (!finalReport && GST_CLOCK_TIME_IS_VALID(s.lastReport) && now - s.lastReport < kReportInterval) return;
    GstMessage* msg = gst_message_new_qos(GST_OBJECT(self), TRUE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE,
                                          GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE);
    gst_message_set_qos_stats(msg, GST_FORMAT_BUFFERS, s.sent, missed);
    gst_element_post_message(GST_ELEMENT(self), msg);
    GST_INFO_OBJECT(self, "%" G_GUINT64_FORMAT " camera frames missed so far", missed);
    s.reported = missed;
    s.lastReport = now;
}

GstClockTime runningTimeNow(GstZolSrc* self) {
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(self));
    if (!clock) return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
    return now >= base ? now - base : 0;
}

// Ends what start() began: the data format back as it was, the library stopped.
void closeCamera(GstZolSrc* self) {
    ZolSrcState& s = *self->s;
    s.capture.stop();
    if (!s.open.exchange(false)) return;
    if (s.dataFormatAtStart >= 0 && s.dataFormat >= 0 && s.dataFormat != s.dataFormatAtStart)
        ZOL_CameraSetDataFormat(s.camera, s.dataFormatAtStart);
    s.reader.reset();
    ZOL_CloseCamera(s.camera.exchange(nullptr));
}

void startCapture(GstZolSrc* self);

// The start's error when no camera came within the time-out.
// `known`: ZOL_GetNoCameraReason's answer (a camera held by another program,
// one this user may not open, or nothing known), with its text in `reason`.
void postNoCamera(GstZolSrc* self, const std::string& device, guint timeoutMs, int known, const char* reason) {
    const char* env = device.empty() ? nullptr : device.c_str();
    if (known == ZOL_NO_CAMERA_REASON_IN_USE)
        GST_ELEMENT_ERROR(self, RESOURCE, BUSY, ("No camera found within %u ms: %s", timeoutMs, reason),
                          ("ZOL_DEVICE=%s", env ? env : "(unset: USB cameras)"));
    else if (known == ZOL_NO_CAMERA_REASON_NO_ACCESS)
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("No camera found within %u ms: %s", timeoutMs, reason),
                          ("ZOL_DEVICE=%s", env ? env : "(unset: USB cameras)"));
    else
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No camera found within %u ms", timeoutMs),
                          ("ZOL_DEVICE=%s", env ? env : "(unset: USB cameras)"));
}

// The camera's frame rate in whole frames a second, from the arrivals of
// its first frames and their frame index. A busy machine only ever wakes up
// late, by a different amount each time, so the arrivals lie on or above the
// line of the camera's own timing: a first estimate (the median of the rates
// between arrivals at least half the measurement apart) is refined along
// that lower edge, through the least delayed arrival of the first and of the
// last third. 0 when the camera sends too few frames to tell.
int measureFrameRate(zolstream::FrameReader& reader) {
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    struct Arrival {
        int index;
        double seconds;
    };
    std::vector<Arrival> arrivals;
    while (int(arrivals.size()) <= kMeasuredIntervals && Clock::now() - begin < kMeasureTime) {
        if (!reader.waitSignal(kFrameWaitMs)) continue;
        const double now = std::chrono::duration<double>(Clock::now() - begin).count();
        const int index = reader.currentIndex();
        if (!arrivals.empty() && index <= arrivals.back().index) {
            if (index < arrivals.back().index) arrivals.clear();  // the camera started counting afresh
            if (index == arrivals.back().index) continue;
        }
        arrivals.push_back({index, now});
    }
    if (arrivals.size() < 6) return 0;
    const int span = arrivals.back().index - arrivals.front().index;
    std::vector<double> periods;
    for (size_t i = 0; i < arrivals.size(); ++i)
        for (size_t j = i + 1; j < arrivals.size(); ++j) {
            const int frames = arrivals[j].index - arrivals[i].index;
            const double seconds = arrivals[j].seconds - arrivals[i].seconds;
            if (2 * frames >= span && seconds > 0) periods.push_back(seconds / frames);
        }
    if (periods.empty()) return 0;
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    double period = periods[periods.size() / 2];
    const size_t third = arrivals.size() / 3;
    for (int round = 0; round < 2; ++round) {
        auto leastDelayed = [&](size_t from, size_t to) {
            size_t best = from;
            for (size_t k = from; k < to; ++k)
                if (arrivals[k].seconds - arrivals[k].index * period <
                    arrivals[best].seconds - arrivals[best].index * period)
                    best = k;
            return arrivals[best];
        };
        const Arrival first = leastDelayed(0, third);
        const Arrival last = leastDelayed(arrivals.size() - third, arrivals.size());
        if (last.index <= first.index || last.seconds <= first.seconds) break;
        period = (last.seconds - first.seconds) / (last.index - first.index);
    }
    return period > 0 ? std::max(1, int(1.0 / period + 0.5)) : 0;
}

// What a start uses, taken from the properties and checked before the
// camera is touched.
struct StartPlan {
    std::string device;
    std::string settings;
    guint timeoutMs = 0;
    std::array<std::optional<int>, kParameterCount> chosen;
    std::vector<zolgst::Feature> features;
    zolparams::SettingValues values{};
};

// The properties, the features and the setting data file checked: false
// (with the start's one error posted) when one of them cannot be used.
bool checkStart(GstZolSrc* self, StartPlan* plan) {
    ZolSrcState& s = *self->s;
    std::string features;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        plan->device = s.device;
        plan->settings = s.settings;
        features = s.features;
        plan->timeoutMs = s.timeoutMs;
        plan->chosen = s.chosen;
        s.boundaryInUse = s.boundary;
    }

    std::string why;
    for (const CameraParameter& p : zolparams::cameraParameters()) {
        const auto& value = plan->chosen[size_t(p.id)];
        if (value && !zolgst::checkChosenValue(p, *value, &why)) {
            GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Bad property: %s", why.c_str()),
                              ("nothing was sent to the camera"));
            return false;
        }
    }
    if (!zolgst::parseFeatures(features, &plan->features, &why)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Bad features: %s", why.c_str()),
                          ("features=\"%s\"; nothing was sent to the camera", features.c_str()));
        return false;
    }
    if (!plan->settings.empty() &&
        zolparams::readSettingDataFile(plan->settings, &plan->values, &why) != zolparams::SettingDataResult::Done) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Cannot use the setting data file \"%s\": %s", plan->settings.c_str(), why.c_str()),
                          ("nothing was sent to the camera"));
        return false;
    }
    return true;
}

// Opens the element's own handle on its camera and waits up to the time-out
// for the camera: false (with the start's one error posted) when the device
// cannot be opened or no camera came.
bool openHandle(GstZolSrc* self, const StartPlan& plan) {
    ZolSrcState& s = *self->s;
    const std::string device = deviceToOpen(plan.device);
    ZOL_CAMERA* camera = nullptr;
    const int opened = ZOL_OpenCamera(device.c_str(), &camera);
    if (opened == ZOL_CAMERA_ALREADY_OPEN) {
        GST_ELEMENT_ERROR(self, RESOURCE, BUSY, ("The camera \"%s\" is open already in this program", device.c_str()),
                          ("another zolsrc, or a camera handle, of this process has it"));
        return false;
    }
    if (opened != 0) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Cannot open the camera \"%s\"", device.c_str()),
                          ("ZOL_OpenCamera answered %d", opened));
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.timeoutMs);
    while (!cameraConnected(camera) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!cameraConnected(camera)) {
        // Why a camera that is there was not opened (held by another program,
        // not ours to open), as the handle knows it while it is open.
        char reason[1024];
        const int known = ZOL_CameraGetNoCameraReason(camera, reason, sizeof reason);
        ZOL_CloseCamera(camera);
        postNoCamera(self, device, plan.timeoutMs, known, reason);
        return false;
    }
    s.camera = camera;
    s.open = true;
    s.connected = true;
    return true;
}

// Sends the setting data file, the properties and the features to the open
// camera, and measures its frame rate: false (with the start's one error
// posted, the camera closed) when the camera refuses one of them.
bool applyStart(GstZolSrc* self, const StartPlan& plan) {
    ZolSrcState& s = *self->s;
    s.dataFormatAtStart = -1;
    s.dataFormat = -1;
    int format = 0;
    if (ZOL_CameraGetDataFormat(s.camera, &format) == 0) s.dataFormatAtStart = format;

    std::string failed;
    {
        const OnCamera onCamera(s.camera);
        std::string why;
        if (!plan.settings.empty() && zolparams::sendSettingValues(plan.values, &why) != zolparams::SettingDataResult::Done)
            failed = why;
        for (const CameraParameter& p : zolparams::cameraParameters()) {
            const auto& value = plan.chosen[size_t(p.id)];
            if (failed.empty() && value && !p.write(*value).ok()) failed = std::string(p.setter) + " failed";
        }
        for (const zolgst::Feature& f : plan.features)
            if (failed.empty() && !f.parameter->write(f.value).ok()) failed = std::string(f.parameter->setter) + " failed";
    }
    if (!failed.empty()) {
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Cannot set up the camera: %s", failed.c_str()), (nullptr));
        closeCamera(self);
        return false;
    }

    s.reader = std::make_unique<zolstream::FrameReader>(s.camera.load());
    const int frameRate = measureFrameRate(*s.reader);
    s.frameRate = frameRate;
    s.framePeriod = frameRate > 0 ? GST_SECOND / GstClockTime(frameRate) : 0;
    if (frameRate > 0)
        GST_INFO_OBJECT(self, "the camera sends %d frames a second", frameRate);
    else
        GST_WARNING_OBJECT(self, "the camera's frame rate could not be measured");
    s.missed = 0;
    s.reported = 0;
    s.sent = 0;
    s.lastReport = GST_CLOCK_TIME_NONE;
    s.lastIndex = -1;
    return true;
}

// Opens the camera for a start: everything is checked before the camera is
// touched; a start that cannot be made posts one error that says why.
bool openCamera(GstZolSrc* self) {
    StartPlan plan;
    return checkStart(self, &plan) && openHandle(self, plan) && applyStart(self, plan);
}

// The camera is opened before the base class starts, so that a start that
// fails posts its own error only (the base class adds a second one for a
// start() that fails).
GstStateChangeReturn zolChangeState(GstElement* element, GstStateChange transition) {
    GstZolSrc* self = GST_ZOL_SRC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && !openCamera(self)) return GST_STATE_CHANGE_FAILURE;
    // Frames are captured while playing only: frames kept while paused
    // would be stamped for a clock that has moved on. The capture starts
    // afresh when playing again, without the frames of the pause as missed.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING) startCapture(self);
    if (transition == GST_STATE_CHANGE_PLAYING_TO_PAUSED) {
        ZolSrcState& s = *self->s;
        s.capture.stop();
        std::lock_guard<std::mutex> hold(s.queueLock);
        s.queue.clear();
    }
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_zol_src_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && result == GST_STATE_CHANGE_FAILURE) closeCamera(self);
    return result;
}

gboolean zolStart(GstBaseSrc* base) {
    // The camera was opened by the state change (zolChangeState).
    return GST_ZOL_SRC(base)->s->open ? TRUE : FALSE;
}

gboolean zolStop(GstBaseSrc* base) {
    GstZolSrc* self = GST_ZOL_SRC(base);
    reportMissed(self, GST_CLOCK_TIME_NONE, true);
    closeCamera(self);
    {
        std::lock_guard<std::mutex> hold(self->s->queueLock);
        self->s->queue.clear();
    }
    return TRUE;
}

GstCaps* zolGetCaps(GstBaseSrc* base, GstCaps* filter) {
    GstZolSrc* self = GST_ZOL_SRC(base);
    bool boundary = false;
    int frameRate = 0;
    if (self->s->open) {
        boundary = self->s->boundaryInUse;
        frameRate = self->s->frameRate;
    } else {
        std::lock_guard<std::mutex> hold(self->s->lock);
        boundary = self->s->boundary;
    }
    GstCaps* caps = pictureCaps(boundary, frameRate);
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Of the formats downstream takes, the element's own order decides (colour
// before grey, 16 bits before 8), not the order of the peer's list: a
// converter downstream would otherwise pick grey for a colour camera.
GstCaps* zolFixate(GstBaseSrc* base, GstCaps* caps) {
    for (const GstVideoFormat format : zolgst::kPictureFormats) {
        GstCaps* one = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(format),
                                           nullptr);
        if (gst_caps_can_intersect(caps, one)) {
            GstCaps* picked = gst_caps_intersect(caps, one);
            gst_caps_unref(one);
            gst_caps_unref(caps);
            return GST_BASE_SRC_CLASS(gst_zol_src_parent_class)->fixate(base, picked);
        }
        gst_caps_unref(one);
    }
    return GST_BASE_SRC_CLASS(gst_zol_src_parent_class)->fixate(base, caps);
}

gboolean zolSetCaps(GstBaseSrc* base, GstCaps* caps) {
    GstZolSrc* self = GST_ZOL_SRC(base);
    ZolSrcState& s = *self->s;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return FALSE;
    const int wanted = zolgst::lumaOnly(GST_VIDEO_INFO_FORMAT(&info)) ? zolformats::kLumaOnlyDataFormat : 0;
    if (s.open && wanted != s.dataFormat) {
        if (ZOL_CameraSetDataFormat(s.camera, wanted) != 0) {
            GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Cannot set the camera's data format"),
                              ("ZOL_CameraSetDataFormat(%d) failed", wanted));
            return FALSE;
        }
        s.dataFormat = wanted;
    }
    s.info = info;
    GST_DEBUG_OBJECT(self, "negotiated %" GST_PTR_FORMAT, caps);
    return TRUE;
}

// The buffers come from a video buffer pool: downstream's when it proposes
// one, else one of the element's own, for the negotiated picture. Each
// buffer carries a GstVideoMeta when downstream reads it; the pictures are
// written through the mapped frame's strides (the meta's when there is one),
// so any layout the pool gives is filled correctly.
gboolean zolDecideAllocation(GstBaseSrc* base, GstQuery* query) {
    GstZolSrc* self = GST_ZOL_SRC(base);
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps)) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Cannot set up a buffer pool"), ("no video caps to allocate for"));
        return FALSE;
    }
    const guint size = guint(GST_VIDEO_INFO_SIZE(&info));

    GstBufferPool* pool = nullptr;
    guint min = 0;
    guint max = 0;
    const bool proposed = gst_query_get_n_allocation_pools(query) > 0;
    if (proposed) {
        guint proposedSize = 0;
        gst_query_parse_nth_allocation_pool(query, 0, &pool, &proposedSize, &min, &max);
    }
    if (pool && !GST_IS_VIDEO_BUFFER_POOL(pool)) {
        gst_object_unref(pool);
        pool = nullptr;
    }
    if (!pool) pool = gst_video_buffer_pool_new();
    // Downstream keeps `min` buffers; the element fills one more at a time
    // (two at the least). No upper bound unless downstream sets one:
    // a streaming thread that waited for a free buffer would leave the
    // capture queue to drop frames as missed while downstream catches up.
    min = std::max(min + 1, kMinBuffers);
    if (max != 0) max = std::max(max, min);

    GstAllocator* allocator = nullptr;
    GstAllocationParams params;
    gst_allocation_params_init(&params);
    if (gst_query_get_n_allocation_params(query) > 0)
        gst_query_parse_nth_allocation_param(query, 0, &allocator, &params);

    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, min, max);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    bool configured = gst_buffer_pool_set_config(pool, config);
    if (!configured) {
        // The pool changed the configuration to one it takes: use it when
        // its buffers still hold the picture.
        config = gst_buffer_pool_get_config(pool);
        if (gst_buffer_pool_config_validate_params(config, caps, size, min, max))
            configured = gst_buffer_pool_set_config(pool, config);  // takes the configuration
        else
            gst_structure_free(config);
    }
    if (allocator) gst_object_unref(allocator);
    if (!configured) {
        gst_object_unref(pool);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Cannot set up a buffer pool"), (nullptr));
        return FALSE;
    }
    if (proposed)
        gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
    else
        gst_query_add_allocation_pool(query, pool, size, min, max);
    GST_DEBUG_OBJECT(self, "buffers from %" GST_PTR_FORMAT ", %u to %u of %u bytes", pool, min, max, size);
    gst_object_unref(pool);
    return TRUE;
}

gboolean zolUnlock(GstBaseSrc* base) {
    ZolSrcState& s = *GST_ZOL_SRC(base)->s;
    {
        std::lock_guard<std::mutex> hold(s.queueLock);
        s.flushing = true;
    }
    s.queueChanged.notify_all();
    return TRUE;
}

gboolean zolUnlockStop(GstBaseSrc* base) {
    ZolSrcState& s = *GST_ZOL_SRC(base)->s;
    std::lock_guard<std::mutex> hold(s.queueLock);
    s.flushing = false;
    return TRUE;
}

// Notices the camera going and coming back: one warning when it goes, the
// data format set again and the frame count started afresh when it is back.
void followConnection(GstZolSrc* self) {
    ZolSrcState& s = *self->s;
    const bool now = cameraConnected(s.camera);
    if (now == s.connected) return;
    s.connected = now;
    if (!now) {
        GST_ELEMENT_WARNING(self, RESOURCE, READ, ("The camera was unplugged; waiting for it to come back"),
                            ("no buffers until the camera is connected again"));
        return;
    }
    if (s.dataFormat >= 0) ZOL_CameraSetDataFormat(s.camera, s.dataFormat);
    s.lastIndex = -1;
    s.reader->restart();
    GST_ELEMENT_INFO(self, RESOURCE, READ, ("The camera is back; streaming again"), (nullptr));
}

// A live source. Buffers carry their arrival time on the pipeline clock, and
// the latency gives sinks that keep to the clock one frame period for the
// conversion and the way downstream; frames wait in the element's queue
// meanwhile, up to kQueuedFrames of them (the most latency it can take).
gboolean zolQuery(GstBaseSrc* base, GstQuery* query) {
    if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY)
        return GST_BASE_SRC_CLASS(gst_zol_src_parent_class)->query(base, query);
    const GstClockTime measured = GST_ZOL_SRC(base)->s->framePeriod;
    const GstClockTime period = measured != 0 ? measured : kAssumedFramePeriod;
    gst_query_set_latency(query, TRUE, period, period * kQueuedFrames);
    return TRUE;
}

// The capture thread's work: each new valid frame the camera sends is
// queued with its arrival time; a gap in the frame index, or a queue that
// downstream does not empty in time, is counted as missed frames.
void captureFrames(GstZolSrc* self, const std::stop_token& stop) {
    ZolSrcState& s = *self->s;
    while (!stop.stop_requested()) {
        const zolstream::FrameWait wait = s.reader->waitSignal(kFrameWaitMs, stop);
        if (wait == zolstream::FrameWait::Stopped) return;
        if (wait == zolstream::FrameWait::TimedOut) {
            followConnection(self);
            continue;
        }
        const GstClockTime arrival = runningTimeNow(self);
        if (!s.connected) followConnection(self);
        if (!s.reader->readNew()) continue;
        if (!s.reader->valid()) continue;
        const int index = s.reader->index();
        if (s.lastIndex >= 0 && index > s.lastIndex + 1) s.missed += guint64(index - s.lastIndex - 1);
        s.lastIndex = index;  // a smaller index: the camera started counting afresh
        {
            std::lock_guard<std::mutex> hold(s.queueLock);
            ZolSrcState::Captured captured;
            if (s.queue.size() >= kQueuedFrames) {
                captured.frame = std::move(s.queue.front().frame);
                s.queue.pop_front();
                ++s.missed;
            } else if (!s.spare.empty()) {
                captured.frame = std::move(s.spare.back());
                s.spare.pop_back();
            }
            captured.frame.assign(s.reader->frame(), s.reader->frame() + s.reader->length());
            captured.index = index;
            captured.arrival = arrival;
            s.queue.push_back(std::move(captured));
        }
        s.queueChanged.notify_one();
    }
}

void startCapture(GstZolSrc* self) {
    ZolSrcState& s = *self->s;
    if (!s.reader || s.capture.running()) return;
    s.reader->restart();
    s.reader->discardSignals();
    s.lastIndex = -1;
    s.capture.start([self](std::stop_token stop) { captureFrames(self, stop); });
}

GstFlowReturn zolCreate(GstPushSrc* push, GstBuffer** out) {
    GstZolSrc* self = GST_ZOL_SRC(push);
    ZolSrcState& s = *self->s;
    if (!s.open || !s.reader) return GST_FLOW_FLUSHING;
    ZolSrcState::Captured captured;
    {
        std::unique_lock<std::mutex> hold(s.queueLock);
        s.queueChanged.wait(hold, [&] { return s.flushing || !s.queue.empty(); });
        if (s.flushing) return GST_FLOW_FLUSHING;
        captured = std::move(s.queue.front());
        s.queue.pop_front();
    }
    auto giveBack = [&] {
        std::lock_guard<std::mutex> hold(s.queueLock);
        s.spare.push_back(std::move(captured.frame));
    };

    GstBuffer* buffer = nullptr;
    GstBufferPool* pool = gst_base_src_get_buffer_pool(GST_BASE_SRC(push));
    const GstFlowReturn acquired =
        pool ? gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr) : GST_FLOW_NOT_NEGOTIATED;
    if (pool) gst_object_unref(pool);
    if (acquired != GST_FLOW_OK) {
        giveBack();
        return s.flushing || acquired == GST_FLOW_FLUSHING ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
    GstVideoFrame picture;
    if (!gst_video_frame_map(&picture, &s.info, buffer, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        giveBack();
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Cannot map a buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    zolgst::fillPicture(&picture, captured.frame.data(), s.boundaryInUse, &s.scratch);
    gst_video_frame_unmap(&picture);
    giveBack();
    GST_BUFFER_PTS(buffer) = captured.arrival;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    const GstClockTime period = s.framePeriod;
    GST_BUFFER_DURATION(buffer) = period != 0 ? period : GST_CLOCK_TIME_NONE;
    GST_BUFFER_OFFSET(buffer) = guint64(captured.index);
    GST_BUFFER_OFFSET_END(buffer) = guint64(captured.index) + 1;
    ++s.sent;
    reportMissed(self, captured.arrival, false);
    *out = buffer;
    return GST_FLOW_OK;
}

void zolSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstZolSrc* self = GST_ZOL_SRC(object);
    ZolSrcState& s = *self->s;
    std::lock_guard<std::mutex> hold(s.lock);
    switch (id) {
    case PROP_DEVICE: s.device = g_value_get_string(value) ? g_value_get_string(value) : ""; return;
    case PROP_BOUNDARY: s.boundary = g_value_get_boolean(value); return;
    case PROP_SETTINGS: s.settings = g_value_get_string(value) ? g_value_get_string(value) : ""; return;
    case PROP_FEATURES: s.features = g_value_get_string(value) ? g_value_get_string(value) : ""; return;
    case PROP_TIMEOUT: s.timeoutMs = g_value_get_uint(value); return;
    default: break;
    }
    const CameraParameter* p = parameterOfProperty(id);
    if (!p) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const int v = p->kind == zolparams::Kind::Choice ? g_value_get_enum(value) : g_value_get_int(value);
    std::string why;
    if (!zolgst::checkChosenValue(*p, v, &why)) {
        // Before the start the value is kept, and the start fails on it.
        if (s.open) {
            GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("Bad property: %s", why.c_str()),
                                ("not sent to the camera"));
            return;
        }
    }
    s.chosen[size_t(p->id)] = v;
    const OnCamera onCamera(s.camera);
    if (s.open && !p->write(v).ok())
        GST_ELEMENT_WARNING(self, RESOURCE, WRITE, ("Cannot set %s on the camera", p->name), ("%s failed", p->setter));
}

void zolGetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstZolSrc* self = GST_ZOL_SRC(object);
    ZolSrcState& s = *self->s;
    std::lock_guard<std::mutex> hold(s.lock);
    switch (id) {
    case PROP_DEVICE: g_value_set_string(value, s.device.c_str()); return;
    case PROP_BOUNDARY: g_value_set_boolean(value, s.boundary); return;
    case PROP_SETTINGS: g_value_set_string(value, s.settings.c_str()); return;
    case PROP_FEATURES: g_value_set_string(value, s.features.c_str()); return;
    case PROP_TIMEOUT: g_value_set_uint(value, s.timeoutMs); return;
    case PROP_MISSED_FRAMES: g_value_set_uint64(value, s.missed.load()); return;
    case PROP_CAMERA: g_value_set_pointer(value, s.camera.load()); return;
    default: break;
    }
    const CameraParameter* p = parameterOfProperty(id);
    if (!p) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    // The camera's value while it is open; otherwise what was set, or the default.
    int v = s.chosen[size_t(p->id)].value_or(p->defaultValue);
    int read = 0;
    const OnCamera onCamera(s.camera);
    if (s.open && p->read(&read).ok()) v = read;
    if (p->kind == zolparams::Kind::Choice)
        g_value_set_enum(value, v);
    else
        g_value_set_int(value, v);
}

void zolFinalize(GObject* object) {
    GstZolSrc* self = GST_ZOL_SRC(object);
    self->s->capture.stop();
    delete self->s;
    self->s = nullptr;
    G_OBJECT_CLASS(gst_zol_src_parent_class)->finalize(object);
}

}  // namespace

static void gst_zol_src_class_init(GstZolSrcClass* klass) {
    GST_DEBUG_CATEGORY_INIT(zol_src_debug, "zolsrc", 0, "ZOL camera source");
    GObjectClass* gobject = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);

    gobject->set_property = zolSetProperty;
    gobject->get_property = zolGetProperty;
    gobject->finalize = zolFinalize;

    const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        gobject, PROP_DEVICE,
        g_param_spec_string("device", "Device",
                            "The camera as ZOL_DEVICE names it (usb, sim, sim:KEY=VALUE,...); empty: the "
                            "environment's ZOL_DEVICE",
                            "", rw));
    g_object_class_install_property(
        gobject, PROP_BOUNDARY,
        g_param_spec_boolean("boundary", "Boundary",
                             "Send the boundary pixels too: 202 x 202 pictures instead of 200 x 200", FALSE, rw));
    g_object_class_install_property(
        gobject, PROP_SETTINGS,
        g_param_spec_string("settings", "Setting data file",
                            "A setting data file (.zol) sent to the camera at start; it is checked whole first and a "
                            "bad file fails the start with nothing sent",
                            "", rw));
    g_object_class_install_property(
        gobject, PROP_FEATURES,
        g_param_spec_string("features", "Features",
                            "Parameters set at start, in order, after the setting data file and the properties: "
                            "\"NAME=VALUE ...\" (a name as zolctl list or the property shows it, a value a number or a "
                            "list item)",
                            "", rw));
    g_object_class_install_property(
        gobject, PROP_TIMEOUT,
        g_param_spec_uint("timeout", "Timeout", "How long the start waits for the camera (ms)", 0, 600000,
                          kDefaultTimeoutMs, rw));
    g_object_class_install_property(
        gobject, PROP_MISSED_FRAMES,
        g_param_spec_uint64("missed-frames", "Missed frames",
                            g_intern_string(("Camera frames that went by without a buffer since the start: gaps "
                                             "in the frame index, and frames dropped when downstream fell more "
                                             "than " + std::to_string(kQueuedFrames) + " frames behind")
                                                .c_str()),
                            0,
                            G_MAXUINT64, 0, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        gobject, PROP_CAMERA,
        g_param_spec_pointer("camera", "Camera",
                             "The element's camera handle (a ZOL_CAMERA* of ZOL_API_cameras.h) from start to stop, "
                             "for the program's own calls on the same camera; NULL otherwise",
                             GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    for (const CameraParameter& p : zolparams::cameraParameters())
        if (zolgst::shownByViewer(p))
            g_object_class_install_property(gobject, PROP_FIRST_PARAMETER + guint(p.id), zolgst::parameterSpec(p));

    gst_element_class_set_static_metadata(
        element, "ZOL camera source", "Source/Video",
        "The ZOL USB camera's live picture, every frame in order; the frame rate in the caps is the camera's, "
        "measured over its first frames at start",
        "ZOL camera tools");
    element->change_state = zolChangeState;
    GstCaps* caps = templateCaps();
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    base->start = zolStart;
    base->stop = zolStop;
    base->get_caps = zolGetCaps;
    base->fixate = zolFixate;
    base->set_caps = zolSetCaps;
    base->decide_allocation = zolDecideAllocation;
    base->unlock = zolUnlock;
    base->unlock_stop = zolUnlockStop;
    base->query = zolQuery;
    push->create = zolCreate;
}

static void gst_zol_src_init(GstZolSrc* self) {
    self->s = new ZolSrcState;
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
