#pragma once
// A real mount whose lookups hang until released (tests/stall_fs), for the
// paths of a network share whose server has gone. Stalled from the start.
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace kelvro::test {

class StalledMount {
public:
    // Lets every blocked call go after `watchdog` at the latest, so that code
    // that waits on the mount without a deadline returns late (and its test
    // fails) instead of hanging.
    // With `only` ("/a.mp3"), that path alone stalls and the rest answer.
    explicit StalledMount(std::chrono::milliseconds watchdog = std::chrono::seconds(15), const std::string& only = {});
    ~StalledMount();
    StalledMount(const StalledMount&) = delete;
    StalledMount& operator=(const StalledMount&) = delete;

    // False when the mount could not be made; why() says why.
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Holds "a.mp3" and "folder/b.mp3".
    std::string path(const std::string& name) const { return mountPoint_ + "/" + name; }
    // The calls made on the mount so far, one "<call> <path>" a line (the
    // mount's own looks at its root left out).
    std::string calls() const;
    // Lets blocked and later calls go.
    void release();
    // Holds every later call again.
    void stall();

private:
    void waitMounted();

    QTemporaryDir dir_;
    std::string mountPoint_;
    std::string gate_;
    std::string log_;
    pid_t server_ = -1;
    bool mounted_ = false;
    std::string why_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stalled_ = false;
    bool ending_ = false;
    std::chrono::steady_clock::time_point stalledAt_;
    std::thread watchdog_;
};

}  // namespace kelvro::test
