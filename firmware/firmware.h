// Firmware look-up by role. The machine's own ROMs are not shipped: they are found at run
// time in the firmware folders ($PRISMORA_FIRMWARE, an override folder, the XDG data
// folders, firmware/ beside the executable). A missing or wrong-sized file is reported once,
// in plain words, and the role falls back to the project's own firmware.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class FirmwareRole { BasicV1, BasicV2, BasicV2sn, DiskRom, Charset, CharsetGerman, Charset2 };

// Fills dest (exactly `size` bytes, the role's size) from the role's file. Returns 1 when the
// machine's own file was loaded, 0 when the fallback was put there instead.
int firmware_get(FirmwareRole role, uint8_t* dest, size_t size);
// A folder searched before all others (the --firmware option).
void firmware_set_override_dir(const std::string& dir);
