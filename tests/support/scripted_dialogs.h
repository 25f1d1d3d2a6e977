#pragma once
// Dialogs for tests: an ordered script of expected dialogs and their answers.
// A dialog the script does not expect fails the test and is cancelled.
#include "platform/toolkit/dialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kelvro::test {

struct ShownBox {
    std::string text;
    std::string caption;
    MessageButtons buttons;
    MessageIcon icon;
};

class ScriptedDialogs : public Dialogs {
public:
    // Next file dialog: confirm with these paths (the first becomes its name).
    void expectFiles(std::vector<std::string> paths);
    void expectCancel();
    // Next message box (not the error box): answered with `answer`; `during`
    // runs while it is open (timers, say).
    void expectBox(MessageResult answer, std::function<void()> during = {});
    void expectMessage();  // the simple message window
    void expectModal(std::string objectName, std::function<void()> during = {});
    // Next modal window: shown by the program's own modal run, which the test
    // ends (from a timer) by closing the window.
    void expectRealModalRun(std::string objectName);
    // Next colour dialog: confirmed with `color`, or cancelled.
    void expectColor(QColor color);
    void expectColorCancel();

    bool execute(FileDialog& dialog) override;
    MessageResult messageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                             MessageIcon icon) override;
    void showMessage(const std::string& text) override;
    void errorBox(const std::string& text) override;
    bool chooseColor(QColor& color) override;
    void showModal(QDialog& window) override;

    // Everything shown, in order.
    std::vector<ShownBox> boxes;
    std::vector<std::string> messages;
    std::vector<std::string> errors;  // texts of the error boxes
    std::vector<FileDialog> fileDialogs;  // each dialog as it was opened
    std::vector<QColor> colorDialogs;     // the colour each one opened with

    bool scriptDone() const { return script_.empty(); }

private:
    enum class Kind { Files, Box, Message, Modal, Color };
    struct Step {
        Kind kind;
        bool confirm = true;
        std::vector<std::string> paths;
        MessageResult answer = MessageResult::Ok;
        std::string name;
        std::function<void()> during;
        QColor color = {};
        bool realRun = false;
    };
    bool take(Kind kind, Step& step, const std::string& what);
    std::deque<Step> script_;
};

}  // namespace kelvro::test
