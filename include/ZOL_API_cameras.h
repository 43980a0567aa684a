// SPDX-License-Identifier: MIT
/*
 * ZOL_API_cameras: which cameras are connected, so that a program (or its
 * user) can choose one with ZOL_DEVICE=usb:serial=SN or
 * ZOL_DEVICE=usb:path=BUS-PORT[.PORT...] before ZOL_Init, and camera handles,
 * so that one program can work with several cameras at once.
 * Added in version node ZOL_API_1.1 of libZOL_API.so.1; ZOL_GetNoCameraReason
 * in ZOL_API_1.2; the camera handles in ZOL_API_1.3.
 */
#ifndef ZOL_API_CAMERAS_H
#define ZOL_API_CAMERAS_H

#include "ZOL_API.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one line per connected camera into `buffer`, as a NUL-terminated
 * text of at most `size` bytes (the NUL included):
 *
 *     SERIAL PATH\n
 *
 * SERIAL is the camera's USB serial-number string ("-" when it has none),
 * PATH its place: the bus number, then the port numbers from the root hub
 * down, as Linux names USB devices ("1-2.3"). Either of them, given to
 * ZOL_DEVICE as usb:serial=SERIAL or usb:path=PATH, selects that camera.
 *
 * Which cameras are listed follows ZOL_DEVICE: every camera on USB when it
 * is unset or starts with "usb" (also when it selects one of them; cameras
 * that another program uses are listed too), the simulated camera as
 * "SIM0001 sim" for ZOL_DEVICE=sim[:OPTIONS] while it is plugged in (its
 * present=PATH option; its serial=SN option lists it as "SN sim"), none for
 * ZOL_DEVICE=none. ZOL_DEVICE may name several cameras separated by ';'
 * ("sim:serial=SIM0001;sim:serial=SIM0002"): each is listed once, and
 * ZOL_Init uses the first.
 * No camera is claimed; the library need not be started, and a started
 * library keeps its camera.
 *
 * Returns the number of cameras listed (0: none; `buffer` holds ""), or
 *   -1  `buffer` is null or `size` is not positive;
 *   -2  the lines do not fit into `size` bytes (`buffer` holds "");
 *   -3  ZOL_DEVICE (or ZOL_USB_ID) is malformed; the library says why on
 *       standard error, as ZOL_Init does.
 */
ZOL_EXPORT int ZOL_ListCameras(char* buffer, int size);

/* What keeps the started library from a camera it found: writes the
 * reason into `buffer`, as a NUL-terminated text of at most `size` bytes
 * meant for the user (one or more lines, without a final newline):
 *
 *     camera in use by another program (process 1234)
 *
 * The library looks for the camera every 50 ms from ZOL_Init on; the
 * reason is that of its latest try, so ask it before ZOL_Term (after it,
 * and before ZOL_Init, nothing is known). ZOL_DIAG need not be set.
 *
 * Returns
 *    0  nothing keeps the library from a camera: a camera is open, none is
 *       present, or the library is not started (`buffer` holds "");
 *    1  a camera is there but another program has it open; the text
 *       names that program's process when it can be found (another
 *       user's processes cannot be looked into);
 *    2  a device that may be the camera is there but this user may not
 *       open it; the text names the device and how to get access;
 *   -1  `buffer` is null or `size` is not positive;
 *   -2  the text does not fit into `size` bytes (`buffer` holds "").
 */
ZOL_EXPORT int ZOL_GetNoCameraReason(char* buffer, int size);

/* ---- Camera handles (version node ZOL_API_1.3) ----
 *
 * A camera handle is one camera of its own, beside the flat interface of
 * ZOL_API.h: its own connection, frame ring and frame semaphore, found and
 * opened the way ZOL_Init finds and opens the default camera (looked for
 * every 50 ms, opened when it appears, closed when it goes, opened again when
 * it comes back). Handles on different cameras share nothing on the way of
 * their frames, so several cameras stream at once at their full rate. The
 * library need not be started with ZOL_Init; a started one keeps its default
 * camera.
 *
 * One camera is open in one place of a process at a time: a camera handle
 * has its camera from ZOL_OpenCamera to ZOL_CloseCamera, the flat interface
 * (the default camera, the first camera ZOL_DEVICE names) from ZOL_Init to
 * ZOL_Term. Opening a handle on a camera the process has open already
 * answers ZOL_CAMERA_ALREADY_OPEN. ZOL_Init naming a camera a handle has
 * still returns 0: its default camera stays without a camera (ZOL_GetStatus
 * 0, ZOL_GetNoCameraReason 1 with "camera in use by this program (opened
 * through another camera handle)") until the handle is closed, then the
 * library opens it. Cameras are told apart by their device string: the
 * serial of a simulated camera, usb:serial=SN and usb:path=PATH as written;
 * "usb" (the first USB camera) and a selection of the same camera by serial
 * or path are told apart only by the system, which lets one of them claim
 * the camera (the other sees it in use).
 *
 * Every function below may be called from any thread, also on one handle
 * from several threads at once, except ZOL_CloseCamera: a handle is used by
 * no other call once ZOL_CloseCamera on it has begun.
 */
