/* The library as a host runs it, through its exported functions alone:
 * parsing a DHAV recording, the probe of a handle that has seen no head, and
 * the hunt of a handle that has, each against copying the same chunks into
 * one reused buffer, measured in the same run. Built by the win32 preset and
 * run under wine, and over the 32-bit Linux library:
 *   wine build/win32/bin/kelvara_dll_bench.exe samples/camera.dav
 *   build/bench32/bin/kelvara_host_bench samples/camera.dav               */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "KelvaraModule.h"

#define MIB (1024L * 1024L)

static double Seconds(void) {
#if defined(_WIN32)
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
#endif
}

/* Copies `total` bytes in `chunk`-byte pieces into one reused buffer. */
static double CopySeconds(const unsigned char* data, long total, long chunk) {
    unsigned char* into = malloc((size_t)chunk);
    const double start = Seconds();
    for (long at = 0; at < total; at += chunk) memcpy(into, data + at, (size_t)(total - at < chunk ? total - at : chunk));
    const double spent = Seconds() - start;
    volatile unsigned char keep = into[chunk - 1];
    (void)keep;
    free(into);
    return spent;
}

/* Feeds `total` bytes in `chunk`-byte pieces and drains every frame; the
 * number of frames goes to `frames`. */
static double FeedSeconds(void* handle, unsigned char* data, long total, long chunk, long* frames) {
    const double start = Seconds();
    long count = 0;
    for (long at = 0; at < total; at += chunk) {
        STREAM_PARSER_InputData(handle, data + at, (unsigned)(total - at < chunk ? total - at : chunk));
        while (STREAM_PARSER_GetNextFrame(handle) != NULL) ++count;
    }
    if (frames != NULL) *frames = count;
    return Seconds() - start;
}

static unsigned char* RandomBytes(long total) {
    unsigned char* data = malloc((size_t)total);
    unsigned state = 1;
    for (long i = 0; i < total; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = (unsigned char)(state >> 16);
    }
    return data;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: kelvara_dll_bench RECORDING.dav\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) {
        fprintf(stderr, "kelvara_dll_bench: cannot open %s\n", argv[1]);
        return 1;
    }
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    /* The recording repeated to about 16 MiB. */
    const long repeats = 16 * MIB / size + 1, total = size * repeats;
    unsigned char* recording = malloc((size_t)total);
    if (fread(recording, 1, (size_t)size, file) != (size_t)size) return 1;
    fclose(file);
    for (long r = 1; r < repeats; ++r) memcpy(recording + r * size, recording, (size_t)size);
    const long noiseSize = 64 * MIB;
    unsigned char* noise = RandomBytes(noiseSize);

    printf("%-32s %10s %10s %8s\n", "case", "MB/s", "copy MB/s", "ratio");
    const long chunks[] = {64 * 1024, MIB};
    for (int c = 0; c < 2; ++c) {
        const long chunk = chunks[c];
        void* handle = STREAM_PARSER_Create(STREAM_TYPE_AUTO, 0);
        long frames = 0;
        const double parse = FeedSeconds(handle, recording, total, chunk, &frames);
        const double copy = CopySeconds(recording, total, chunk);
        char label[64];
        snprintf(label, sizeof label, "parse/dhav/chunk:%ldKiB", chunk / 1024);
        printf("%-32s %10.0f %10.0f %8.2f   %.0f ns a frame\n", label, total / parse / 1e6, total / copy / 1e6,
               copy / parse, parse * 1e9 / (double)frames);
        /* The same handle has seen DHAV heads: the hunt over bytes without one. */
        const double hunt = FeedSeconds(handle, noise, noiseSize, chunk, NULL);
        const double noiseCopy = CopySeconds(noise, noiseSize, chunk);
        snprintf(label, sizeof label, "hunt/dhav/chunk:%ldKiB", chunk / 1024);
        printf("%-32s %10.0f %10.0f %8.2f\n", label, noiseSize / hunt / 1e6, noiseSize / noiseCopy / 1e6,
               noiseCopy / hunt);
        STREAM_PARSER_Destroy(handle);
        handle = STREAM_PARSER_Create(STREAM_TYPE_AUTO, 0);
        const double probe = FeedSeconds(handle, noise, noiseSize, chunk, NULL);
        snprintf(label, sizeof label, "probe/chunk:%ldKiB", chunk / 1024);
        printf("%-32s %10.0f %10.0f %8.2f\n", label, noiseSize / probe / 1e6, noiseSize / noiseCopy / 1e6,
               noiseCopy / probe);
        STREAM_PARSER_Destroy(handle);
    }
    free(noise);
    free(recording);
    return 0;
}
