// The baseline of the many-files benchmark: the durable in-place replacement
// that kvxcnvt does for every file, with nothing else. For each *.kvx file of
// the directory (listed once, before the first file is touched): copy it to a
// temporary file, fsync that, rename it over the original. Prints how many
// files it copied; fails when it found none, or copied fewer bytes of a file
// than the file holds, so that a baseline that did nothing cannot pass for a
// fast one.
//
//   copyloop DIR
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

bool is_kvx(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".kvx") == 0;
}

// A regular file, not following links, as kvxcnvt takes them; a file system
// whose listing does not say is asked.
bool is_regular(const dirent& e) {
    if (e.d_type != DT_UNKNOWN) return e.d_type == DT_REG;
    struct stat st {};
    return lstat(e.d_name, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: copyloop DIR\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) die(argv[1]);

    std::vector<std::string> names;
    DIR* dir = opendir(".");
    if (dir == nullptr) die("opendir");
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (is_kvx(name) && is_regular(*e)) names.push_back(name);
    }
    closedir(dir);
    if (names.empty()) {
        std::fprintf(stderr, "copyloop: no .kvx files in %s\n", argv[1]);
        return 1;
    }

    const char* temp = "ZZZZ1234.KVX";
    static char buf[1 << 20];
    for (const std::string& name : names) {
        const int in = open(name.c_str(), O_RDONLY);
        if (in < 0) die(name);
        struct stat st {};
        if (fstat(in, &st) != 0) die(name);
        const int out = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (out < 0) die(temp);
        off_t copied = 0;
        for (;;) {
            const ssize_t got = read(in, buf, sizeof buf);
            if (got < 0) die("read");
            if (got == 0) break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = write(out, buf + done, static_cast<size_t>(got - done));
                if (put < 0) die("write");
                done += put;
            }
            copied += got;
        }
        if (copied != st.st_size) {
            std::fprintf(stderr, "copyloop: copied %lld of the %lld bytes of %s\n", static_cast<long long>(copied),
                         static_cast<long long>(st.st_size), name.c_str());
            return 1;
        }
        if (fsync(out) != 0) die("fsync");
        if (close(out) != 0) die("close");
        close(in);
        if (rename(temp, name.c_str()) != 0) die("rename");
    }
    std::printf("copied %zu files\n", names.size());
    return 0;
}
