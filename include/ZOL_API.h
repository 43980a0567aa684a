// SPDX-License-Identifier: MIT
/*
 * ZOL_API: the device library of the ZOL USB camera.
 *
 * Every function returns an int: 0 success, 1 no camera open or the transfer
 * failed, -1 bad argument. The persistence functions add the codes 2..7 and -2;
 * ZOL_GetFrame answers 0 (new frame), 1 (same frame again), -1 (no frame yet).
 * Outputs go into caller-owned buffers; the library allocates nothing for a caller.
 */
#ifndef ZOL_API_H
#define ZOL_API_H

#if defined(ZOL_API_BUILD)
#define ZOL_EXPORT __attribute__((visibility("default")))
#else
#define ZOL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The frame semaphore: a sem_t* on Linux. Wait on it with sem_timedwait,
 * sem_clockwait or sem_trywait; never destroy it. ZOL_GetDataSemaphoHandle
 * answers -1 (and a null handle) before ZOL_Init and after ZOL_Term. */
typedef void* ZOL_HANDLE;

/* Lifecycle and connection. Calls made on other threads while ZOL_Init or
 * ZOL_Term runs are safe: a call either completes or answers as without a
 * camera. ZOL_Term lets calls already in flight finish first (for up to 2 s
 * on the open camera, then up to 1 s with the camera closed).
 * ZOL_Init and ZOL_Term may be called from any number of threads in any
 * interleaving; they run one at a time and both always return 0. ZOL_Init
 * while the library is started, and ZOL_Term while it is stopped, change
 * nothing. The library is started once per process, not once per caller: the
 * first ZOL_Term stops it for every thread. */
ZOL_EXPORT int ZOL_Init(void);
ZOL_EXPORT int ZOL_Term(void);
ZOL_EXPORT int ZOL_GetStatus(int* status);
ZOL_EXPORT int ZOL_GetVersion(unsigned int* version);

/* Frame stream */
ZOL_EXPORT int ZOL_GetDataSemaphoHandle(ZOL_HANDLE* handle);
ZOL_EXPORT int ZOL_GetIndex(int* index);
ZOL_EXPORT int ZOL_GetFrame(unsigned char* buffer, unsigned int size, unsigned int* length);

/* Vendor requests */
ZOL_EXPORT int ZOL_GetDevInfo(unsigned int size, unsigned char* buffer);
ZOL_EXPORT int ZOL_GetDevFormatInfo(unsigned int index, unsigned int size, unsigned char* buffer);
ZOL_EXPORT int ZOL_GetDevStatus(unsigned int size, unsigned char* buffer);
ZOL_EXPORT int ZOL_GetFpgaStatus(unsigned int size, unsigned char* buffer);
ZOL_EXPORT int ZOL_SetDevStatus(unsigned int entry, const unsigned char* buffer);
ZOL_EXPORT int ZOL_I2CRead(unsigned int address, unsigned int count, unsigned char* buffer);
ZOL_EXPORT int ZOL_I2CWrite(unsigned int address, unsigned int count, const unsigned char* buffer);
ZOL_EXPORT int ZOL_FlashRead(unsigned int type, unsigned int address, unsigned int count, unsigned char* buffer);
ZOL_EXPORT int ZOL_FlashWrite(unsigned int type, unsigned int address, unsigned int count, const unsigned char* buffer);
ZOL_EXPORT int ZOL_DeviceRead(unsigned int page, unsigned int reg, unsigned int count, unsigned char* buffer);
ZOL_EXPORT int ZOL_DeviceWrite(unsigned int page, unsigned int reg, unsigned int count, const unsigned char* buffer);

/* Parameter registers (page 0). Set: 0, 1 (no camera / transfer failed), -1 bad
 * channel. Get: -1 null pointer or bad channel; otherwise 0 or 1, and the value
 * is written in both cases (meaningful only after 0). */
