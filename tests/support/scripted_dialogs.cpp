/*
 * Answers the program's dialogs from a queue of steps that a test fills beforehand with the expect
 * calls. Apart from modal windows, each dialog is first recorded as it was shown; then take()
 * removes the front step, whose kind must match, and that step supplies the answer. Error boxes
 * are only recorded and use no step. On a mismatch the test fails and the caller gets a cancelling
 * or default answer, so the program under test carries on.
 */
#include "support/scripted_dialogs.h"

#include <QDialog>
#include <gtest/gtest.h>

namespace kelvro::test {

void ScriptedDialogs::expectFiles(std::vector<std::string> paths)
{
    script_.push_back({Kind::Files, true, std::move(paths), {}, {}, {}});
}

void ScriptedDialogs::expectCancel()
{
    script_.push_back({Kind::Files, false, {}, {}, {}, {}});
}

void ScriptedDialogs::expectBox(MessageResult answer, std::function<void()> during)
{
    script_.push_back({Kind::Box, true, {}, answer, {}, std::move(during)});
}

void ScriptedDialogs::expectMessage()
{
    script_.push_back({Kind::Message, true, {}, {}, {}, {}});
}

void ScriptedDialogs::expectModal(std::string objectName, std::function<void()> during)
{
    script_.push_back({Kind::Modal, true, {}, {}, std::move(objectName), std::move(during)});
}

void ScriptedDialogs::expectRealModalRun(std::string objectName)
{
    Step step {Kind::Modal, true, {}, {}, std::move(objectName), {}};
    step.realRun = true;
    script_.push_back(std::move(step));
}

void ScriptedDialogs::expectColor(QColor color)
{
    Step step;
    step.kind = Kind::Color;
    step.color = color;
    script_.push_back(std::move(step));
}

void ScriptedDialogs::expectColorCancel()
{
    Step step;
    step.kind = Kind::Color;
    step.confirm = false;
    script_.push_back(std::move(step));
}

// A step of another kind stays at the front of the queue, so a stray dialog does not use up the
// answer meant for a later one.
bool ScriptedDialogs::take(Kind kind, Step& step, const std::string& what)
{
    if (script_.empty() || script_.front().kind != kind) {
        ADD_FAILURE() << "unexpected dialog: " << what;
        return false;
    }
    step = std::move(script_.front());
    script_.pop_front();
    return true;
}

bool ScriptedDialogs::execute(FileDialog& d)
{
    fileDialogs.push_back(d);
    // Cleared after the recording, so the log keeps what the caller had preset, while a cancelled
    // dialog returns with no files.
    d.files.clear();
    Step step;
    if (!take(Kind::Files, step, "file dialog") || !step.confirm)
        return false;
    d.files = step.paths;
    d.fileName = step.paths.empty() ? std::string() : step.paths.front();
    return true;
}

MessageResult ScriptedDialogs::messageBox(const std::string& text, const std::string& caption,
                                          MessageButtons buttons, MessageIcon icon)
{
    boxes.push_back({text, caption, buttons, icon});
    Step step;
    // Without a step, a Yes/No question is answered No and a box with other buttons Ok.
    if (!take(Kind::Box, step, "message box: " + text))
        return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
    // Runs while the program is still inside its messageBox call, so the test can act as if the
    // box were open.
    if (step.during)
        step.during();
    return step.answer;
}

void ScriptedDialogs::showMessage(const std::string& text)
{
    messages.push_back(text);
    Step step;
    take(Kind::Message, step, "message window: " + text);
}

void ScriptedDialogs::errorBox(const std::string& text)
{
    errors.push_back(text);
}

bool ScriptedDialogs::chooseColor(QColor& color)
{
    colorDialogs.push_back(color);
    Step step;
    if (!take(Kind::Color, step, "colour dialog") || !step.confirm)
        return false;
    color = step.color;
    return true;
}

void ScriptedDialogs::showModal(QDialog& window)
{
    Step step;
    if (take(Kind::Modal, step, "modal window " + window.objectName().toStdString())) {
        // The kind alone decides whether the step is taken: a wrong window name fails the test,
        // but the step is used up and still runs.
        EXPECT_EQ(step.name, window.objectName().toStdString());
        if (step.realRun)
            QtDialogs().showModal(window);
        if (step.during)
            step.during();
    }
}

}  // namespace kelvro::test
