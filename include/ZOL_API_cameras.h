// SPDX-License-Identifier: MIT
/*
 * ZOL_API_cameras: which cameras are connected, so that a program (or its
 * user) can choose one with ZOL_DEVICE=usb:serial=SN or
 * ZOL_DEVICE=usb:path=BUS-PORT[.PORT...] before ZOL_Init.
 * Added in version node ZOL_API_1.1 of libZOL_API.so.1; ZOL_GetNoCameraReason
 * in ZOL_API_1.2.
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
 * present=PATH option), none for ZOL_DEVICE=none.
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
