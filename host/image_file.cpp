/*
 * Collects an image in a temporary file and renames it over the target at the end. The ImageFile
 * carries the state: a null stream means not open, and the first failure sticks, so callers may
 * write on unchecked and look only at the commit's result.
 */
#include "host/image_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int image_file_open(ImageFile& f, const char* path) {
    static unsigned serial;
    f = ImageFile{};
    f.path = path;
    // A name of our own beside the target, so that the final rename stays on one file system.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id separates running programs and the serial separates opens within one, as
        // in "a.cas.part1234-1". O_EXCL refuses a name already taken, and the next serial is
        // tried.
        f.temp_path = f.path + ".part" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        int fd = ::open(f.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            f.error = errno;
            return 0;
        }
        f.stream = fdopen(fd, "wb");
        if (!f.stream) {
            f.error = errno;
            ::close(fd);
            ::unlink(f.temp_path.c_str());
            return 0;
        }
        return 1;
    }
    f.error = EEXIST;
    return 0;
}

void image_file_write(ImageFile& f, const void* bytes, size_t n) {
    if (f.failed || !f.stream || n == 0) return;
    if (std::fwrite(bytes, 1, n, f.stream) != n) {
        f.failed = true;
        f.error = errno ? errno : EIO;
    }
}

void image_file_put(ImageFile& f, int byte) {
    unsigned char b = static_cast<unsigned char>(byte);
    image_file_write(f, &b, 1);
}

int image_file_commit(ImageFile& f) {
    if (!f.stream) return 0;
    // Buffered bytes may fail only now, on a full disk for instance, so flush and close both come
    // before the rename. The close runs even after a failure, to release the stream.
    if (!f.failed && std::fflush(f.stream) != 0) {
        f.failed = true;
        f.error = errno;
    }
    if (std::fclose(f.stream) != 0 && !f.failed) {
        f.failed = true;
        f.error = errno;
    }
    f.stream = nullptr;
    if (!f.failed && std::rename(f.temp_path.c_str(), f.path.c_str()) != 0) {
        f.failed = true;
        f.error = errno;
    }
    if (f.failed) {
        ::unlink(f.temp_path.c_str());
        return 0;
    }
    return 1;
}

void image_file_abort(ImageFile& f) {
    if (f.stream) std::fclose(f.stream);
    f.stream = nullptr;
    if (!f.temp_path.empty()) ::unlink(f.temp_path.c_str());
}
