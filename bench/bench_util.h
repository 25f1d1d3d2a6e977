#pragma once
// Helpers shared by the benchmark programs: clocks, memory figures, child
// processes that report back over a pipe, and folders of generated tracks.
// Plain C++ and POSIX only, so the floor program links nothing else.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench {

// "a,b,c" -> {"a", "b", "c"}; empty parts are dropped.
inline std::vector<std::string> splitCommas(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            out.push_back(part);
    return out;
}

inline std::vector<int> splitInts(const std::string& s)
{
    std::vector<int> out;
    for (const std::string& part : splitCommas(s))
        out.push_back(std::atoi(part.c_str()));
    return out;
}

inline std::string loadavg()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The child writes its figures to this descriptor; stdout stays free for
// whatever the libraries print.
constexpr int kResultFd = 3;

inline long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline double msSince(long long startNs)
{
    return static_cast<double>(nowNs() - startNs) / 1e6;
}

// Kilobytes from a "Name:   1234 kB" line of /proc/self/status.
inline long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

inline double peakRssMiB() { return static_cast<double>(statusKb("VmHWM")) / 1024.0; }
inline double rssMiB() { return static_cast<double>(statusKb("VmRSS")) / 1024.0; }

// Lowers VmHWM to the current RSS (Linux 4.0+), so one operation's peak can be
// told from the ones before it. False where the kernel refuses.
inline bool resetPeakRss()
{
    int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// CPU time of every thread of this process.
inline double cpuSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Benchmarks check each outcome, so a figure never times a command that failed.
inline void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error("check failed: " + what);
}

inline double minOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double maxOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

inline std::string selfExe()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

inline std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// ---- Child processes ---------------------------------------------------------

// The two cores of a small virtual machine need not run at the same speed;
// pinning puts the program and its floor on the same one, at the price of
// denying the program its second core. -1: no pinning.
inline int pinnedCpu = -1;

inline std::string pinningText()
{
    return pinnedCpu < 0 ? std::string("not pinned") : "pinned to CPU " + std::to_string(pinnedCpu);
}

inline void pinTo(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

using Figures = std::map<std::string, double>;

// Writes the figures to kResultFd, one "key=value" line each.
inline void report(const Figures& figures)
{
    std::ostringstream out;
    out.precision(17);
    for (const auto& [k, v] : figures)
        out << k << '=' << v << '\n';
    const std::string s = out.str();
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        const ssize_t n = ::write(kResultFd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Runs `program args...` in a fresh process and returns what it reported.
// The arguments get "--t0=<ns>", the moment just before the fork, so the child
// can count from its own birth including exec and dynamic linking.
inline Figures runChild(const std::string& program, std::vector<std::string> args)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const long long t0 = nowNs();
    args.push_back("--t0=" + std::to_string(t0));
    std::vector<char*> argv;
    std::string prog = program;
    argv.push_back(prog.data());
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        pinTo(pinnedCpu);
        // dup2 onto a different descriptor clears close-on-exec.
        if (fds[1] == kResultFd) {
            ::fcntl(kResultFd, F_SETFD, 0);
        } else {
            ::dup2(fds[1], kResultFd);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Figures figures;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            figures[line.substr(0, eq)] = std::strtod(line.c_str() + eq + 1, nullptr);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures.empty())
        throw std::runtime_error("child " + (args.empty() ? program : args.front()) + " failed (status "
                                 + std::to_string(status) + ")");
    return figures;
}

// Value of "--name=value" among the arguments, or `fallback`.
inline std::string argValue(int argc, char** argv, const std::string& name, const std::string& fallback = {})
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return argv[i] + prefix.size();
    return fallback;
}

// --pin=N pins to CPU N; by default the scheduler chooses.
inline void readPinning(int argc, char** argv)
{
    pinnedCpu = std::atoi(argValue(argc, argv, "pin", "-1").c_str());
}

// ---- Generated tracks ----------------------------------------------------------

// A folder under /tmp removed with everything in it when this goes.
class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/kb-XXXXXX";
        if (!::mkdtemp(name))
            throw std::runtime_error("mkdtemp failed");
        path_ = name;
    }
    ~TempFolder()
    {
        // The folders hold up to ~110,000 flat files; a shell is simplest.
        const std::string cmd = "rm -rf '" + path_ + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// "0001234 - Word Word Word.mp3": varied titles so the paths run from about
// 40 to 60 characters, as a real music folder's would.
inline std::string trackName(int i)
{
    static const char* const words[] = {"Blue",   "Night",  "River", "Song",    "Heart",  "Light", "Road",
                                        "Dreams", "Summer", "Rain",  "Fire",    "Wind",   "Gold",  "Echo",
                                        "Silver", "Moon",   "Dance", "Morning", "Shadow", "Home"};
    constexpr unsigned nw = sizeof words / sizeof words[0];
    unsigned h = static_cast<unsigned>(i) * 2654435761u;
    std::string title;
    const int count = 1 + static_cast<int>((h >> 7) % 4);
    for (int w = 0; w < count; ++w) {
        if (w)
            title += ' ';
        title += words[(h >> (3 * w + 11)) % nw];
    }
    char num[16];
    std::snprintf(num, sizeof num, "%07d", i);
    return std::string(num) + " - " + title + ".mp3";
}

// Creates `count` empty files numbered from `first`; returns their paths.
inline std::vector<std::string> makeTracks(const std::string& folder, int first, int count)
{
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (int i = first; i < first + count; ++i) {
        std::string p = folder + "/" + trackName(i);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + p + ": " + std::strerror(errno));
        ::close(fd);
        paths.push_back(std::move(p));
    }
    return paths;
}

