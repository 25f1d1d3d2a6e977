/*
 * Runs a file system server as a child process and steers it through a temporary folder: the gate
 * file is there while calls are to hang, and the log file collects the calls. stall() creates the
 * gate and release() removes it, both under m_; a watchdog thread also removes it once a stall has
 * lasted its full time. The constructor stalls, spawns the server, waits for the mount and then
 * starts the watchdog. The destructor releases, joins the thread, unmounts and reaps, in that
 * order.
 */
#include "support/stalled_mount.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <vector>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvro::test {

namespace {

// In mountinfo the mount point is the fifth field, after the mount ID, parent ID, device and root,
// so four fields are skipped.
bool inMountTable(const std::string& mountPoint)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skip, mount;
        if (fields >> skip >> skip >> skip >> skip >> mount && mount == mountPoint)
            return true;
    }
    return false;
}

// Gives a child a bounded time to end, then ends it.
void reap(pid_t pid)
{
    // 500 polls of 10 ms give the child about five seconds before SIGKILL; the last waitpid then
    // blocks to collect it, so that no zombie remains.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

void runQuietly(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
        reap(pid);
}

}  // namespace

StalledMount::StalledMount(std::chrono::milliseconds watchdog, const std::string& only)
{
    mountPoint_ = dir_.path().toStdString() + "/mnt";
    gate_ = dir_.path().toStdString() + "/gate";
    log_ = dir_.path().toStdString() + "/calls";
    QDir().mkpath(QString::fromStdString(mountPoint_));
    // The gate has to exist before the server runs, so that no early lookup slips through.
    stall();
    const std::string gateEnv = "STALL_FS_GATE=" + gate_;
    const std::string logEnv = "STALL_FS_LOG=" + log_;
    const std::string onlyEnv = "STALL_FS_ONLY=" + only;
    // The entries point into environ and the strings above, which must therefore outlive the spawn
    // call.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(const_cast<char*>(gateEnv.c_str()));
    env.push_back(const_cast<char*>(logEnv.c_str()));
    if (!only.empty())
        env.push_back(const_cast<char*>(onlyEnv.c_str()));
    env.push_back(nullptr);
    // Zero timeouts keep the kernel from answering out of its cache, so repeated lookups reach the
    // server and can hang there.
    std::vector<std::string> args = {KELVRO_STALL_FS, mountPoint_, "-f", "-o", "attr_timeout=0,entry_timeout=0"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (const int err = ::posix_spawn(&server_, argv[0], nullptr, nullptr, argv.data(), env.data()); err != 0) {
        server_ = -1;
        why_ = std::string("cannot start the file system: ") + std::strerror(err);
        return;
    }
    waitMounted();
    watchdog_ = std::thread([this, watchdog] {
        std::unique_lock lock(m_);
        // A release() followed by a new stall() moves stalledAt_, so the deadline is computed anew
        // each round and checked again after a timeout. With a 15 s watchdog, a stall at 0 s,
        // released at 5 s and renewed at 10 s, ends at 25 s.
        while (!ending_) {
            if (!stalled_) {
                cv_.wait(lock);
            } else if (cv_.wait_until(lock, stalledAt_ + watchdog) == std::cv_status::timeout && stalled_ &&
                       std::chrono::steady_clock::now() >= stalledAt_ + watchdog) {
                std::remove(gate_.c_str());
                stalled_ = false;
            }
        }
    });
}

void StalledMount::waitMounted()
{
    for (int i = 0; i < 1000 && !mounted_; ++i) {
        if (::waitpid(server_, nullptr, WNOHANG) == server_) {
            // The child is already collected here; clearing the pid keeps the destructor from
            // waiting for it again.
            server_ = -1;
            why_ = "the file system ended before mounting (is /dev/fuse there?)";
            return;
        }
        mounted_ = inMountTable(mountPoint_);
        if (!mounted_)
            ::usleep(10000);
    }
    if (!mounted_)
        why_ = "the file system did not mount within 10 s";
}

std::string StalledMount::calls() const
{
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void StalledMount::release()
{
    std::lock_guard lock(m_);
    stalled_ = false;
    std::remove(gate_.c_str());
    cv_.notify_all();
}

void StalledMount::stall()
{
    std::lock_guard lock(m_);
    std::ofstream(gate_).put('x');
    stalled_ = true;
    stalledAt_ = std::chrono::steady_clock::now();
    cv_.notify_all();
}

StalledMount::~StalledMount()
{
    {
        std::lock_guard lock(m_);
        // Set under the lock, so the watchdog cannot miss it between its check and its wait;
        // release() then wakes it.
        ending_ = true;
    }
    release();
    if (watchdog_.joinable())
        watchdog_.join();
    // The -z option detaches the mount at once, even if something still has it in use.
    if (mounted_)
        runQuietly({"fusermount3", "-u", "-z", mountPoint_});
    if (server_ > 0)
        reap(server_);
}

}  // namespace kelvro::test
