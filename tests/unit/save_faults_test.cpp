// Saving under faults: a full disk, a read-only folder, shared files, a kill
// in the middle. The old contents stay whole every time.
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "support/app_fixture.h"

#include <QDir>
#include <csignal>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <random>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// Text of the error writeWholeFile raised, empty when it succeeded.
std::string saveError(const std::string& path, const std::string& bytes)
{
    try {
        writeWholeFile(path, bytes);
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A small file system of its own; only root may mount one.
class TinyDisk {
public:
    explicit TinyDisk(const std::string& where, const char* size = "size=64k", const char* type = "tmpfs")
        : where_(where)
    {
        QDir().mkpath(QString::fromStdString(where));
        mounted_ = ::mount(type, where.c_str(), type, 0, size) == 0;
    }
    ~TinyDisk()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool makeReadOnly() { return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::string where_;
    bool mounted_ = false;
};

std::string bigPlaylist(const std::string& folder, int entries)
{
    std::string bytes;
    for (int i = 0; i < entries; ++i)
        bytes += folder + "/" + std::string(80, 'x') + std::to_string(i) + ".mp3\r\n";
    return bytes;
}

}  // namespace

class SaveFaults : public AppFixture {};
// Needs a user whom file permissions bind; the test run repeats these as one.
class SaveFaultsUnprivileged : public AppFixture {};

TEST_F(SaveFaults, AFullDiskFailsTheCloseAndKeepsTheOldAutosave)
{
    const std::string disk = path("disk");
    TinyDisk tiny(disk);
    if (!tiny.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string a = makeTrack("a.mp3");
    executable = disk + "/kelvroplay";
    const std::string npl = disk + "/Npl";
    writeFile(npl, a + "\r\n");
    start();
    for (int i = 0; i < 2000; ++i)  // about 200 kB: more than the disk holds
        main().LbxDirName.add(a + std::string(90, '/'));
    EXPECT_FALSE(closeMain());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "Cannot create file \"" + npl + "\". No space left on device.");
    EXPECT_EQ(readFile(npl), a + "\r\n");
    EXPECT_EQ(QDir(QString::fromStdString(disk)).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Written in place (the file has a second name), the space is claimed first.
    const std::string other = disk + "/other name";
    ASSERT_EQ(::link(npl.c_str(), other.c_str()), 0);
    EXPECT_NE(saveError(npl, std::string(200000, 'z')).find("No space left on device"), std::string::npos);
    EXPECT_EQ(readFile(npl), a + "\r\n");
}

TEST_F(SaveFaults, AReadOnlyFileSystemFailsTheSaveAndKeepsTheOldFile)
{
    const std::string disk = path("disk");
    TinyDisk tiny(disk);
    if (!tiny.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string target = writeFile(disk + "/list.kv", "old\r\n");
    ASSERT_TRUE(tiny.makeReadOnly());
    EXPECT_EQ(saveError(target, "new\r\n"), "Cannot create file \"" + target + "\". Read-only file system");
    EXPECT_EQ(readFile(target), "old\r\n");
}

TEST_F(SaveFaultsUnprivileged, AReadOnlyFolderWithAReadOnlyFileKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere; run unprivileged";
    const std::string target = writeFile("list.kv", "old\r\n");
    ::chmod(target.c_str(), 0444);
    ::chmod(dir.path().toUtf8().constData(), 0555);
    const std::string error = saveError(target, "new\r\n");
    ::chmod(dir.path().toUtf8().constData(), 0755);
    EXPECT_EQ(error, "Cannot create file \"" + target + "\". Permission denied");
    EXPECT_EQ(readFile(target), "old\r\n");
}

TEST_F(SaveFaultsUnprivileged, AWritableAutosaveInAFolderTheUserCannotWriteIsSavedInPlace)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere; run unprivileged";
    const std::string a = makeTrack("a.mp3"), b = makeTrack("b.mp3");
    writeFile("Npl", a + "\r\n");
    start();
    dialogs.expectFiles({b});
    main().BtnAddFile->click();
    ::chmod(dir.path().toUtf8().constData(), 0555);
    const bool closed = closeMain();
    ::chmod(dir.path().toUtf8().constData(), 0755);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.at(0);
    EXPECT_EQ(readFile(autosave()), a + "\r\n" + b + "\r\n");
}

TEST_F(SaveFaults, HardLinksAndAnotherOwnerSurviveASave)
{
    const std::string target = writeFile("list.kv", "old contents, longer than the new\r\n");
    const std::string second = path("second name.kv");
    ASSERT_EQ(::link(target.c_str(), second.c_str()), 0);
    const ino_t inode = inodeOf(target);
    EXPECT_EQ(saveError(target, "new\r\n"), "");
    EXPECT_EQ(readFile(second), "new\r\n");
    EXPECT_EQ(inodeOf(target), inode);

    if (::geteuid() != 0)
        return;  // only root can give a file away
    const std::string owned = writeFile("owned.kv", "old\r\n");
    ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
    EXPECT_EQ(saveError(owned, "new\r\n"), "");
    struct stat st {};
    ASSERT_EQ(::stat(owned.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(readFile(owned), "new\r\n");
}

TEST_F(SaveFaults, AKillDuringASaveLeavesTheOldOrTheNewListWhole)
{
    // Two large lists saved in turn by a child that is killed at random
    // points; after each kill the file holds one of them, whole.
    const std::string target = path("Npl");
    const std::string lists[2] = {bigPlaylist("/music/a", 20000), bigPlaylist("/music/b", 15000)};
    writeWholeFile(target, lists[0]);
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> delayUs(0, 60000);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i)
                writeWholeFile(target, lists[i % 2]);
        }
        ::usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = readFile(target);
        ASSERT_TRUE(now == lists[0] || now == lists[1]) << "round " << round << ": " << now.size() << " bytes";
    }
    // Killed writers may leave their temporary file; never a broken target.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name == "Npl" || name.startsWith(".kelvro-save-")) << name.toStdString();
}

TEST_F(SaveFaults, AnInPlaceSaveWorksWhereTheCLibraryEmulatesTheReservation)
{
    // ramfs has no fallocate, so the C library reserves the space itself by
    // reading each block of the old contents back: a file system like an
    // NFSv3 or sshfs mount.
    const std::string disk = path("disk");
    TinyDisk ramfs(disk, "", "ramfs");
    if (!ramfs.mounted())
        GTEST_SKIP() << "mounting a ramfs needs root";
    const std::string target = writeFile(disk + "/Npl", bigPlaylist("/music/old", 300));
    ASSERT_EQ(::link(target.c_str(), (disk + "/second name").c_str()), 0);
    const std::string fresh = bigPlaylist("/music/new", 200);
    EXPECT_EQ(saveError(target, fresh), "");
    EXPECT_EQ(readFile(disk + "/second name"), fresh);
}

namespace {

// In a child that dies of SIGSYS at its first umask() call: the umask is
// process-wide, so a saver that sets it, even for an instant, races every
// other thread that creates a file meanwhile.
void forbidUmask()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_umask, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(3);
}

}  // namespace

TEST_F(SaveFaults, SavingANewFileNeverTouchesTheProcessUmaskYetGivesTheUmasksMode)
{
    const mode_t before = ::umask(027);
    const std::string target = path("list.kv");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        forbidUmask();
        try {
            writeWholeFile(target, "a\r\n");
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::umask(before);
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "the save called umask()";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(target), "a\r\n");
}
