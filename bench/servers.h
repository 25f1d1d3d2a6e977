#pragma once
// The servers a user's player talks to, private to one benchmark run: an X
// server (Xvfb) whose own CPU time is counted with the client's, and a
// PulseAudio server whose only output is a null sink that consumes samples in
// real time, as a sound card would. Plain POSIX, as bench_util.h.
#include "bench_util.h"

#include <csignal>
#include <dirent.h>
#include <poll.h>

namespace bench {

// User plus system time of every thread of process `pid`, seconds; -1 when
// it cannot be read.
inline double processCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: fields count from the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    return -1;
}

// Run time of every live thread of process `pid`, seconds, to the nanosecond
// (the scheduler's own count); -1 when it cannot be read. For a server whose
// threads outlive the window: /proc's user and system times come in 10 ms
// steps, as much as the X server uses in 10 s of playing.
inline double serverCpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return -1;
    unsigned long long ns = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        unsigned long long run = 0;
        if (in >> run)
            ns += run;
    }
    ::closedir(dir);
    return static_cast<double>(ns) / 1e9;
}

// Resident memory of process `pid`, MiB.
inline double processRssMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// Starts `argv` with `env` added, its output to /dev/null.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

inline void stopProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A private Xvfb; DISPLAY names it once started.
class XServer {
public:
    XServer()
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            throw std::runtime_error("pipe failed");
        // -displayfd picks a free display and writes its number once it listens.
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::dup2(pipeFds[1], 3);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string number;
        pollfd p{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 10000) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        display_ = ":" + number;
    }
    ~XServer() { stopProcess(pid_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A private PulseAudio server with one null sink; PULSE_SERVER names it.
class SoundServer {
public:
    explicit SoundServer(const std::string& folder) : folder_(folder)
    {
        ::mkdir((folder + "/home").c_str(), 0700);
        ::mkdir((folder + "/run").c_str(), 0700);
        socket_ = folder + "/run/native";
        writeText(folder + "/default.pa", "load-module module-null-sink sink_name=bench\n"
                                          "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                              + socket_ + "\nset-default-sink bench\n");
        pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--log-target=stderr", "-F", folder + "/default.pa"},
                     {"HOME=" + folder + "/home", "XDG_RUNTIME_DIR=" + folder + "/run",
                      "PULSE_RUNTIME_PATH=" + folder + "/run"});
        for (int i = 0; i < 250; ++i) {
            struct stat st {};
            if (::stat(socket_.c_str(), &st) == 0)
                return;
            ::usleep(20000);
        }
        stopProcess(pid_);
        throw std::runtime_error("pulseaudio did not start");
    }
    ~SoundServer() { stopProcess(pid_); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    std::string address() const { return "unix:" + socket_; }
    pid_t pid() const { return pid_; }

private:
    std::string folder_;
    std::string socket_;
    pid_t pid_ = -1;
};

}  // namespace bench
