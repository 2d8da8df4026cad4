// Placeholder look-up: nothing is found, every role gets FFh bytes.
#include "firmware/firmware.h"

#include <cstring>

int firmware_get(FirmwareRole, uint8_t* dest, size_t size) {
    std::memset(dest, 0xFF, size);
    return 0;
}
void firmware_set_override_dir(const std::string&) {}