inline void writeText(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The program's own playlist format: one path per line, CR LF after each.
inline std::string nplText(const std::vector<std::string>& paths, std::size_t count)
{
    std::string s;
    for (std::size_t i = 0; i < count && i < paths.size(); ++i) {
        s += paths[i];
        s += "\r\n";
    }
    return s;
}

// An extended M3U as players write it: a header, then a title line before
// every path.
inline std::string m3uText(const std::vector<std::string>& paths, std::size_t count)
{
    std::string s = "#EXTM3U\r\n";
    for (std::size_t i = 0; i < count && i < paths.size(); ++i) {
        const std::string& p = paths[i];
        const std::string name = p.substr(p.rfind('/') + 10);  // past "0001234 - "
        s += "#EXTINF:" + std::to_string(120 + static_cast<int>(i % 240)) + ",Various Artists - "
            + name.substr(0, name.size() - 4) + "\r\n";
        s += p;
        s += "\r\n";
    }
    return s;
}

// ---- The floor ----------------------------------------------------------------

struct FloorResult {
    std::size_t lines = 0;
    std::size_t regular = 0;
};

// The least any program must do to restore a playlist: read the file and
// stat() every line. Lines end at CR LF, LF or CR. pathsOnly skips lines
// without a '/', as a loader that knows M3U comments would.
// The whole file, read straight into a string ("" when it cannot be opened).
inline std::string readFileBytes(const std::string& path)
{
    std::string data;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

// Calls f(line) for every line; lines end at CR LF, LF or CR.
template <class F>
void forEachLine(const std::string& data, F f)
{
    std::size_t pos = 0;
    std::string line;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = data.size();
        line.assign(data, pos, end - pos);
        f(line);
        pos = end;
        if (pos < data.size() && data[pos] == '\r')
            ++pos;
        if (pos < data.size() && data[pos] == '\n')
            ++pos;
    }
}

inline FloorResult readAndStat(const std::string& path, bool pathsOnly = false)
{
    FloorResult r;
    struct stat st {};
    forEachLine(readFileBytes(path), [&](const std::string& line) {
        ++r.lines;
        if ((!pathsOnly || line.find('/') != std::string::npos) && ::stat(line.c_str(), &st) == 0
            && S_ISREG(st.st_mode))
            ++r.regular;
    });
    return r;
}

// A benchmark's main(): an exception becomes a message and exit status 1.
template <class Run>
int runReporting(const char* name, Run run, int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace bench
