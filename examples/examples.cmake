# SPDX-License-Identifier: GPL-3.0-or-later
# Example programs of the project's own, assembled with pasmo and written as CMD files to
# examples/ in the build folder. Included by the top-level CMakeLists.txt after the open
# firmware (which provides firmware_tool).
set(example_out ${CMAKE_BINARY_DIR}/examples)
file(MAKE_DIRECTORY ${example_out})
add_custom_command(
  OUTPUT ${example_out}/prismora_demo.cmd
  COMMAND ${PASMO} --bin ${CMAKE_CURRENT_LIST_DIR}/demo.asm ${example_out}/prismora_demo.bin
  COMMAND firmware_tool cmd ${example_out}/prismora_demo.bin 6000 6000 ${example_out}/prismora_demo.cmd
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/demo.asm firmware_tool
  COMMENT "Assembling the demo program")
add_custom_target(examples ALL DEPENDS ${example_out}/prismora_demo.cmd)
install(FILES ${example_out}/prismora_demo.cmd DESTINATION share/prismora/examples)