ZOL_EXPORT int ZOL_Set_ControlMode(int channel, int value);
ZOL_EXPORT int ZOL_Get_ControlMode(int channel, int* value);
ZOL_EXPORT int ZOL_Set_BlackLevel(int value);
ZOL_EXPORT int ZOL_Get_BlackLevel(int* value);
ZOL_EXPORT int ZOL_Set_ExposureTime(int value);
ZOL_EXPORT int ZOL_Get_ExposureTime(int* value);
ZOL_EXPORT int ZOL_Set_RawGain(int value);
ZOL_EXPORT int ZOL_Get_RawGain(int* value);
ZOL_EXPORT int ZOL_Set_ControlTarget(int value);
ZOL_EXPORT int ZOL_Get_ControlTarget(int* value);
ZOL_EXPORT int ZOL_Set_Hysteresis(int channel, int value);
ZOL_EXPORT int ZOL_Get_Hysteresis(int channel, int* value);
ZOL_EXPORT int ZOL_Set_ControlSpeed(int value);
ZOL_EXPORT int ZOL_Get_ControlSpeed(int* value);
ZOL_EXPORT int ZOL_Set_ControlMonitor(int channel, int value);
ZOL_EXPORT int ZOL_Get_ControlMonitor(int channel, int* value);
ZOL_EXPORT int ZOL_Set_MinLightLevel(int value);
ZOL_EXPORT int ZOL_Get_MinLightLevel(int* value);
ZOL_EXPORT int ZOL_Set_ALC_Param(int value);
ZOL_EXPORT int ZOL_Get_ALC_Param(int* value);
ZOL_EXPORT int ZOL_Set_LightLevel(int value);
ZOL_EXPORT int ZOL_Get_LightLevel(int* value);
ZOL_EXPORT int ZOL_Set_AWB(int value);
ZOL_EXPORT int ZOL_Get_AWB(int* value);
ZOL_EXPORT int ZOL_Set_GainRB(int channel, int value);
ZOL_EXPORT int ZOL_Get_GainRB(int channel, int* value);
ZOL_EXPORT int ZOL_Set_ColorMatrix(int channel, int value);
ZOL_EXPORT int ZOL_Get_ColorMatrix(int channel, int* value);
ZOL_EXPORT int ZOL_Set_GainYC(int channel, int value);
ZOL_EXPORT int ZOL_Get_GainYC(int channel, int* value);
ZOL_EXPORT int ZOL_Set_Gamma(int value);
ZOL_EXPORT int ZOL_Get_Gamma(int* value);
ZOL_EXPORT int ZOL_Set_ImageFlip(int value);
ZOL_EXPORT int ZOL_Get_ImageFlip(int* value);
ZOL_EXPORT int ZOL_Set_ImageRotation(int value);
ZOL_EXPORT int ZOL_Get_ImageRotation(int* value);
ZOL_EXPORT int ZOL_Set_DVIImageSize(int value);
ZOL_EXPORT int ZOL_Get_DVIImageSize(int* value);
ZOL_EXPORT int ZOL_Set_DP_Corr(int value);
ZOL_EXPORT int ZOL_Get_DP_Corr(int* value);
ZOL_EXPORT int ZOL_Set_FPN_Corr(int value);
ZOL_EXPORT int ZOL_Get_FPN_Corr(int* value);
ZOL_EXPORT int ZOL_Set_NoiseReduction(int value);
ZOL_EXPORT int ZOL_Get_NoiseReduction(int* value);
ZOL_EXPORT int ZOL_Set_EdgeEnhancement(int value);
ZOL_EXPORT int ZOL_Get_EdgeEnhancement(int* value);
ZOL_EXPORT int ZOL_Set_VFPN_Corr(int value);
ZOL_EXPORT int ZOL_Get_VFPN_Corr(int* value);
ZOL_EXPORT int ZOL_Set_DVIResolution(int value);
ZOL_EXPORT int ZOL_Get_DVIResolution(int* value);
ZOL_EXPORT int ZOL_Get_CIS_Connect(int* value);
ZOL_EXPORT int ZOL_Set_CIS_LimitFlag(int value);
ZOL_EXPORT int ZOL_Get_CIS_LimitFlag(int* value);
ZOL_EXPORT int ZOL_Set_CIS_ClockPhase(int value);
ZOL_EXPORT int ZOL_Get_CIS_ClockPhase(int* value);
ZOL_EXPORT int ZOL_Get_FPGA_Ver(int* value);

