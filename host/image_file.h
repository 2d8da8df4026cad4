// Writing an image file without harming what is there: the bytes go to a new file beside the
// target, which replaces the target only when every byte has been written. A failed write
// leaves the old file (if any) as it was and no partial file behind.
//
//     ImageFile f;
//     if (!image_file_open(f, path)) return 0;
//     image_file_write(f, bytes, n);          // any number of times
//     return image_file_commit(f);            // 1 when the file is complete
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

struct ImageFile {
    FILE* stream = nullptr;
    std::string path;      // the target
    std::string temp_path; // where the bytes go until the commit
    bool failed = false;
    int error = 0; // errno of the first failure
};

// 1 when the new file could be created; else 0 with f.error set.
int image_file_open(ImageFile& f, const char* path);
void image_file_write(ImageFile& f, const void* bytes, size_t n);
void image_file_put(ImageFile& f, int byte);
// Completes the file and puts it in place; 1 on success. On failure the new file is removed.
int image_file_commit(ImageFile& f);
// Removes the new file and leaves the target untouched.
void image_file_abort(ImageFile& f);
