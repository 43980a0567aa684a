// SPDX-License-Identifier: MIT
// zolsrc's own CPU per frame: the process's CPU time per frame of a pipeline
// "zolsrc ! video/x-raw,format=F ! fakesink" on the simulated camera, beside
// the floor, the same camera read in the same process through the public
// interface by a bare reader (frame signal, index, frame copy: the reader
// the element uses). Floor and element run alternately in pairs, so that
// both of a pair see the same machine; the median of the pairs' differences
// is the element's own cost. Frames missed are the gaps in the camera's
// frame index. ZOL_BENCH_PAIRS (default 3) and ZOL_BENCH_SECONDS (default 3)
// set the number of pairs and the measured time of each run.
#include <gst/gst.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "formats/camera_frame.h"
#include "stream/frame_reader.h"

namespace {

struct Run {
    long frames = 0;
    long missed = 0;
    double msPerFrame = 0;
};

int envNumber(const char* name, int fallback) {
    const char* v = getenv(name);
    return v && atoi(v) > 0 ? atoi(v) : fallback;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool connectedWithin(int ms) {
    for (int waited = 0; waited < ms; waited += 5) {
        int status = 0;
        if (ZOL_GetStatus(&status) == 0 && status == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The floor: the library streaming to a bare reader, in the data format the
// picture format asks for (1: luma only).
Run floorRun(const std::string& device, int dataFormat, int seconds) {
    Run run;
    setenv("ZOL_DEVICE", device.c_str(), 1);
    ZOL_Init();
    if (!connectedWithin(3000)) {
        std::fprintf(stderr, "no camera\n");
        ZOL_Term();
        return run;
    }
    ZOL_Set_DataFormat(dataFormat);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::atomic<bool> going{true};
    long frames = 0, missed = 0;
    const double cpu0 = processCpuSeconds();
    std::thread reader([&] {
        pthread_setname_np(pthread_self(), "bench-floor");
        zolstream::FrameReader source;
        int last = -1;
        while (going) {
            if (!source.waitSignal(50) || !source.readNew()) continue;
            if (zolformats::checkFrame(source.frame(), source.length()) != zolformats::FrameCheck::Valid) continue;
            if (last >= 0 && source.index() > last + 1) missed += source.index() - last - 1;
            last = source.index();
            ++frames;
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    going = false;
    reader.join();
    const double cpu = processCpuSeconds() - cpu0;
    ZOL_Set_DataFormat(0);
    ZOL_Term();
    unsetenv("ZOL_DEVICE");
    run.frames = frames;
    run.missed = missed;
    run.msPerFrame = frames ? cpu * 1000.0 / double(frames) : 0;
    return run;
}

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
    ++*static_cast<std::atomic<long>*>(counter);
    return GST_PAD_PROBE_OK;
}

// The element: the same camera through zolsrc into fakesink.
Run elementRun(const std::string& device, const char* format, int seconds) {
    Run run;
    const std::string text = "zolsrc name=src device=" + device + " ! video/x-raw,format=" + format + " ! fakesink";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
    if (error) {
        std::fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
        return run;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstPad* pad = gst_element_get_static_pad(src, "src");
    std::atomic<long> buffers{0};
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &buffers, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        std::fprintf(stderr, "the pipeline did not start\n");
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        guint64 missed0 = 0, missed1 = 0;
        g_object_get(src, "missed-frames", &missed0, nullptr);
        const long frames0 = buffers.load();
        const double cpu0 = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = processCpuSeconds() - cpu0;
        const long frames = buffers.load() - frames0;
        g_object_get(src, "missed-frames", &missed1, nullptr);
        run.frames = frames;
        run.missed = long(missed1 - missed0);
        run.msPerFrame = frames ? cpu * 1000.0 / double(frames) : 0;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pad);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("GST_PLUGIN_PATH")) setenv("GST_PLUGIN_PATH", ZOL_GST_PLUGIN_DIR, 1);
    gst_init(&argc, &argv);
    const int pairs = envNumber("ZOL_BENCH_PAIRS", 3);
    const int seconds = envNumber("ZOL_BENCH_SECONDS", 3);
    struct Config {
        int fps;
        const char* format;
        int dataFormat;
    };
    const Config configs[] = {{60, "GRAY16_LE", 1}, {60, "GRAY8", 1}, {240, "GRAY16_LE", 1}, {240, "GRAY8", 1}};
    std::printf("%-5s %-10s %12s %12s %12s %10s %10s\n", "fps", "format", "floor ms/f", "zolsrc ms/f", "own ms/f",
                "missed", "floor mis.");
    for (const Config& c : configs) {
        const std::string device = "sim:fps=" + std::to_string(c.fps);
        std::vector<double> floors, elements, own;
        long missed = 0, floorMissed = 0, frames = 0;
        for (int i = 0; i < pairs; ++i) {
            const Run f = floorRun(device, c.dataFormat, seconds);
            const Run e = elementRun(device, c.format, seconds);
            floors.push_back(f.msPerFrame);
            elements.push_back(e.msPerFrame);
            own.push_back(e.msPerFrame - f.msPerFrame);
            missed += e.missed;
            floorMissed += f.missed;
            frames += e.frames;
        }
        std::printf("%-5d %-10s %12.4f %12.4f %12.4f %10ld %10ld   (%ld element frames, %d pairs of %d s)\n", c.fps,
                    c.format, median(floors), median(elements), median(own), missed, floorMissed, frames, pairs,
                    seconds);
        std::fflush(stdout);
    }
    gst_deinit();
    return 0;
}