/* Output data format (status entry 2): 0 colour, 1 luma only. */
ZOL_EXPORT int ZOL_Set_DataFormat(int format);
ZOL_EXPORT int ZOL_Get_DataFormat(int* format);

/* Register tables, in wire order (each 16-bit entry high byte first). Buffers:
 * DP 512 bytes, FPN 42432 bytes, gamma 8192 bytes. 0 all moved, 1 a transfer
 * failed or no camera (earlier transfers stay moved), -1 null buffer. */
ZOL_EXPORT int ZOL_Set_DP_Table(int table, const unsigned char* buffer);
ZOL_EXPORT int ZOL_Get_DP_Table(int table, unsigned char* buffer);
ZOL_EXPORT int ZOL_Set_FPN_Table(const unsigned char* buffer);
ZOL_EXPORT int ZOL_Get_FPN_Table(unsigned char* buffer);
ZOL_EXPORT int ZOL_Set_Gamma_Table(int table, const unsigned char* buffer);
ZOL_EXPORT int ZOL_Get_Gamma_Table(int table, unsigned char* buffer);

/* EEPROM persistence. Results beyond 0/1/-1: 2 stored set has no signature,
 * 3 other format version, 4 byte 5 not 0, 5 a read failed during a chunked
 * load, 6 the EEPROM never became ready before a chunk, 7 a chunk write failed,
 * -2 ZOL_Check_CISFlash could not read the status or the header.
 * ZOL_Load_Param and ZOL_Load_Default_Param also answer 1 when the set was found
 * but a register write failed (every register is still tried).
 * The reserved arguments are ignored (pass 0). */
ZOL_EXPORT int ZOL_Save_Param(int reserved);
ZOL_EXPORT int ZOL_Save_Default_Param(int reserved);
ZOL_EXPORT int ZOL_Clear_Default_Param(int reserved);
ZOL_EXPORT int ZOL_Load_Param(int reserved);
ZOL_EXPORT int ZOL_Load_Default_Param(int reserved);
ZOL_EXPORT int ZOL_Save_Gamma_Table(int table, const unsigned char* buffer);
ZOL_EXPORT int ZOL_Load_Gamma_Table(int table, unsigned char* buffer);
ZOL_EXPORT int ZOL_Save_CIS_DP_Table(int table, const unsigned char* buffer);
ZOL_EXPORT int ZOL_Load_CIS_DP_Table(int table, unsigned char* buffer);
ZOL_EXPORT int ZOL_Save_CIS_FPN_Table(const unsigned char* buffer, int gain);
ZOL_EXPORT int ZOL_Load_CIS_FPN_Table(unsigned char* buffer, int* gain);
ZOL_EXPORT int ZOL_Save_CIS_SerialNo(const unsigned char* buffer); /* 14 bytes */
ZOL_EXPORT int ZOL_Load_CIS_SerialNo(unsigned char* buffer);       /* 14 bytes */
ZOL_EXPORT int ZOL_Save_CIS_UseCount(int count);
ZOL_EXPORT int ZOL_Load_CIS_UseCount(int* count);
ZOL_EXPORT int ZOL_Save_CIS_UseCountLimit(int limit);
ZOL_EXPORT int ZOL_Load_CIS_UseCountLimit(int* limit);
/* state: 0 no sensor-head EEPROM, 1 present but not initialised, 2 initialised. */
ZOL_EXPORT int ZOL_Check_CISFlash(int* state);
/* mode 0: header and every record cleared; any other mode: header only. */
ZOL_EXPORT int ZOL_Init_CISFlash(int mode);

#ifdef __cplusplus
}
#endif

#endif /* ZOL_API_H */
