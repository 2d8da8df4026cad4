# SPDX-License-Identifier: GPL-3.0-or-later
# The open firmware, included by the top-level CMakeLists.txt: boot.asm assembled with
# pasmo and charset.txt converted, both embedded in prismora_machine and written to
# firmware/ in the build folder (installed to share/prismora/firmware).
find_program(PASMO pasmo REQUIRED)
set(fw_src ${CMAKE_CURRENT_LIST_DIR})
set(fw_gen ${CMAKE_BINARY_DIR}/generated/open_firmware)
file(MAKE_DIRECTORY ${fw_gen})

add_executable(firmware_tool ${fw_src}/firmware_tool.cpp)
set_target_properties(firmware_tool PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)

set(fw_out ${CMAKE_BINARY_DIR}/firmware)
file(MAKE_DIRECTORY ${fw_out})
file(WRITE ${fw_gen}/version.inc.in
  "fw_version:\n        DEFB \"@PROJECT_VERSION@\", 0\n")
configure_file(${fw_gen}/version.inc.in ${fw_gen}/version.inc @ONLY)

add_custom_command(
  OUTPUT ${fw_out}/prismora_boot.rom
  COMMAND ${PASMO} -I ${fw_gen} --bin ${fw_src}/boot.asm
          ${fw_out}/prismora_boot.rom ${fw_gen}/boot.sym
  DEPENDS ${fw_src}/boot.asm ${fw_gen}/version.inc
  COMMENT "Assembling the open boot ROM")
add_custom_command(
  OUTPUT ${fw_out}/prismora_charset.fnt
  COMMAND firmware_tool charset ${fw_src}/charset.txt ${fw_out}/prismora_charset.fnt
  DEPENDS firmware_tool ${fw_src}/charset.txt
  COMMENT "Converting the open character set")
add_custom_command(
  OUTPUT ${fw_gen}/open_firmware_data.cpp
  COMMAND firmware_tool embed ${fw_gen}/open_firmware_data.cpp
          open_firmware_rom ${fw_out}/prismora_boot.rom 16384
          open_firmware_charset ${fw_out}/prismora_charset.fnt 2048
  DEPENDS firmware_tool ${fw_out}/prismora_boot.rom ${fw_out}/prismora_charset.fnt
  COMMENT "Embedding the open firmware")

target_sources(prismora_machine PRIVATE ${fw_gen}/open_firmware_data.cpp)
install(FILES ${fw_out}/prismora_boot.rom ${fw_out}/prismora_charset.fnt
  DESTINATION share/prismora/firmware)
