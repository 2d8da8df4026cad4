// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/user_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Why a file that exists cannot be read or replaced as a plain file.
std::string not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

std::string errno_text(int err) {
    return std::strerror(err ? err : EIO);
}

// The temporary name's fixed part, ".NAME.", kept short enough that ".NAME.XXXXXX" is a valid
// file name however long NAME is.
std::string temp_prefix(const std::string& name) {
    return "." + name.substr(0, 200) + ".";
}

// The file a save replaces: `path`, or the file its symbolic links lead to (which need not
// exist yet). Empty with the reason when the links go round in a circle.
std::string follow_links(const std::string& path, std::string& error) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p.string();
        std::error_code ec;
        fs::path link = fs::read_symlink(p, ec);
        if (ec) {
            error = ec.message();
            return {};
        }
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    error = errno_text(ELOOP);
    return {};
}

bool all_alnum(const char* s) {
    for (; *s; ++s)
        if (!((*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')))
            return false;
    return true;
}

// Removes what interrupted saves of this file left in its folder: our own temporary files
// that no running save holds locked.
void remove_stale_temps(const fs::path& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        if (n != prefix.size() + 6 || std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0 ||
            !all_alnum(e->d_name + prefix.size()))
            continue;
        const fs::path candidate = folder / e->d_name;
        int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held = {}, named = {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(candidate.c_str(), &named) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            ::unlink(candidate.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// Why the folder refused the temporary file.
std::string folder_refused(const fs::path& folder, int err) {
    const std::string name = folder.string();
    if (err == ENOENT) return "the folder " + name + " does not exist";
    if (err == ENOTDIR) return name + " is not a folder";
    if (err == EACCES || err == EPERM || err == EROFS)
        return "the folder " + name + " does not allow the temporary file a safe save needs (" +
               errno_text(err) + "); the file is only ever replaced whole";
    return errno_text(err);
}

bool fail(UserFile& f, const std::string& why) {
    if (!f.failed) f.error = why;
    f.failed = true;
    return false;
}

} // namespace

std::string user_file_absolute_path(const char* path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    if (ec) return path;
    fs::path out;
    for (const fs::path& part : full)
        if (!part.empty() && part != ".") out /= part;
    return out.string();
}

int user_file_open_fd(const char* path, std::string& error) {
    if (!path || !*path) {
        error = "the file name is empty";
        return -1;
    }
    // Looked at before it is opened, so that a device is never opened at all; then opened
    // without blocking and looked at again, in case the name changed in between.
    struct stat st {};
    if (::stat(path, &st) != 0) {
        error = errno_text(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = not_regular(st.st_mode);
        return -1;
    }
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno_text(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno_text(errno) : not_regular(st.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* user_file_open(const char* path, std::string& error) {
    int fd = user_file_open_fd(path, error);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        error = errno_text(errno);
        ::close(fd);
    }
    return f;
}

int user_file_read_all(const char* path, size_t max_bytes, std::vector<uint8_t>& bytes,
                       std::string& error) {
    bytes.clear();
    int fd = user_file_open_fd(path, error);
    if (fd < 0) return 0;
    uint8_t chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno_text(errno);
            break;
        }
        if (n == 0) {
            ::close(fd);
            return 1;
        }
        if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
            error = "it is larger than " + std::to_string(max_bytes) + " bytes";
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    bytes.clear();
    return 0;
}

namespace {
// Whether the file a save replaces may be replaced: `f.target` and, when it exists, `st` set.
bool check_target(UserFile& f, const char* path, struct stat& st, bool& exists) {
    f = UserFile{};
    f.path = path ? path : "";
    if (f.path.empty()) return fail(f, "the file name is empty");
    f.target = follow_links(f.path, f.error);
    if (f.target.empty()) return fail(f, f.error);
    exists = ::lstat(f.target.c_str(), &st) == 0;
    // A missing folder on the way is said by the temporary file's creation.
    if (!exists && errno != ENOENT && errno != ENOTDIR) return fail(f, errno_text(errno));
    if (exists && !S_ISREG(st.st_mode))
        return fail(f, not_regular(st.st_mode) + "; it is left as it is");
    if (exists && ::access(f.target.c_str(), W_OK) != 0) return fail(f, errno_text(errno));
    return true;
}
} // namespace

int user_file_check_save(const char* path, std::string& error) {
    UserFile f;
    struct stat st {};
    bool exists = false;
    if (check_target(f, path, st, exists)) return 1;
    error = f.error;
    return 0;
}

std::FILE* user_file_open_append(const char* path, std::string& error) {
    if (!path || !*path) {
        error = "the file name is empty";
        return nullptr;
    }
    // Looked at first, so that a device is never opened; then opened without blocking (a FIFO
    // put there meanwhile is refused at once: without a reader it cannot be opened, with one
    // it is seen for what it is) and looked at again.
    struct stat st {};
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        error = not_regular(st.st_mode) + "; it is left as it is";
        return nullptr;
    }
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno == ENXIO ? "it is a FIFO, not a regular file; it is left as it is"
                               : errno_text(errno);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno_text(errno)
                                    : not_regular(st.st_mode) + "; it is left as it is";
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) {
        error = errno_text(errno);
        ::close(fd);
    }
    return f;
}

int user_file_create(UserFile& f, const char* path) {
    struct stat st {};
    bool exists = false;
    if (!check_target(f, path, st, exists)) return 0;

    const fs::path target = f.target;
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string prefix = temp_prefix(target.filename().string());
    remove_stale_temps(folder, prefix);

    // Locked while it is written, so that another save's clean-up never takes it for stale.
    int fd = -1;
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        f.temp_path = (folder / (prefix + "XXXXXX")).string();
        fd = ::mkostemp(f.temp_path.data(), O_CLOEXEC);
        if (fd < 0) return fail(f, folder_refused(folder, errno));
        struct stat held = {}, named = {};
        const bool ours = ::fstat(fd, &held) == 0 && ::lstat(f.temp_path.c_str(), &named) == 0 &&
                          held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        if (ours && ::flock(fd, LOCK_EX) == 0 && ::lstat(f.temp_path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            break;
        // Taken away between its creation and the lock: try another name.
        if (ours && ::lstat(f.temp_path.c_str(), &named) == 0 && held.st_ino == named.st_ino)
            ::unlink(f.temp_path.c_str());
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) return fail(f, errno_text(EEXIST));

    mode_t mode;
    if (exists) {
        mode = st.st_mode & 0777;
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(fd, st.st_uid, st.st_gid); // only where allowed
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0 || !(f.stream = ::fdopen(fd, "wb"))) {
        int err = errno;
        ::close(fd);
        ::unlink(f.temp_path.c_str());
        return fail(f, errno_text(err));
    }
    return 1;
}

void user_file_write(UserFile& f, const void* bytes, size_t n) {
    if (f.failed || !f.stream || n == 0) return;
    if (std::fwrite(bytes, 1, n, f.stream) != n) fail(f, errno_text(errno));
}

void user_file_put(UserFile& f, int byte) {
    unsigned char b = static_cast<unsigned char>(byte);
    user_file_write(f, &b, 1);
}

int user_file_commit(UserFile& f) {
    if (!f.stream) return 0;
    if (!f.failed && (std::fflush(f.stream) != 0 || ::fsync(fileno(f.stream)) != 0))
        fail(f, errno_text(errno));
    if (std::fclose(f.stream) != 0) fail(f, errno_text(errno));
    f.stream = nullptr;
    if (!f.failed && std::rename(f.temp_path.c_str(), f.target.c_str()) != 0)
        fail(f, errno_text(errno));
    if (f.failed) {
        ::unlink(f.temp_path.c_str());
        return 0;
    }
    // The rename itself on the disk too.
    fs::path folder = fs::path(f.target).parent_path();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 1;
}

void user_file_abort(UserFile& f) {
    if (f.stream) std::fclose(f.stream);
    f.stream = nullptr;
    if (!f.temp_path.empty()) ::unlink(f.temp_path.c_str());
    f.temp_path.clear();
}

int user_file_save(const char* path, const void* bytes, size_t n, std::string& error) {
    UserFile f;
    if (user_file_create(f, path)) {
        user_file_write(f, bytes, n);
        if (user_file_commit(f)) return 1;
    }
    error = f.error;
    return 0;
}
