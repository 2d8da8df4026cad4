// Placeholder disk controller: no drive is ever selected until the controller is built.
#include "media/wd1771.h"

void wd1771_init() {}
void wd1771_reset_all() {}
int wd1771_is_active() { return -1; }
uint8_t wd1771_read_irq() { return 0; }
uint8_t wd1771_read_reg(uint32_t) { return 0; }
void wd1771_write_reg(uint32_t, uint32_t) {}
void wd1771_write_param_reg(uint32_t) {}
