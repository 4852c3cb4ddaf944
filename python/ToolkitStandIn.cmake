# The tool's model of a recording (reading an input, the facts of a frame, the
# row and the summary as JSON), compiled from the tool's own sources for the
# Python extension, so that the package shows exactly what `kelvara` shows.
#
# This file and src/ToolRow.cpp are the one place that reaches into the
# tool's sources. Once the tool builds that model as a library of its own,
# this file shrinks to linking that library under the name below, and
# ToolRow.cpp to a call of the tool's row builder.
set(KELVARA_TOOL_DIR ${PROJECT_SOURCE_DIR}/tools/kelvara)
add_library(kelvara_python_toolkit STATIC
  ${KELVARA_TOOL_DIR}/CivilTime.cpp
  ${KELVARA_TOOL_DIR}/FrameFacts.cpp
  ${KELVARA_TOOL_DIR}/Input.cpp
  ${KELVARA_TOOL_DIR}/Platform.cpp
  ${KELVARA_TOOL_DIR}/ReadInput.cpp
  ${KELVARA_TOOL_DIR}/StreamReader.cpp
  ${KELVARA_TOOL_DIR}/Summary.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ToolRow.cpp
)
set_target_properties(kelvara_python_toolkit PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(kelvara_python_toolkit PUBLIC ${KELVARA_TOOL_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_include_directories(kelvara_python_toolkit SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/tools/include)
target_link_libraries(kelvara_python_toolkit PUBLIC KelvaraModule)
