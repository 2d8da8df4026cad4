// Screenshots of the output bitmap under a name of the caller's choosing; the format follows
// the extension (.gif, .bmp, .png). Reports success or failure on the status bar.
#pragma once

int screenshot_save_as(const char* path);