typedef struct ZOL_Camera ZOL_CAMERA;

/* Results beyond 0, 1 and -1 of ZOL_OpenCamera. */
#define ZOL_CAMERA_MALFORMED (-3)     /* the device string is malformed */
#define ZOL_CAMERA_ALREADY_OPEN (-4)  /* the process has this camera open */
#define ZOL_CAMERA_NO_MEMORY (-5)     /* no room for its frame ring */

/* Opens a handle on the camera `device` names, a device string as
 * ZOL_DEVICE takes it: "usb" (the first USB camera found), "usb:serial=SN",
 * "usb:path=BUS-PORT[.PORT...]", "sim" or "sim:KEY=VALUE,..." (a simulated
 * camera of the handle's own; serial=SN names it), "none". One camera, no
 * ';'. The camera need not be connected: ZOL_CameraGetStatus tells when it
 * is. Returns 0 with the handle in *camera, -1 when an argument is null,
 * or ZOL_CAMERA_MALFORMED (the library says why on standard error),
 * ZOL_CAMERA_ALREADY_OPEN, ZOL_CAMERA_NO_MEMORY (*camera is then null). */
ZOL_EXPORT int ZOL_OpenCamera(const char* device, ZOL_CAMERA** camera);
/* Closes the camera and frees the handle (and its frame semaphore) once
 * calls still in flight on it have returned. 0, or -1 for a null handle. */
ZOL_EXPORT int ZOL_CloseCamera(ZOL_CAMERA* camera);

/* As ZOL_GetStatus and ZOL_GetNoCameraReason, for the handle's camera. */
ZOL_EXPORT int ZOL_CameraGetStatus(ZOL_CAMERA* camera, int* status);
ZOL_EXPORT int ZOL_CameraGetNoCameraReason(ZOL_CAMERA* camera, char* buffer, int size);

/* The frame stream. ZOL_CameraGetDataSemaphore: the handle's frame
 * semaphore (a sem_t*, released once per frame, at most 60 releases kept),
 * valid until ZOL_CloseCamera; never destroy it. ZOL_CameraWaitFrame waits
 * up to `milliseconds` on it and takes every release pending then, so a
 * backlog counts as one: 0 a frame came, 1 none came in time, -1 a null
 * handle or a negative time. ZOL_CameraGetFrame copies the newest frame as
 * ZOL_GetFrame does (same results) and puts its frame index (as
 * ZOL_CameraGetIndex counts it) into *index when `index` is not null.
 * ZOL_CameraGetIndex: the number of frames the camera sent since it was
 * last connected (0 while none), as ZOL_GetIndex counts them. */
ZOL_EXPORT int ZOL_CameraGetDataSemaphore(ZOL_CAMERA* camera, ZOL_HANDLE* handle);
ZOL_EXPORT int ZOL_CameraWaitFrame(ZOL_CAMERA* camera, int milliseconds);
ZOL_EXPORT int ZOL_CameraGetFrame(ZOL_CAMERA* camera, unsigned char* buffer, unsigned int size,
                                  unsigned int* length, int* index);
ZOL_EXPORT int ZOL_CameraGetIndex(ZOL_CAMERA* camera, int* index);

/* The parameters of ZOL_API.h's ZOL_Set_/ZOL_Get_ pairs, by index. */
enum ZOL_Parameter {
    ZOL_PARAMETER_CONTROL_MODE, /* channels 0-1 */
    ZOL_PARAMETER_BLACK_LEVEL,
    ZOL_PARAMETER_EXPOSURE_TIME,
    ZOL_PARAMETER_RAW_GAIN,
    ZOL_PARAMETER_CONTROL_TARGET,
    ZOL_PARAMETER_HYSTERESIS, /* channels 0-3 */
    ZOL_PARAMETER_CONTROL_SPEED,
    ZOL_PARAMETER_CONTROL_MONITOR, /* channels 0-1 */
    ZOL_PARAMETER_MIN_LIGHT_LEVEL,
    ZOL_PARAMETER_ALC_PARAM,
    ZOL_PARAMETER_LIGHT_LEVEL,
    ZOL_PARAMETER_AWB,
    ZOL_PARAMETER_GAIN_RB,      /* channels 0-1 */
    ZOL_PARAMETER_COLOR_MATRIX, /* channels 0-8 */
    ZOL_PARAMETER_GAIN_YC,      /* channels 0-2 */
    ZOL_PARAMETER_GAMMA,
    ZOL_PARAMETER_IMAGE_FLIP,
    ZOL_PARAMETER_IMAGE_ROTATION,
    ZOL_PARAMETER_DVI_IMAGE_SIZE,
    ZOL_PARAMETER_DP_CORR,
    ZOL_PARAMETER_FPN_CORR,
    ZOL_PARAMETER_NOISE_REDUCTION,
    ZOL_PARAMETER_EDGE_ENHANCEMENT,
    ZOL_PARAMETER_VFPN_CORR,
    ZOL_PARAMETER_DVI_RESOLUTION,
    ZOL_PARAMETER_CIS_CONNECT, /* read only */
    ZOL_PARAMETER_CIS_LIMIT_FLAG,
    ZOL_PARAMETER_CIS_CLOCK_PHASE,
    ZOL_PARAMETER_FPGA_VER, /* read only */
    ZOL_PARAMETER_COUNT
};

