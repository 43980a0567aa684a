// SPDX-License-Identifier: MIT
// Camera handles: each is a device context of its own, found and opened by
// the same connection code as the default camera, and its exports run the
// flat exports on that context (library_call.h's CameraCall).
#include <semaphore.h>

#include <cstdio>
#include <string>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "common/semaphore_wait.h"
#include "device_context.h"
#include "library_call.h"
#include "register_table.h"

struct ZOL_Camera {
    std::shared_ptr<zol::DeviceContext> context;
};

namespace zol {
namespace {

constexpr int kBadArgument = -1;
constexpr int kFrameCame = 0;
constexpr int kNoFrameInTime = 1;

// Runs `call` on the handle's camera; `bad` for a null handle.
template <typename Call>
int onCamera(ZOL_CAMERA* camera, int bad, Call call) {
    if (!camera) return bad;
    const CameraCall scope(camera->context);
    return call();
}

}  // namespace
}  // namespace zol

using namespace zol;

extern "C" ZOL_EXPORT int ZOL_OpenCamera(const char* device, ZOL_CAMERA** camera) {
    if (camera) *camera = nullptr;
    if (!device || !camera) return kBadArgument;
    const std::string selection(device);
    std::string error;
    std::shared_ptr<DeviceContext> context;
    if (selection.find(';') != std::string::npos)
        error = "ZOL_OpenCamera: a device string names one camera (\"" + selection + "\" has a ';')";
    else
        context = makeContext(selection, nullptr, &error);
    if (!context) {
        // The transport names the setting it knows; here it is the device string.
        const std::string setting = "ZOL_DEVICE: ";
        if (error.rfind(setting, 0) == 0) error = "ZOL_OpenCamera: " + error.substr(setting.size());
        std::fprintf(stderr, "ZOL_API: %s\n", error.c_str());
        return ZOL_CAMERA_MALFORMED;
    }
    if (!context->usable) return ZOL_CAMERA_NO_MEMORY;
    if (!holdCamera(context->cameraKey, context.get())) return ZOL_CAMERA_ALREADY_OPEN;
    openTrace();
    startDiscovery(*context);
    *camera = new ZOL_Camera{std::move(context)};
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_CloseCamera(ZOL_CAMERA* camera) {
    if (!camera) return kBadArgument;
    stopDiscovery(*camera->context);
    closeTrace();
    delete camera;
    return 0;
}

extern "C" ZOL_EXPORT int ZOL_CameraGetStatus(ZOL_CAMERA* camera, int* status) {
    return onCamera(camera, kBadArgument, [&] { return ZOL_GetStatus(status); });
}

extern "C" ZOL_EXPORT int ZOL_CameraGetNoCameraReason(ZOL_CAMERA* camera, char* buffer, int size) {
    return onCamera(camera, kBadArgument, [&] { return ZOL_GetNoCameraReason(buffer, size); });
}

extern "C" ZOL_EXPORT int ZOL_CameraGetDataSemaphore(ZOL_CAMERA* camera, ZOL_HANDLE* handle) {
    return onCamera(camera, kBadArgument, [&] { return ZOL_GetDataSemaphoHandle(handle); });
}

extern "C" ZOL_EXPORT int ZOL_CameraWaitFrame(ZOL_CAMERA* camera, int milliseconds) {
    if (!camera || milliseconds < 0) return kBadArgument;
    sem_t* sem = camera->context->frameSemaphore.load();
    if (!sem) return kBadArgument;
    if (!zolcommon::waitForRelease(sem, milliseconds, true)) return kNoFrameInTime;
    // The releases of frames that came meanwhile count as this one; bounded,
    // so that releases coming faster than they are taken cannot hold the caller.
    for (int i = 0; i < kSemaphoreMax && sem_trywait(sem) == 0; ++i) {}
    return kFrameCame;
}

extern "C" ZOL_EXPORT int ZOL_CameraGetFrame(ZOL_CAMERA* camera, unsigned char* buffer, unsigned int size,
                                             unsigned int* length, int* index) {
    return onCamera(camera, kBadArgument, [&] { return copyNewestFrame(buffer, size, length, index); });
}

extern "C" ZOL_EXPORT int ZOL_CameraGetIndex(ZOL_CAMERA* camera, int* index) {
    return onCamera(camera, kBadArgument, [&] { return ZOL_GetIndex(index); });
}

extern "C" ZOL_EXPORT int ZOL_CameraSetParameter(ZOL_CAMERA* camera, int parameter, int channel, int value) {
    return onCamera(camera, kBadArgument, [&] { return setParameterByIndex(parameter, channel, value); });
}

extern "C" ZOL_EXPORT int ZOL_CameraGetParameter(ZOL_CAMERA* camera, int parameter, int channel, int* value) {
    return onCamera(camera, kBadArgument, [&] { return getParameterByIndex(parameter, channel, value); });
}

extern "C" ZOL_EXPORT int ZOL_CameraSetDataFormat(ZOL_CAMERA* camera, int format) {
    return onCamera(camera, kBadArgument, [&] { return ZOL_Set_DataFormat(format); });
}

extern "C" ZOL_EXPORT int ZOL_CameraGetDataFormat(ZOL_CAMERA* camera, int* format) {
    return onCamera(camera, kBadArgument, [&] { return ZOL_Get_DataFormat(format); });
}

extern "C" ZOL_EXPORT int ZOL_CameraSaveParam(ZOL_CAMERA* camera) {
    return onCamera(camera, kBadArgument, [] { return ZOL_Save_Param(0); });
}

extern "C" ZOL_EXPORT int ZOL_CameraLoadParam(ZOL_CAMERA* camera) {
    return onCamera(camera, kBadArgument, [] { return ZOL_Load_Param(0); });
}

extern "C" ZOL_EXPORT int ZOL_CameraLoadDefaultParam(ZOL_CAMERA* camera) {
    return onCamera(camera, kBadArgument, [] { return ZOL_Load_Default_Param(0); });
}

namespace {
// The handle this thread bound (its context is bound in library_call.cpp).
thread_local ZOL_CAMERA* boundHandle = nullptr;
}  // namespace

extern "C" ZOL_EXPORT int ZOL_BindCamera(ZOL_CAMERA* camera, ZOL_CAMERA** previous) {
    if (previous) *previous = boundHandle;
    bindCamera(camera ? camera->context : nullptr);
    boundHandle = camera;
    return 0;
}
