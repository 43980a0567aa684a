// SPDX-License-Identifier: MIT
/* A program on the installed library: reads one frame from the camera. */
#include <ZOL_API.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
    static unsigned char frame[163216];
    unsigned int version = 0, length = 0;
    int connected = 0, got = -1;
    ZOL_Init();
    ZOL_GetVersion(&version);
    for (int i = 0; i < 300 && !connected; ++i, usleep(10000)) ZOL_GetStatus(&connected);
    for (int i = 0; i < 300 && connected && got < 0; ++i, usleep(10000))
        got = ZOL_GetFrame(frame, sizeof frame, &length);
    printf("API Version %08x, connected %d, frame %d, %u bytes\n", version, connected, got, length);
    ZOL_Term();
    return connected && got == 0 && length == sizeof frame ? 0 : 1;
}
