// Where the autosave playlist lives when the folder beside the executable
// cannot be written, as for a copy installed in a system folder.
#include "platform/system/autosave_place.h"
#include "support/app_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;

class AutosavePlaceUnprivileged : public AppFixture {
protected:
    AutosavePlaceUnprivileged() : savedState_(qgetenv("XDG_STATE_HOME")) {}
    ~AutosavePlaceUnprivileged() override
    {
        ::chmod(path("bin").c_str(), 0755);
        qputenv("XDG_STATE_HOME", savedState_);
    }
    QByteArray savedState_;
};

TEST_F(AutosavePlaceUnprivileged, AnUnwritableProgramFolderKeepsThePlaylistInTheStateFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder; run unprivileged";
    QDir(dir.path()).mkpath("bin");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(path("state")));
    const std::string beside = path("bin/Npl");
    const std::string mirrored = path("state") + "/kelvroplay" + beside;
    EXPECT_EQ(autosaveLocation(beside), beside);

    ::chmod(path("bin").c_str(), 0555);
    EXPECT_EQ(autosaveLocation(beside), mirrored);

    // The whole round: a close writes there, the next start reads it back.
    executable = path("bin/kelvroplay");
    start();
    const std::string track = makeTrack("a.mp3");
    dialogs.expectFiles({track});
    main().BtnAddFile->click();
    EXPECT_TRUE(closeMain());
    EXPECT_EQ(readFile(mirrored), track + "\r\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(beside)));
    program.reset();
    start();
    EXPECT_EQ(main().LbxDirName.lines(), std::vector<std::string> {track});
}

TEST_F(AutosavePlaceUnprivileged, TheStateFoldersItMakesArePrivateAndTheUsersOwnAreLeftAlone)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder; run unprivileged";
    QDir(dir.path()).mkpath("bin");
    QDir(dir.path()).mkpath("state");
    ::chmod(path("state").c_str(), 0751);
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(path("state")));
    ::chmod(path("bin").c_str(), 0555);
    const std::string beside = path("bin/Npl");
    ASSERT_EQ(autosaveLocation(beside), path("state") + "/kelvroplay" + beside);

    auto modeOf = [](const std::string& folder) {
        struct stat st {};
        return ::stat(folder.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(modeOf(path("state")), 0751u);
    // Every folder from kelvroplay down to the mirrored program folder.
    for (std::string folder = path("state") + "/kelvroplay" + path("bin"); folder != path("state");
         folder.erase(folder.rfind('/'))) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
}

// An installed copy (root can write into /usr/bin) writes nothing under /usr;
// without a state folder named in the environment, the user's home from the
// password database gives it.
TEST(AutosavePlace, AnInstalledCopyKeepsItsListInTheStateFolderEvenWhereItCouldWrite)
{
    QTemporaryDir state;
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    for (const std::string beside : {"/usr/bin/Npl", "/usr/local/bin/Npl"})
        EXPECT_EQ(autosaveLocation(beside), state.path().toStdString() + "/kelvroplay" + beside);
    qunsetenv("XDG_STATE_HOME");
    qunsetenv("HOME");
    const std::string home = ::getpwuid(::geteuid())->pw_dir;
    const std::string where = autosaveLocation("/usr/bin/Npl");
    qputenv("XDG_STATE_HOME", savedState);
    qputenv("HOME", savedHome);
    if (savedState.isNull())
        qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(where, home + "/.local/state/kelvroplay/usr/bin/Npl");
}
