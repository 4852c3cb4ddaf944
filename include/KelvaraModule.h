/*
 * KelvaraModule: cuts a byte stream of recorded or live audio and video into
 * whole frames (DHAV, JFAV, start-code and AVI formats).
 *
 * The host creates a handle, feeds chunks of any size with
 * STREAM_PARSER_InputData and after every chunk drains the finished frames
 * with STREAM_PARSER_GetNextFrame (or STREAM_PARSER_GetNextKeyFrame) until it
 * returns NULL. A returned record, and the bytes it points to, stay valid
 * until the next call that feeds, resets or destroys the same handle; frames
 * may point into the host's own chunk, so the chunk must stay unchanged (and
 * writable: text frames get a terminating zero byte written behind the text)
 * until the frames of that call have been taken.
 *
 * Usable from C and C++. On 32-bit Windows the functions use __stdcall and are
 * exported by plain name and by ordinal; elsewhere they use the platform's
 * default calling convention.
 */
#ifndef KELVARA_MODULE_H
#define KELVARA_MODULE_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KELVARA_CALL __stdcall
#else
#define KELVARA_CALL
#endif

#if defined(_WIN32)
#define KELVARA_API
#elif defined(KELVARA_BUILDING_LIBRARY)
#define KELVARA_API __attribute__((visibility("default")))
#else
#define KELVARA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Stream type codes: the values STREAM_PARSER_GetStreamType returns. The host
 * may ask STREAM_PARSER_Create for STREAM_TYPE_STARTCODE only; every other
 * requested type means "detect the format". */
#define STREAM_TYPE_AUTO 0
#define STREAM_TYPE_STARTCODE 4
#define STREAM_TYPE_STARTCODE_TENTATIVE 6
#define STREAM_TYPE_DHAV 8
#define STREAM_TYPE_JFAV 10
#define STREAM_TYPE_AVI 11

/* nMediaType values */
#define FRAME_MEDIA_VIDEO 1
#define FRAME_MEDIA_AUDIO 2
#define FRAME_MEDIA_DATA 3

/* One frame cut from the stream. A record with nDataLen 0 stands for a frame
 * that was dropped (damaged, out of sequence, or too large to assemble).
 * Records are reused without being cleared: a field that the frame's format
 * does not set for that kind of frame keeps the value of an earlier frame. */
typedef struct H264_FRAME_INFO {
    uint8_t* pFrame;     /* first byte of the whole frame (its head) */
    uint8_t* pData;      /* first byte of the payload */
    uint32_t nFrameLen;  /* head, header, payload and trailer */
    uint32_t nDataLen;   /* payload bytes from pData; 0 = dropped */
    int32_t nMediaType;  /* 1 video, 2 audio, 3 data or other */
    int32_t nFrameType;  /* video: 0 I, 1 P, 2 B, 3 type-3; data: subtype */
    int32_t nEncodeType; /* codec number (video 2 H.264, 4 H.265) */
    int32_t nYear;       /* recording time */
    int32_t nMonth;
    int32_t nDay;
    int32_t nHour;
    int32_t nMinute;
    int32_t nSecond;
    int32_t nTimeStamp; /* calendar seconds, or milliseconds within the second */
    int32_t nFrameRate;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nReserved; /* always 0 */
    int32_t nChannels;
    int32_t nBitsPerSample;
    int32_t nSampleRate;
    int32_t nScanMode;
    int32_t nVideoCodec;
} H264_FRAME_INFO;

/* Ordinal 7. type 4 = start-code format, anything else = detect; variant
 * selects the start-code table (0 or 1). NULL when out of memory. */
KELVARA_API void* KELVARA_CALL STREAM_PARSER_Create(int32_t type, int32_t variant);
/* Ordinal 1. Frees the handle and everything it holds; always 0. */
KELVARA_API int32_t KELVARA_CALL STREAM_PARSER_Destroy(void* handle);
/* Ordinal 2. 0 when the chunk was taken, -1 for bad arguments or when no
 * format could be recognised in it (the chunk is then dropped). */
KELVARA_API int32_t KELVARA_CALL STREAM_PARSER_InputData(void* handle, uint8_t* data, uint32_t length);
/* Ordinal 3. mode 2: nothing; mode 0: choose the type again (4 or detect);
 * other modes: drop held bytes and queued frames. 0 or -1. */
KELVARA_API int32_t KELVARA_CALL STREAM_PARSER_Reset(void* handle, int32_t mode, int32_t type);
/* Ordinal 4. The oldest finished frame, or NULL. */
KELVARA_API H264_FRAME_INFO* KELVARA_CALL STREAM_PARSER_GetNextFrame(void* handle);
/* Ordinal 5. The first queued video key frame (earlier records are
 * discarded), or NULL. */
KELVARA_API H264_FRAME_INFO* KELVARA_CALL STREAM_PARSER_GetNextKeyFrame(void* handle);
/* Ordinal 6. The stream type code, or -1 for a null handle. */
KELVARA_API int32_t KELVARA_CALL STREAM_PARSER_GetStreamType(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* KELVARA_MODULE_H */
