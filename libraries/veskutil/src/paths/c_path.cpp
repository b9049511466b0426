// c_path.cpp - the path family: separator operations of the text family called with "/",
// and the file-system calls on paths.
//
// Every call into the system goes through withSystemText, which hands the system a
// temporary UTF-8 copy of the path (owned here, released right after the call) and reports
// failure without asking the system when the record holds no text.
#include "c_path.h"

#include "c_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char separatorText[] = "/";
char extensionSeparatorText[] = ".";

// The working folder is first read into this many bytes; the buffer doubles while the
// system says the folder is longer.
constexpr long kWorkingFolderBufferSize = 2048;

template <typename Result, typename Call>
Result withSystemText(const str* path, Result failed, Call call);
str* popFromCopy(const str* path, const str* sep, str** rest);
int statModeHasBit(str* path, unsigned int bit);
int accessError(const str* path, int mode);
int parentIsWritable(const str* path);

}  // namespace

extern "C" {

const str path_separator_str = {separatorText, sizeof separatorText};
const str ext_separator_str = {extensionSeparatorText, sizeof extensionSeparatorText};

// ---- text: components ---------------------------------------------------------------

str* path_cwd(void)
{
    for (long size = kWorkingFolderBufferSize;; size *= 2) {
        // One byte more than offered to getcwd, so the buffer is terminated in every case.
        auto* buffer = static_cast<char*>(memory_allocate(size + 1));
        if (buffer == nullptr)
            return nullptr;
        const bool reported = ::getcwd(buffer, size) != nullptr;
        if (!reported && errno == ERANGE) {
            memory_free(buffer);
            continue;
        }
        if (!reported)
            buffer[0] = '\0';  // removed or unreachable: an empty path
        str* cwd = str_from_utf8(buffer);
        memory_free(buffer);
        return cwd;
    }
}

int path_is_absolute(const str* path)
{
    return path != nullptr && path->data != nullptr && path->data[0] == '/' ? 1 : 0;
}

str* path_pop(str* path)
{
    return str_pop_str(path, &path_separator_str);
}

void path_push(str* path, const str* component)
{
    str_push(path, component, &path_separator_str);
}

str* path_shift(str* path)
{
    return str_shift_str(path, &path_separator_str);
}

void path_unshift(str* path, const str* component)
{
    str_unshift(path, component, &path_separator_str);
}

// A working folder that cannot be had (removed, unreachable) reads as an empty path, which
// is not absolute: then there is no absolute form, and the result holds no text rather than
// a path from the root.
str* path_absolute(const str* path)
{
    if (path_is_absolute(path))
        return str_dup(path);
    str* absolute = path_cwd();
    if (absolute == nullptr)
        return nullptr;
    if (path_is_absolute(absolute))
        path_push(absolute, path);
    else
        str_clear(absolute);
    return absolute;
}

void path_localise(str* path)
{
    if (path == nullptr || path->data == nullptr || path->capacity == 0)
        return;
    for (char* p = path->data; *p != '\0'; ++p) {
        if (*p == '\\')
            *p = '/';
    }
}

// ---- text: pieces -------------------------------------------------------------------

str* path_basename(str* path)
{
    path_localise(path);
    return popFromCopy(path, &path_separator_str, nullptr);
}

str* path_dirname(str* path)
{
    path_localise(path);
    str* folder = nullptr;
    str_uninit(popFromCopy(path, &path_separator_str, &folder));
    return folder;
}

str* path_ext(str* path)
{
    path_localise(path);
    return popFromCopy(path, &ext_separator_str, nullptr);
}

// ---- file system: queries -----------------------------------------------------------

int path_stat(str* path, struct stat* buf)
{
    path_localise(path);
    return withSystemText(path, 0, [buf](const char* text) {
        return ::stat(text, buf) == 0 ? 1 : 0;
    });
}

int path_exists(str* path)
{
    struct stat buf;
    return path_stat(path, &buf);
}

int path_is_file(str* path)
{
    return statModeHasBit(path, 0x8000);
}

int path_is_dir(str* path)
{
    return statModeHasBit(path, 0x4000);
}

long path_size(str* path)
{
    struct stat buf;
    return path_stat(path, &buf) ? long(buf.st_size) : 0;
}

unsigned int path_permissions(str* path)
{
    struct stat buf;
    return path_stat(path, &buf) ? unsigned(buf.st_mode) : 0;
}

int path_is_writable(const str* path)
{
    const int error = accessError(path, W_OK);
    if (error == 0)
        return 1;
    return error == ENOENT ? parentIsWritable(path) : 0;
}

int path_is_readable(const str* path)
{
    return accessError(path, R_OK) == 0 ? 1 : 0;
}

// ---- file system: changes -----------------------------------------------------------

int path_chdir(str* path)
{
    path_localise(path);
    if (path == nullptr || path->data == nullptr)
        return 0;
    return ::chdir(path->data) == 0 ? 1 : 0;
}

FILE* path_fopen(str* path, const char* mode)
{
    path_localise(path);
    if (str_empty(path))
        return nullptr;
    return withSystemText(path, static_cast<FILE*>(nullptr), [mode](const char* text) {
        return std::fopen(text, mode);
    });
}

int path_chmod(str* path, unsigned int mode)
{
    // Opening for reading is what this function needs: a path the caller cannot read is
    // left as it was, and folders can be opened for reading too.
    FILE* file = path_fopen(path, "rb");
    if (file == nullptr)
        return 0;
    const int result = ::fchmod(::fileno(file), mode_t(mode));
    std::fclose(file);
    return result;
}

int path_mkdir(str* path, unsigned int mode)
{
    path_localise(path);
    return withSystemText(path, 0, [mode](const char* text) {
        return ::mkdir(text, mode_t(mode)) == 0 ? 1 : 0;
    });
}

int path_rmdir(str* path)
{
    path_localise(path);
    return withSystemText(path, -1, [](const char* text) { return ::rmdir(text); });
}

int path_unlink(str* path)
{
    path_localise(path);
    return withSystemText(path, -1, [](const char* text) { return ::unlink(text); });
}

}  // extern "C"

