/*
 * Offers a single table whose pointers the linker binds directly to the library's functions, in
 * ApiTable's field order.
 */
#include "Api.h"

namespace kelvara_test {

const std::vector<ApiTable>& AvailableApis() {
    static const std::vector<ApiTable> tables = {
        {"linked", STREAM_PARSER_Create, STREAM_PARSER_Destroy, STREAM_PARSER_InputData, STREAM_PARSER_Reset,
         STREAM_PARSER_GetNextFrame, STREAM_PARSER_GetNextKeyFrame, STREAM_PARSER_GetStreamType}};
    return tables;
}

}  // namespace kelvara_test