/* As the parameter's ZOL_Set_ and ZOL_Get_ (same results), on the handle's
 * camera; a parameter without channels takes channel 0. -1 also for a null
 * handle, an unknown parameter, or a write of a read-only one. */
ZOL_EXPORT int ZOL_CameraSetParameter(ZOL_CAMERA* camera, int parameter, int channel, int value);
ZOL_EXPORT int ZOL_CameraGetParameter(ZOL_CAMERA* camera, int parameter, int channel, int* value);
/* As ZOL_Set_DataFormat and ZOL_Get_DataFormat; -1 also for a null handle. */
ZOL_EXPORT int ZOL_CameraSetDataFormat(ZOL_CAMERA* camera, int format);
ZOL_EXPORT int ZOL_CameraGetDataFormat(ZOL_CAMERA* camera, int* format);
/* As ZOL_Save_Param, ZOL_Load_Param and ZOL_Load_Default_Param (same
 * results); -1 also for a null handle. */
ZOL_EXPORT int ZOL_CameraSaveParam(ZOL_CAMERA* camera);
ZOL_EXPORT int ZOL_CameraLoadParam(ZOL_CAMERA* camera);
ZOL_EXPORT int ZOL_CameraLoadDefaultParam(ZOL_CAMERA* camera);

/* Binds `camera` to the calling thread: from now on every function of
 * ZOL_API.h called on this thread works on that camera instead of the
 * default camera (ZOL_Init and ZOL_Term excepted: they start and stop the
 * default camera as ever), until the thread binds another handle or null
 * (the default camera again). For programs whose code calls the flat
 * functions (tables, EEPROM records, vendor requests) and now serves one
 * camera per thread. The handle bound before goes into *previous (when
 * `previous` is not null; null for none), so that code binding for a while
 * can bind it again afterwards. A bound handle that is closed answers as
 * without a camera. Returns 0. */
ZOL_EXPORT int ZOL_BindCamera(ZOL_CAMERA* camera, ZOL_CAMERA** previous);

#ifdef __cplusplus
}
#endif

/* Names for the results: those of every function in ZOL_API.h and those
 * documented above, with their values unchanged. Every function still
 * returns a plain int; the names are the header's alone, so a program that
 * uses them runs with any libZOL_API.so.1. */

/* Every function */
#define ZOL_OK 0              /* success */
#define ZOL_FAILED 1          /* no camera open (nothing sent), or the transfer failed */
#define ZOL_BAD_ARGUMENT (-1) /* a null pointer, a channel or size out of range */

/* ZOL_GetFrame */
#define ZOL_FRAME_NEW 0     /* a frame newer than the previous call's */
#define ZOL_FRAME_SAME 1    /* no frame since the previous call: the same one again */
#define ZOL_FRAME_NONE (-1) /* no frame yet since the stream started; nothing copied */

/* EEPROM persistence (ZOL_Save_Param to ZOL_Init_CISFlash), beside ZOL_OK,
 * ZOL_FAILED and ZOL_BAD_ARGUMENT */
#define ZOL_EEPROM_NO_SIGNATURE 2    /* the stored set has no signature */
#define ZOL_EEPROM_OTHER_VERSION 3   /* the stored set has another format version */
#define ZOL_EEPROM_BYTE5_NOT_ZERO 4  /* the stored set's byte 5 is not 0 */
#define ZOL_EEPROM_READ_FAILED 5     /* a read failed during a chunked load */
#define ZOL_EEPROM_NOT_READY 6       /* the EEPROM never became ready before a chunk */
#define ZOL_EEPROM_WRITE_FAILED 7    /* a chunk write failed */
#define ZOL_EEPROM_CHECK_FAILED (-2) /* ZOL_Check_CISFlash could not read the status or the header */

/* ZOL_Check_CISFlash's state */
#define ZOL_CISFLASH_ABSENT 0 /* no sensor-head EEPROM */
#define ZOL_CISFLASH_BLANK 1  /* present but not initialised */
#define ZOL_CISFLASH_INITIALISED 2

/* ZOL_ListCameras and ZOL_GetNoCameraReason, beside ZOL_BAD_ARGUMENT */
#define ZOL_TOO_SMALL (-2)        /* the text does not fit into `size` bytes */
#define ZOL_DEVICE_MALFORMED (-3) /* ZOL_DEVICE (or ZOL_USB_ID) is malformed */

/* ZOL_GetNoCameraReason */
#define ZOL_NO_CAMERA_REASON_NONE 0      /* nothing keeps the library from a camera */
#define ZOL_NO_CAMERA_REASON_IN_USE 1    /* another program has the camera open */
#define ZOL_NO_CAMERA_REASON_NO_ACCESS 2 /* this user may not open the device */

#endif
