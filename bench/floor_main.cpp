// The floor of restoring a playlist, in a process of its own: read the file,
// stat() every line, nothing else. Linked against no GUI or media library so
// its start costs what a minimal program's does.
//
// --way=dirfd and --way=threads2 are cheaper ways to the same answer, measured
// to show what a loader could gain over plain stat() of full paths.
#include "bench_util.h"

#include <thread>

namespace {

std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    bench::forEachLine(bench::readFileBytes(path), [&lines](const std::string& line) { lines.push_back(line); });
    return lines;
}

// fstatat() against the folder, opened once per run of lines that share it:
// the kernel then walks one path component instead of all of them.
std::size_t statByFolder(const std::vector<std::string>& lines)
{
    std::size_t regular = 0;
    std::string folder;
    int dirfd = -1;
    struct stat st {};
    for (const std::string& line : lines) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos) {
            if (::stat(line.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ++regular;
            continue;
        }
        if (dirfd < 0 || line.compare(0, slash, folder) != 0 || folder.size() != slash) {
            if (dirfd >= 0)
                ::close(dirfd);
            folder.assign(line, 0, slash);
            dirfd = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const bool ok = dirfd >= 0 ? ::fstatat(dirfd, line.c_str() + slash + 1, &st, 0) == 0
                                   : ::stat(line.c_str(), &st) == 0;
        if (ok && S_ISREG(st.st_mode))
            ++regular;
    }
    if (dirfd >= 0)
        ::close(dirfd);
    return regular;
}

std::size_t statInTwoThreads(const std::vector<std::string>& lines)
{
    std::size_t counts[2] = {0, 0};
    const std::size_t half = lines.size() / 2;
    auto work = [&lines, &counts](std::size_t from, std::size_t to, int slot) {
        struct stat st {};
        for (std::size_t i = from; i < to; ++i)
            if (::stat(lines[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ++counts[slot];
    };
    std::thread other(work, half, lines.size(), 1);
    work(0, half, 0);
    other.join();
    return counts[0] + counts[1];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const long long t0 = std::atoll(bench::argValue(argc, argv, "t0", "0").c_str());
    const std::string way = bench::argValue(argc, argv, "way", "stat");
    bench::FloorResult r;
    if (way == "stat") {
        r = bench::readAndStat(argv[1]);
    } else {
        const std::vector<std::string> lines = readLines(argv[1]);
        r.lines = lines.size();
        r.regular = way == "dirfd" ? statByFolder(lines) : statInTwoThreads(lines);
    }
    bench::report({{"ms", t0 ? bench::msSince(t0) : 0.0},
                   {"peak_mib", bench::peakRssMiB()},
                   {"lines", static_cast<double>(r.lines)},
                   {"regular", static_cast<double>(r.regular)}});
    return 0;
}
