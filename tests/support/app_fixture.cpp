/*
 * Runs the whole program in a test on a simulated device, with scripted dialogs and files under
 * the fixture's own folder. Tracks made before start() wait in pendingTracks_ until the program
 * asks for its device; later ones are also added to the running device. startWith() writes the
 * list file first, so that it is there when the program starts. Helpers that look at the main
 * window need a started program.
 */
#include "support/app_fixture.h"

#include "platform/system/dispatch.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QtTest/QTest>
#include <fstream>
#include <sstream>

namespace kelvro::test {

AppFixture::AppFixture()
{
    executable = path("kelvroplay");
    setErrorReporter([this](const std::string& text) { dialogs.errors.push_back(text); });
}

AppFixture::~AppFixture()
{
    // Destroyed while the reporter is still set, so errors raised on the way out reach dialogs.
    program.reset();
    setErrorReporter(nullptr);
    EXPECT_TRUE(dialogs.scriptDone()) << "a scripted dialog was never shown";
}

void AppFixture::start()
{
    program = std::make_unique<Program>(Services{
        clock, dialogs,
        [this] {
            auto d = std::make_unique<SimMediaDevice>(clock);
            device_ = d.get();
            for (const auto& [p, len] : pendingTracks_)
                d->addTrack(p, len);
            return d;
        },
        [this] { return executable; }});
    program->createWindows();
}

void AppFixture::startWith(const std::vector<std::string>& names, int lengthMs)
{
    std::string npl;
    for (const auto& n : names) {
        paths.push_back(makeTrack(n, lengthMs));
        npl += paths.back() + "\r\n";
    }
    // Without names no list file is written at all, which differs from an empty one.
    if (!names.empty())
        writeFile("Npl", npl);
    start();
}

bool AppFixture::closeMain()
{
    QCloseEvent e;
    // Delivered before the call returns. A close event begins accepted, so false means a handler
    // refused it.
    QCoreApplication::sendEvent(&main(), &e);
    return e.isAccepted();
}

bool AppFixture::finishAdds()
{
    return QTest::qWaitFor([this] { return !main().addsPending(); }, 10000);
}

std::string AppFixture::path(const std::string& name) const
{
    return dir.path().toStdString() + "/" + name;
}

std::string AppFixture::writeFile(const std::string& name, const std::string& bytes)
{
    // An absolute name is used as it stands; the name must not be empty.
    const std::string p = name.front() == '/' ? name : path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

std::string AppFixture::makeTrack(const std::string& name, int lengthMs)
{
    const std::string p = writeFile(name, "audio");
    // Making the same track again replaces its length.
    pendingTracks_[p] = lengthMs;
    // The device dies with the program; the next start() registers it anew.
    if (device_ && program)
        device_->addTrack(p, lengthMs);
    return p;
}

std::string AppFixture::readFile(const std::string& p) const
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> AppFixture::displayLines()
{
    return main().LbxFileName->lines();
}

std::vector<int> AppFixture::selectedLines()
{
    std::vector<int> out;
    for (int i = 0; i < main().LbxFileName->count(); ++i)
        if (main().LbxFileName->selected(i))
            out.push_back(i);
    return out;
}

std::vector<bool> AppFixture::commandStates()
{
    TFrmMain& m = main();
    return {m.BtnDelFile->isEnabled(), m.BtnFizDelete->isEnabled(), m.BtnSaveList->isEnabled(),
            m.BtnProperties->isEnabled(), m.ns->enabled(), m.N13->enabled()};
}

}  // namespace kelvro::test