namespace {

// Calls call(text) with a temporary UTF-8 copy of the path and returns its result; returns
// failed when the path has no text to hand over.
template <typename Result, typename Call>
Result withSystemText(const str* path, Result failed, Call call)
{
    char* text = str_utf8_alloc(path);
    if (text == nullptr)
        return failed;
    const Result result = call(text);
    memory_free(text);
    return result;
}

// Pops the part after the last occurrence of sep off a copy of path.  Returns the popped
// part; *rest (when rest is not null) receives the shortened copy, else it is released.
// Both results belong to the caller.
str* popFromCopy(const str* path, const str* sep, str** rest)
{
    str* copy = str_dup(path);
    str* popped = str_pop_str(copy, sep);
    if (rest != nullptr)
        *rest = copy;
    else
        str_uninit(copy);
    return popped;
}

// 1 when stat succeeds on the path and the given file-type bit is set in its mode.
int statModeHasBit(str* path, unsigned int bit)
{
    struct stat buf;
    return path_stat(path, &buf) && (buf.st_mode & bit) != 0 ? 1 : 0;
}

// 0 or the errno of access(path, mode).
int accessError(const str* path, int mode)
{
    return withSystemText(path, ENOENT, [mode](const char* text) {
        return ::access(text, mode) == 0 ? 0 : errno;
    });
}

// A missing path may be created when its parent folder may be written and entered.
int parentIsWritable(const str* path)
{
    str* parent = nullptr;
    str_uninit(popFromCopy(path, &path_separator_str, &parent));
    const int writable = accessError(parent, W_OK | X_OK) == 0 ? 1 : 0;
    str_uninit(parent);
    return writable;
}

}  // namespace
