// Starting playback with a double-click on the playlist.
#include "platform/system/dispatch.h"
#include "support/app_fixture.h"

#include <QFile>

using namespace kelvro;
using namespace kelvro::test;

class StartFromList : public AppFixture {
protected:
    void SetUp() override
    {
        a = makeTrack("a.mp3", 3000);
        b = makeTrack("b.mp3", 5000);
        writeFile("Npl", a + "\r\n" + b + "\r\n");
        start();
    }
    void doubleClick(int line)
    {
        // The caret must be set first, because the handler takes no line and goes by the list's
        // item index.
        main().LbxFileName->setItemIndex(line);
        main().LbxFileName->onDoubleClick();
    }
    std::string a, b;
};

TEST_F(StartFromList, PlaysTheCaretLineAndStartsTheTimers)
{
    main().LbxFileName->setSelected(0, true);
    doubleClick(1);
    EXPECT_EQ(device().fileName(), b);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_EQ(main().caption(), " >>> b.mp3 <<< ");
    EXPECT_EQ(main().windowTitle().toStdString(), " >>> b.mp3 <<< ");
    EXPECT_EQ(main().fields.TitleWidth, main().captionTextWidth(" >>> b.mp3 <<< "));
    EXPECT_GT(main().fields.TitleWidth, 0);
    EXPECT_EQ(main().ProgressBar1->max(), 5000);
    EXPECT_TRUE(main().Timer1->enabled());
    EXPECT_TRUE(main().Timer2->enabled());
    EXPECT_FALSE(main().Timer3->enabled());
    EXPECT_EQ(selectedLines(), std::vector<int> {0});  // the selection is left alone
}

TEST_F(StartFromList, AnotherLineReplacesThePlayingOne)
{
    doubleClick(0);
    // Moves a forward, so that position 0 below must come from the new open.
    clock.advance(1000);
    doubleClick(1);
    EXPECT_EQ(device().fileName(), b);
    EXPECT_EQ(device().position(), 0);
    EXPECT_EQ(device().opens, 2);
}

TEST_F(StartFromList, FailedOpenLeavesTimersOffAndCaptionAlone)
{
    doubleClick(0);
    clock.advance(500);
    device().addBroken(b, "Could not determine type of stream.");
    doubleClick(1);
    ASSERT_EQ(dialogs.errors, std::vector<std::string> {"Could not determine type of stream."});
    EXPECT_FALSE(device().isOpen());
    EXPECT_EQ(device().fileName(), b);
    EXPECT_FALSE(main().Timer1->enabled());
    EXPECT_FALSE(main().Timer3->enabled());
    // Timer2 still runs from the first track, and the caption and the maximum of 3000 stay those
    // of a, although the device already names b.
    EXPECT_TRUE(main().Timer2->enabled());
    EXPECT_EQ(main().caption(), " >>> a.mp3 <<< ");
    EXPECT_EQ(main().ProgressBar1->max(), 3000);
    // The closed device starts no advance and no error, however long we wait.
    clock.advance(10000);
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_FALSE(main().Timer3->enabled());
}

TEST_F(StartFromList, MissingFileReportsTheDevicesReason)
{
    QFile::remove(QString::fromStdString(a));
    doubleClick(0);
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_FALSE(device().isOpen());
}

TEST_F(StartFromList, EmptyPlaylistReportsTheIndex)
{
    // An empty list has the item index -1, the number in the error text.
    main().BtnClearList->click();
    main().LbxFileName->onDoubleClick();
    EXPECT_EQ(dialogs.errors, std::vector<std::string> {"List index out of bounds (-1)"});
    EXPECT_TRUE(device().fileName().empty());
    EXPECT_FALSE(main().Timer1->enabled());
}

TEST_F(StartFromList, CaptionShowsBracketsAndMarkersAsTheyAre)
{
    const std::string odd = makeTrack("x [*].mp3");
    // Path and display line must go in at the same index, here 2, since the two lists are filled
    // separately.
    main().LbxDirName.add(odd);
    main().LbxFileName->add("3 ] x [*].mp3");
    doubleClick(2);
    EXPECT_EQ(main().caption(), " >>> x [*].mp3 <<< ");
    // Qt shows a doubled marker as one.
    EXPECT_EQ(main().windowTitle().toStdString(), " >>> x [*][*].mp3 <<< ");
}
