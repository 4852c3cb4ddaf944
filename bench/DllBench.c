/* The library as a host runs it, through its exported functions alone:
 * parsing a DHAV recording, the probe of a handle that has seen no head, and
 * the hunt of a handle that has, each against copying the same chunks into
 * one reused buffer, measured in the same run. Built by the win32 preset and
 * run under wine, and over the 32-bit Linux library:
 *   wine build/win32/bin/kelvara_dll_bench.exe samples/camera.dav [REPETITIONS]
 *   build/bench32/bin/kelvara_host_bench samples/camera.dav [REPETITIONS]
 * With repetitions, each row gives the medians.                           */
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

/* The median of `count` values (sorted in place). */
static double Median(double* values, int count) {
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && values[j - 1] > values[j]; --j) {
            const double t = values[j];
            values[j] = values[j - 1];
            values[j - 1] = t;
        }
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

#define MOST_REPETITIONS 31

/* One row: the case's and the copy's MB/s and their ratio, each the median
 * of the repetitions, in which the case and the copy of the same chunks
 * alternate. */
static void PrintRow(const char* label, const double* caseSeconds, const double* copySeconds, int repetitions,
                     long bytes, long frames) {
    double rate[MOST_REPETITIONS], copyRate[MOST_REPETITIONS], ratio[MOST_REPETITIONS], perFrame[MOST_REPETITIONS];
    for (int r = 0; r < repetitions; ++r) {
        rate[r] = bytes / caseSeconds[r] / 1e6;
        copyRate[r] = bytes / copySeconds[r] / 1e6;
        ratio[r] = copySeconds[r] / caseSeconds[r];
        perFrame[r] = frames > 0 ? caseSeconds[r] * 1e9 / (double)frames : 0;
    }
    printf("%-32s %10.0f %10.0f %8.2f", label, Median(rate, repetitions), Median(copyRate, repetitions),
           Median(ratio, repetitions));
    if (frames > 0) printf("   %.0f ns a frame", Median(perFrame, repetitions));
    printf("\n");
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: kelvara_dll_bench RECORDING.dav [REPETITIONS]\n");
        return 2;
    }
    int repetitions = argc > 2 ? atoi(argv[2]) : 1;
    if (repetitions < 1) repetitions = 1;
    if (repetitions > MOST_REPETITIONS) repetitions = MOST_REPETITIONS;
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

    printf("%-32s %10s %10s %8s   (medians of %d)\n", "case", "MB/s", "copy MB/s", "ratio", repetitions);
    const long chunks[] = {64 * 1024, MIB};
    for (int c = 0; c < 2; ++c) {
        const long chunk = chunks[c];
        double parse[MOST_REPETITIONS], parseCopy[MOST_REPETITIONS], hunt[MOST_REPETITIONS],
            probe[MOST_REPETITIONS], noiseCopy[MOST_REPETITIONS];
        long frames = 0;
        for (int r = 0; r < repetitions; ++r) {
            void* handle = STREAM_PARSER_Create(STREAM_TYPE_AUTO, 0);
            parse[r] = FeedSeconds(handle, recording, total, chunk, &frames);
            parseCopy[r] = CopySeconds(recording, total, chunk);
            /* The same handle has seen DHAV heads: the hunt over bytes without one. */
            hunt[r] = FeedSeconds(handle, noise, noiseSize, chunk, NULL);
            noiseCopy[r] = CopySeconds(noise, noiseSize, chunk);
            STREAM_PARSER_Destroy(handle);
            handle = STREAM_PARSER_Create(STREAM_TYPE_AUTO, 0);
            probe[r] = FeedSeconds(handle, noise, noiseSize, chunk, NULL);
            STREAM_PARSER_Destroy(handle);
        }
        char label[64];
        snprintf(label, sizeof label, "parse/dhav/chunk:%ldKiB", chunk / 1024);
        PrintRow(label, parse, parseCopy, repetitions, total, frames);
        snprintf(label, sizeof label, "hunt/dhav/chunk:%ldKiB", chunk / 1024);
        PrintRow(label, hunt, noiseCopy, repetitions, noiseSize, 0);
        snprintf(label, sizeof label, "probe/chunk:%ldKiB", chunk / 1024);
        PrintRow(label, probe, noiseCopy, repetitions, noiseSize, 0);
    }
    free(noise);
    free(recording);
    return 0;
}
