/* A tiny host built against the installed library: feeds a file in 4 KiB
 * chunks, takes the frames after every chunk and prints how many it got. */
#include <stdio.h>

#include <KelvaraModule.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) return 1;
    void* handle = STREAM_PARSER_Create(STREAM_TYPE_AUTO, 0);
    if (handle == NULL) return 1;
    static uint8_t chunk[64 * 1024];
    unsigned long frames = 0, kept = 0;
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        STREAM_PARSER_InputData(handle, chunk, (uint32_t)got);
        H264_FRAME_INFO* record;
        while ((record = STREAM_PARSER_GetNextFrame(handle)) != NULL) {
            ++frames;
            if (record->nDataLen > 0) ++kept;
        }
    }
    printf("type %d, %lu frames, %lu kept\n", (int)STREAM_PARSER_GetStreamType(handle), frames, kept);
    STREAM_PARSER_Destroy(handle);
    fclose(file);
    return 0;
}
