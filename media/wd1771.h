// The WD1771 floppy disk controller with four drives, at FFE0h-FFEFh.
#pragma once
#include <cstdint>

void wd1771_init();
void wd1771_reset_all();
int wd1771_is_active(); // the selected drive while its motor runs, else -1
uint8_t wd1771_read_irq();
uint8_t wd1771_read_reg(uint32_t address);
void wd1771_write_reg(uint32_t address, uint32_t value);
void wd1771_write_param_reg(uint32_t value);
